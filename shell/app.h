// The desktop shell: an application built from named services and a setup step, with
// windows, application events, a script bridge and a main-thread request queue.
//
// Nothing here names a GUI toolkit: the toolkit lives in a backend module (shell/gtk/) that
// is loaded only after every service has started, so that a launch which a service ends
// early (a second instance handing over) never loads a GUI library.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/descriptor.h"
#include "web/result.h"

namespace zen::web {
class Url;
}

namespace zen::shell {

class App;
class AppState;
class Service;

enum class PageLoadEvent { started, finished };
// What a navigation check decides. `open_outside` cancels the navigation and, when it is
// the window's own (main-frame) navigation, hands the URL to the desktop's default handler.
enum class NavigationDecision { allow, cancel, open_outside };

struct Size {
  int width = 0, height = 0;
};

using NavigationCheck = std::function<NavigationDecision(const web::Url&)>;
class Window;
using PageLoadHook = std::function<void(Window&, const web::Url&, PageLoadEvent)>;

struct WindowDescription {
  std::string label;
  std::string first_address;  // relative to the embedded-asset origin
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool maximized = false;
  bool centered = false;
  std::vector<std::string> init_scripts;  // top frame, at document start
  NavigationCheck navigation_check;
  PageLoadHook page_load;
};

// A handle of a window, found by label. Requests may be made from any thread; they are
// carried out on the main thread in the order they were made. A request on a window that
// has been closed is dropped.
class Window {
 public:
  const std::string& label() const { return label_; }
  Result<void> navigate(const web::Url& url);
  Result<void> show();
  Result<void> set_focus();

 private:
  friend class App;
  friend class AppState;
  Window(std::shared_ptr<AppState> state, std::string label)
      : state_(std::move(state)), label_(std::move(label)) {}
  std::shared_ptr<AppState> state_;
  std::string label_;
};

using EventHandler = std::function<void(std::string_view payload)>;
using EventId = std::uint64_t;

// The answer to a command: a JSON value, or an error text that rejects the page's promise.
struct CommandReply {
  bool ok = true;
  nlohmann::json value;
  static CommandReply success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
  static CommandReply failure(std::string message) { return {false, std::move(message)}; }
};
using Responder = std::function<void(CommandReply)>;

struct Invocation {
  std::string command;  // the part after "|"
  nlohmann::json args;
  CallOrigin origin;
  std::vector<const Grant*> grants;
};

// A desktop notification as the platform shows it.
struct NativeNotification {
  std::string title;
  std::optional<std::string> body;
  // Empty: silent. kDefaultSound: the desktop's default message sound. Else a sound name.
  std::string sound;
  std::string sender;  // the application identifier
  static constexpr std::string_view kDefaultSound =
      "\x01"
      "default";
};

// What a service sees of the application. Copyable and cheap: a handle.
class App {
 public:
  const Descriptor& descriptor() const;
  const std::vector<std::string>& arguments() const;

  std::optional<Window> get_window(std::string_view label) const;
  Result<Window> create_window(WindowDescription description);

  // Application events. Handlers run on the main thread.
  EventId listen(std::string event, EventHandler handler);
  void emit(std::string_view event, std::string payload);

  // Runs `task` on the main thread, after every task queued before it.
  void run_on_main(std::function<void()> task);
  // Runs `task` on a background thread of the shell's runtime.
  void spawn(std::function<void()> task);

  Service* service(std::string_view name) const;

  // Platform services, for the shell's own services.
  void post_notification(NativeNotification notification);
  void open_with_default_handler(std::string uri);
  // Brings the platform's arguments of another launch to the services (single instance).
  void deliver_second_launch(std::vector<std::string> args, std::string cwd);

  void exit(int code = 0);

  // Hands `url` to the desktop's default handler for its scheme. Failures are dropped.
  static void open_outside(const web::Url& url);

 private:
  friend class Builder;
  friend class AppState;
  friend class Window;
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  std::shared_ptr<AppState> state_;
};

// A shell service: named, started in registration order with its settings.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Called before any GUI library is loaded; may end the process.
  virtual Result<void> start(App& app, const nlohmann::json* settings) = 0;
  // Scripts run at the start of every top-frame document of every web view.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // A page's command; the access policy has already let it through.
  virtual void invoke(App& app, const Invocation& call, Responder respond) {
    respond(CommandReply::failure(call.command + " not found"));
    (void)app;
  }
  virtual void on_listen(App& app, std::string_view event) { (void)app, (void)event; }
  virtual void on_second_launch(App& app, const std::vector<std::string>& args,
                                const std::string& cwd) {
    (void)app, (void)args, (void)cwd;
  }
  virtual void on_exit(App& app) { (void)app; }
};

using SetupStep = std::function<Result<void>(App&)>;

class Builder {
 public:
  // The process's arguments are the platform's to read (for deep links and hand-offs);
  // the application only passes them through.
  Builder(int argc, char** argv);
  ~Builder();
  Builder& service(std::unique_ptr<Service> service);
  Builder& setup(SetupStep step);
  Builder& default_menu(bool enabled);
  // Starts the services, loads the GUI backend and runs the event loop. It returns only
  // with the error that kept the shell from starting.
  Error run(Descriptor descriptor);

 private:
  std::vector<std::string> args_;
  std::vector<std::unique_ptr<Service>> services_;
  SetupStep setup_;
  bool default_menu_ = true;
};

// A start-up fault: the message goes to standard error and the process aborts.
[[noreturn]] void fatal(std::string_view message);

// The embedded-asset origin: our own scheme, and its https form.
inline constexpr std::string_view kAssetScheme = "zentrova-app";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "zentrova-app://localhost";
inline constexpr std::string_view kAssetHttpsHost = "zentrova-app.localhost";

}  // namespace zen::shell
