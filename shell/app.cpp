#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "shell/app_state.h"
#include "shell/bridge.h"
#include "web/url.h"

namespace zen::shell {
namespace {

// The backend of the running process, for App::open_outside, which callers use without a
// handle (the navigation policy captures nothing).
std::atomic<Backend*> g_backend{nullptr};

std::string module_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ZEN_SHELL_MODULE_NAME;
  std::string path(buf, static_cast<std::size_t>(n));
  path.resize(path.rfind('/') + 1);
  return path + ZEN_SHELL_MODULE_NAME;
}

Result<std::unique_ptr<Backend>> load_backend() {
  std::string path = module_path();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error{std::string("cannot load the GUI backend: ") + dlerror()};
  auto factory = reinterpret_cast<BackendFactory>(dlsym(module, kBackendFactorySymbol));
  if (factory == nullptr) return Error{"the GUI backend has no entry point: " + path};
  // The module stays loaded for the life of the process.
  return std::unique_ptr<Backend>(factory());
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  };
  for (auto [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace

[[noreturn]] void fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// ---- App -------------------------------------------------------------------------------

const Descriptor& App::descriptor() const {
  return *state_->descriptor;
}
const std::vector<std::string>& App::arguments() const {
  return state_->args;
}

std::optional<Window> App::get_window(std::string_view label) const {
  std::lock_guard lock(state_->windows_mutex);
  if (state_->windows.find(label) == state_->windows.end()) return std::nullopt;
  return Window(state_, std::string(label));
}

Result<Window> App::create_window(WindowDescription d) {
  auto& s = *state_;
  if (!s.backend) return Error{"windows can be created once the event loop runs"};
  {
    std::lock_guard lock(s.windows_mutex);
    if (s.windows.count(d.label)) return Error{"a window labelled " + d.label + " exists"};
  }
  auto base = web::Url::parse(std::string(kAssetOrigin) + "/");
  auto first = web::Url::parse(d.first_address, base.ok() ? &base.value() : nullptr);
  if (!first)
    return Error{"invalid first address " + d.first_address + ": " + first.error().message};
  if (d.navigation_check && d.navigation_check(*first) != NavigationDecision::allow) {
    return Error{"the navigation check refuses the first address " + first->href()};
  }
  BackendWindowSpec spec{d.label,          d.title,     first->href(), d.inner_size,
                         d.min_inner_size, d.maximized, d.centered,    d.init_scripts};
  for (const auto& service : s.services) {
    for (auto& script : service->page_scripts())
      spec.top_frame_scripts.push_back(script);
  }
  auto id = s.backend->create_window(spec);
  if (!id) return id.error();
  std::lock_guard lock(s.windows_mutex);
  s.windows.emplace(d.label, AppState::WindowEntry{*id, d.label, std::move(d.navigation_check),
                                                   std::move(d.page_load)});
  return Window(state_, spec.label);
}

EventId App::listen(std::string event, EventHandler handler) {
  EventId id;
  {
    std::lock_guard lock(state_->events_mutex);
    id = state_->next_event_id++;
    state_->listeners.emplace(event, std::make_pair(id, std::move(handler)));
  }
  for (const auto& service : state_->services)
    service->on_listen(*this, event);
  return id;
}

void App::emit(std::string_view event, std::string payload) {
  run_on_main([state = state_, event = std::string(event), payload = std::move(payload)] {
    std::vector<EventHandler> handlers;
    {
      std::lock_guard lock(state->events_mutex);
      auto [lo, hi] = state->listeners.equal_range(event);
      for (auto it = lo; it != hi; ++it)
        handlers.push_back(it->second.second);
    }
    for (auto& h : handlers)
      h(payload);
  });
}

void App::run_on_main(std::function<void()> task) {
  state_->run_on_main(std::move(task));
}
void App::spawn(std::function<void()> task) {
  state_->runtime.spawn(std::move(task));
}

Service* App::service(std::string_view name) const {
  for (const auto& s : state_->services) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

void App::post_notification(NativeNotification n) {
  if (state_->backend) state_->backend->post_notification(n);
}

void App::open_with_default_handler(std::string uri) {
  if (state_->backend) state_->backend->open_with_default_handler(uri);
}

void App::open_outside(const web::Url& url) {
  if (Backend* b = g_backend.load()) b->open_with_default_handler(url.href());
}

void App::deliver_second_launch(std::vector<std::string> args, std::string cwd) {
  for (const auto& s : state_->services) {
    App app(state_);
    s->on_second_launch(app, args, cwd);
  }
}

void App::exit(int code) {
  (void)code;
  run_on_main([state = state_] {
    if (state->backend) state->backend->quit();
  });
}

// ---- Window ----------------------------------------------------------------------------

Result<void> Window::navigate(const web::Url& url) {
  state_->navigate(label_, url);
  return {};
}

Result<void> Window::show() {
  state_->show(label_);
  return {};
}

Result<void> Window::set_focus() {
  state_->focus(label_);
  return {};
}

// ---- AppState --------------------------------------------------------------------------

AppState::AppState(std::vector<std::string> a, std::vector<std::unique_ptr<Service>> s,
                   SetupStep step, bool menu)
    : args(std::move(a)), services(std::move(s)), setup(std::move(step)), default_menu(menu) {}

void AppState::run_on_main(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(queue_mutex);
    main_queue.push_back(std::move(task));
    wake = loop_running && main_queue.size() == 1;
  }
  if (wake) backend->wake();
}

void AppState::drain_main_queue() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex);
      if (main_queue.empty()) return;
      task = std::move(main_queue.front());
      main_queue.pop_front();
    }
    task();
  }
}

