#include "services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace zen::services {
namespace {

constexpr std::size_t kMaxPathBytes = 103;
// Probing and binding take well under a millisecond; a holder past this is not a launch.
constexpr int kLockWaitMs = 3000;

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool make_address(const std::string& path, sockaddr_un& addr) {
  if (path.size() > kMaxPathBytes || path.find('\0') != std::string::npos) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that went away is an error here, not a signal.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// The UTF-8 sequence at the start of `s`: its length when it is valid, else 0 with `bad` set
// to the length of its maximal subpart (the bytes that one U+FFFD stands for).
std::size_t sequence_at(std::string_view s, std::size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    bool ok = k < s.size() && p[k] >= (k == 1 ? lo : 0x80) && p[k] <= (k == 1 ? hi : 0xBF);
    if (!ok) {
      bad = k;
      return 0;
    }
  }
  return len;
}

// Replaces what is not UTF-8 with U+FFFD (one per maximal subpart), so the message stays text.
std::string to_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  while (!bytes.empty()) {
    std::size_t bad = 0, len = sequence_at(bytes, bad);
    if (len > 0) {
      out.append(bytes.substr(0, len));
    } else {
      out += "\xEF\xBF\xBD";
      len = bad;
    }
    bytes.remove_prefix(len);
  }
  return out;
}

// Serializes probe-and-bind across launches, so that two launches that both find no
// listener cannot both become primary. The lock file sits beside the socket. Anyone who can
// read the file can hold the lock, so the wait is bounded: past it the launch goes on
// unserialized rather than hanging.
Fd lock_beside(const std::string& path) {
  std::string lock_path = path + ".lock";
  Fd fd(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) fd = Fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fd;
  for (int waited_ms = 0; ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || waited_ms >= kLockWaitMs) return Fd();
    ::poll(nullptr, 0, 2);
    waited_ms += 2;
  }
  return fd;  // closing it releases the lock
}

}  // namespace

std::string socket_path(std::string_view identifier) {
  std::string path = "/tmp/";
  for (char c : identifier)
    path += (c == '.' || c == '-') ? '_' : c;
  return path + "_si.sock";
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t bad = 0, len = sequence_at(s, bad);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message;
  if (is_valid_utf8(cwd)) message = cwd;
  message.append(2, '\0');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) message += '\0';
    message += to_utf8(args[i]);
  }
  return message;
}

std::optional<HandOff> decode_handoff(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  HandOff h;
  auto sep = bytes.find(std::string_view("\0\0", 2));
  std::string_view arg_text;
  if (sep != std::string_view::npos) {
    h.cwd = std::string(bytes.substr(0, sep));
    arg_text = bytes.substr(sep + 2);
  }
  for (;;) {
    auto nul = arg_text.find('\0');
    h.args.emplace_back(arg_text.substr(0, nul));
    if (nul == std::string_view::npos) break;
    arg_text.remove_prefix(nul + 1);
  }
  return h;
}

ProbeOutcome SingleInstance::probe(const std::string& path, const std::string& message,
                                   int* listener) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return ProbeOutcome::independent;
  Fd lock = lock_beside(path);

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return ProbeOutcome::independent;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    if (!peer_is_same_user(fd.get())) return ProbeOutcome::independent;
    if (!write_all(fd.get(), message)) return ProbeOutcome::independent;
    return ProbeOutcome::handed_off;
  }
  if (errno != ENOENT && errno != ECONNREFUSED) return ProbeOutcome::independent;

  // Primary: remove a stale file and listen before the lock is released.
  ::unlink(path.c_str());
  Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (server.get() < 0 ||
      ::bind(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(server.get(), SOMAXCONN) != 0) {
    return ProbeOutcome::primary_without_listener;
  }
  *listener = server.release();
  return ProbeOutcome::primary;
}

void SingleInstance::serve(int listener, std::function<void(HandOff)> on_message,
                           std::chrono::milliseconds read_timeout) {
  for (;;) {
    Fd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) {
      // The listener itself is gone (closed or shut down): nothing more can arrive.
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;
      // Out of descriptors or memory: back off instead of spinning on the error.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::poll(nullptr, 0, 50);
      }
      continue;
    }
    if (!peer_is_same_user(conn.get())) continue;  // closed unread
    // A sender that stalls without closing would otherwise hold every later hand-off.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
    ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto bytes = read_all(conn.get());
    if (!bytes) continue;
    auto message = decode_handoff(*bytes);
    if (!message) continue;
    on_message(std::move(*message));
  }
}

Result<void> SingleInstance::start(shell::App& app, const nlohmann::json*) {
  path_ = socket_path(app.descriptor().identifier);
  char cwd_buf[PATH_MAX];
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";
  int listener = -1;
  switch (probe(path_, encode_handoff(cwd, app.arguments()), &listener)) {
    case ProbeOutcome::handed_off:
      // Nothing of this process is worth tearing down: end it here.
      std::fflush(nullptr);
      _exit(0);
    case ProbeOutcome::primary:
      try {
        std::thread([app, listener, callback = callback_]() mutable {
          serve(listener, [&](HandOff h) {
            callback(app, h.args, h.cwd);
            // The platform's URL-open events arrive this way too (deep links).
            app.deliver_second_launch(std::move(h.args), std::move(h.cwd));
          });
        }).detach();
      } catch (const std::system_error&) {
        // No thread for the listener: go on as a primary that receives nothing.
        ::close(listener);
      }
      break;
    case ProbeOutcome::primary_without_listener:
    case ProbeOutcome::independent:
      break;
  }
  return {};
}

void SingleInstance::on_exit(shell::App&) {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace zen::services
