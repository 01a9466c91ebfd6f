// The seam between the shell's core and its GUI backend module. The module implements
// Backend; the core implements BackendHost. Only plain C++ types cross it, so the module
// can be loaded late and a backend for another platform can be added beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace zen::shell {

using WindowId = std::uint32_t;

struct AssetResponse {
  std::string mime_type;
  std::string body;
};

// A script-bridge message as the engine's isolated world relays it.
struct BridgeMessage {
  std::string origin;   // the calling frame's origin, as the engine reports it
  std::string url;      // the calling frame's URL
  std::string payload;  // {"cmd": key, "args": {...}} as the page sent it
};

// A navigation check's verdict, with the URL as our parser serializes it.
struct NavigationVerdict {
  NavigationDecision decision = NavigationDecision::allow;
  std::string href;
};

struct BackendWindowSpec {
  std::string label;
  std::string title;
  std::string uri;  // absolute; the first load
  Size inner_size;
  std::optional<Size> min_inner_size;
  bool maximized = false;
  bool centered = false;
  std::vector<std::string> top_frame_scripts;
};

struct MenuInfo {
  std::string product_name;
  std::string version;
};

struct BackendOptions {
  std::string application_id;
  std::string product_name;
  WindowIcon window_icon;
  std::vector<TrustedCertificate> trusted_certificates;
  std::optional<MenuInfo> menu;  // the default application menu, when enabled
};

// Called by the backend, always on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual std::optional<AssetResponse> serve_asset(std::string_view path) = 0;
  virtual NavigationVerdict decide_navigation(WindowId window, std::string_view uri) = 0;
  virtual void page_load(WindowId window, std::string_view uri, PageLoadEvent event) = 0;
  virtual void bridge_call(WindowId window, BridgeMessage message,
                           std::function<void(bool ok, std::string json_or_error)> reply) = 0;
  virtual void window_closed(WindowId window) = 0;
  virtual void ready() = 0;
  virtual void drain_main_queue() = 0;
  virtual void exiting() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<void> init(BackendHost& host, const BackendOptions& options) = 0;
  virtual Result<WindowId> create_window(const BackendWindowSpec& spec) = 0;
  virtual void navigate(WindowId window, const std::string& uri) = 0;
  virtual void show(WindowId window) = 0;
  virtual void focus(WindowId window) = 0;
  // Runs the event loop until the application quits; the host's exiting() is called last.
  virtual void run() = 0;
  virtual void quit() = 0;
  // Thread-safe: asks the loop to call host.drain_main_queue() soon.
  virtual void wake() = 0;
  // Thread-safe platform services.
  virtual void post_notification(const NativeNotification& notification) = 0;
  virtual void open_with_default_handler(const std::string& uri) = 0;
};

// The one symbol a backend module exports.
inline constexpr const char* kBackendFactorySymbol = "zen_shell_create_backend";
using BackendFactory = Backend* (*)();

}  // namespace zen::shell