const AppState::WindowEntry* AppState::find_window(WindowId id) {
  std::lock_guard lock(windows_mutex);
  for (auto& [label, w] : windows) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

void AppState::navigate(const std::string& label, const web::Url& url) {
  run_on_main([this, label, url] {
    std::optional<WindowId> id;
    NavigationDecision decision = NavigationDecision::allow;
    {
      std::lock_guard lock(windows_mutex);
      auto it = windows.find(label);
      if (it == windows.end()) return;
      id = it->second.id;
      if (it->second.navigation_check) decision = it->second.navigation_check(url);
    }
    // A navigation the application asks for is the window's own: decide it before any
    // request leaves.
    if (decision == NavigationDecision::allow) {
      backend->navigate(*id, url.href());
    } else if (decision == NavigationDecision::open_outside) {
      backend->open_with_default_handler(url.href());
    }
  });
}

void AppState::show(const std::string& label) {
  run_on_main([this, label] {
    std::optional<WindowId> id;
    {
      std::lock_guard lock(windows_mutex);
      if (auto it = windows.find(label); it != windows.end()) id = it->second.id;
    }
    if (id) backend->show(*id);
  });
}

void AppState::focus(const std::string& label) {
  run_on_main([this, label] {
    std::optional<WindowId> id;
    {
      std::lock_guard lock(windows_mutex);
      if (auto it = windows.find(label); it != windows.end()) id = it->second.id;
    }
    if (id) backend->focus(*id);
  });
}

std::optional<AssetResponse> AppState::serve_asset(std::string_view path) {
  // Missing paths fall back to P.html, then P/index.html, then /index.html.
  std::string p(path.empty() ? "/" : path);
  const std::string candidates[] = {p, p + ".html", (p.back() == '/' ? p : p + "/") + "index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    if (auto body = descriptor->asset(candidate)) {
      return AssetResponse{std::string(mime_type(candidate)), std::move(*body)};
    }
  }
  return std::nullopt;
}

NavigationVerdict AppState::decide_navigation(WindowId window, std::string_view uri) {
  const WindowEntry* w = find_window(window);
  if (w == nullptr || !w->navigation_check) return {NavigationDecision::allow, std::string(uri)};
  auto url = web::Url::parse(uri);
  // An address our parser rejects is not one the policy could allow.
  if (!url) return {NavigationDecision::cancel, {}};
  return {w->navigation_check(*url), url->href()};
}

void AppState::page_load(WindowId window, std::string_view uri, PageLoadEvent event) {
  const WindowEntry* w = find_window(window);
  if (w == nullptr || !w->page_load) return;
  auto url = web::Url::parse(uri);
  if (!url) return;
  Window handle(shared_from_this(), w->label);
  w->page_load(handle, *url, event);
}

