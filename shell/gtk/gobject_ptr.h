// Ownership of GObjects and GLib allocations. adopt() takes over a reference the caller
// already owns (a "new" or "transfer full" result); ref() adds one.
#pragma once

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace zen::shell::gtk {

template <typename T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { return GRef(p); }
  static GRef ref(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Fills a GErrorPtr through a GError** out-parameter: call(fn, ..., GErrorOut(err)).
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& target) : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  operator GError**() { return &raw_; }  // NOLINT: meant to convert at the call

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

// Connects a member-like callback with its signature checked against the signal's C
// prototype. Callbacks are plain functions taking the instance first, user data last.
template <typename Instance, typename R, typename... Args>
gulong connect(Instance* instance, const char* signal, R (*callback)(Instance*, Args...),
               gpointer data) {
  return g_signal_connect(instance, signal, reinterpret_cast<GCallback>(callback), data);
}

}  // namespace zen::shell::gtk
