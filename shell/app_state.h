// The shell's shared state behind App handles. Internal to the shell.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "shell/backend.h"
#include "shell/runtime.h"

namespace zen::shell {

class AppState : public BackendHost, public std::enable_shared_from_this<AppState> {
 public:
  AppState(std::vector<std::string> args, std::vector<std::unique_ptr<Service>> services,
           SetupStep setup, bool default_menu);

  App handle() { return App(shared_from_this()); }

  // BackendHost
  std::optional<AssetResponse> serve_asset(std::string_view path) override;
  NavigationVerdict decide_navigation(WindowId window, std::string_view uri) override;
  void page_load(WindowId window, std::string_view uri, PageLoadEvent event) override;
  void bridge_call(WindowId window, BridgeMessage message,
                   std::function<void(bool, std::string)> reply) override;
  void window_closed(WindowId window) override;
  void ready() override;
  void drain_main_queue() override;
  void exiting() override;

  Error run(Descriptor descriptor);
  void run_on_main(std::function<void()> task);
  void navigate(const std::string& label, const web::Url& url);
  void show(const std::string& label);
  void focus(const std::string& label);

  struct WindowEntry {
    WindowId id;
    std::string label;
    NavigationCheck navigation_check;
    PageLoadHook page_load;
  };

  std::vector<std::string> args;
  std::vector<std::unique_ptr<Service>> services;
  SetupStep setup;
  bool default_menu;
  std::unique_ptr<const Descriptor> descriptor;
  std::unique_ptr<Backend> backend;
  Runtime runtime;

  std::mutex windows_mutex;
  std::map<std::string, WindowEntry, std::less<>> windows;  // by label

  std::mutex events_mutex;
  std::multimap<std::string, std::pair<EventId, EventHandler>, std::less<>> listeners;
  EventId next_event_id = 1;

  std::mutex queue_mutex;
  std::deque<std::function<void()>> main_queue;
  bool loop_running = false;

 private:
  const WindowEntry* find_window(WindowId id);
  void dispatch(const CallOrigin& origin, std::string key, nlohmann::json args,
                std::function<void(bool, std::string)> reply);
};

}  // namespace zen::shell