void AppState::bridge_call(WindowId window, BridgeMessage message,
                           std::function<void(bool, std::string)> reply) {
  const WindowEntry* w = find_window(window);
  if (w == nullptr) return reply(false, "the window is gone");
  auto request = decode_bridge_payload(message.payload);
  if (!request) return reply(false, request.error().message);
  CallerFrame frame = classify_caller(message.origin, message.url);
  dispatch(call_origin(frame, w->label), std::move(request->key), std::move(request->args),
           std::move(reply));
}

void AppState::dispatch(const CallOrigin& origin, std::string key, nlohmann::json args,
                        std::function<void(bool, std::string)> reply) {
  constexpr std::string_view kPlugin = "plugin:";
  if (key.rfind(kPlugin, 0) != 0) {
    // The application defines no commands of its own.
    return reply(false, "Command " + key + " not found");
  }
  AccessDecision decision = check_access(descriptor->access_policy, key, origin);
  if (!decision.allowed) return reply(false, refusal_message(key));
  auto bar = key.find('|');
  if (bar == std::string::npos) return reply(false, "Command " + key + " not found");
  std::string_view service_name =
      std::string_view(key).substr(kPlugin.size(), bar - kPlugin.size());
  Service* service = nullptr;
  for (const auto& s : services) {
    if (s->name() == service_name) service = s.get();
  }
  if (service == nullptr) return reply(false, "plugin " + std::string(service_name) + " not found");
  Invocation call{key.substr(bar + 1), std::move(args), origin, std::move(decision.grants)};
  call.origin.url = nullptr;  // the URL lives only for this call
  App app(shared_from_this());
  // Services may answer from any thread; the engine takes answers on the main thread.
  auto state = shared_from_this();
  service->invoke(app, call, [state, reply = std::move(reply)](CommandReply r) {
    std::string text = r.ok ? r.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                            : (r.value.is_string() ? r.value.get<std::string>() : r.value.dump());
    state->run_on_main([reply, ok = r.ok, text = std::move(text)] { reply(ok, text); });
  });
}

void AppState::window_closed(WindowId window) {
  std::lock_guard lock(windows_mutex);
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->second.id == window) {
      windows.erase(it);
      return;
    }
  }
}

void AppState::ready() {
  App app(shared_from_this());
  if (setup) {
    auto result = setup(app);
    if (!result) fatal("Failed to setup app: " + result.error().message);
  }
  drain_main_queue();
}

void AppState::exiting() {
  App app(shared_from_this());
  for (const auto& s : services)
    s->on_exit(app);
}

Error AppState::run(Descriptor d) {
  descriptor = std::make_unique<const Descriptor>(std::move(d));
  App app(shared_from_this());
  for (const auto& s : services) {
    auto started = s->start(app, descriptor->settings(s->name()));
    if (!started) return Error{std::string(s->name()) + ": " + started.error().message};
  }
  auto loaded = load_backend();
  if (!loaded) return loaded.error();
  backend = std::move(loaded.value());
  BackendOptions options{descriptor->identifier, descriptor->product_name, descriptor->window_icon,
                         descriptor->trusted_certificates, std::nullopt};
  if (default_menu) options.menu = MenuInfo{descriptor->product_name, descriptor->version};
  if (auto r = backend->init(*this, options); !r) return r.error();
  g_backend.store(backend.get());
  {
    std::lock_guard lock(queue_mutex);
    loop_running = true;
  }
  backend->run();
  // The loop has ended and the services have acted on the exit event. Threads of the
  // runtime may still be blocked; end the process without unwinding them.
  std::fflush(nullptr);
  _exit(0);
}

// ---- Builder ---------------------------------------------------------------------------

Builder::Builder(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    args_.emplace_back(argv[i]);
}
Builder::~Builder() = default;

Builder& Builder::service(std::unique_ptr<Service> s) {
  services_.push_back(std::move(s));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::default_menu(bool enabled) {
  default_menu_ = enabled;
  return *this;
}

Error Builder::run(Descriptor descriptor) {
  auto state = std::make_shared<AppState>(std::move(args_), std::move(services_), std::move(setup_),
                                          default_menu_);
  return state->run(std::move(descriptor));
}

}  // namespace zen::shell
