#include "config/build_settings.h"
#include "src/hooks.h"

namespace zen::app {

bool is_splash_path(std::string_view path) {
  constexpr std::string_view kSuffix = "/splash.html";
  return path.size() >= kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix;
}

void splash_handoff(shell::Window& window, const web::Url& url, shell::PageLoadEvent event) {
  if (event == shell::PageLoadEvent::started) return;
  if (!is_splash_path(url.pathname())) return;
  // Parsed on every call: the hook keeps nothing between loads.
  auto target = web::Url::parse(config::kBuildSettings.app_url);
  if (!target) shell::fatal("APP_URL must be a valid URL: " + target.error().message);
  (void)window.navigate(*target);
}

}  // namespace zen::app
