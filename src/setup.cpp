#include "config/descriptor.h"
#include "services/deep_link.h"
#include "src/hooks.h"

namespace zen::app {

shell::WindowDescription main_window_description() {
  shell::WindowDescription d;
  d.label = kMainWindow;
  d.first_address = "splash.html";
  d.title = config::kProductName;
  d.init_scripts = {std::string(kDesktopMarkerScript)};
  d.inner_size = {1280, 840};
  d.min_inner_size = shell::Size{860, 560};
  d.maximized = true;
  d.centered = true;
  d.navigation_check = navigation_policy;
  d.page_load = splash_handoff;
  return d;
}

Result<void> setup(shell::App& app) {
  auto window = app.create_window(main_window_description());
  if (!window) return window.error();
  app.listen(std::string(services::kNewUrlEvent),
             [app](std::string_view payload) mutable { deep_link_handler(app, payload); });
  return {};
}

void second_launch(shell::App& app, std::vector<std::string>, std::string) {
  auto window = app.get_window(kMainWindow);
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace zen::app
