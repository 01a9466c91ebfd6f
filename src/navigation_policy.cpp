#include "config/build_settings.h"
#include "src/hooks.h"

namespace zen::app {
namespace {

bool on_asset_origin(const web::Url& url) {
  if (url.scheme() == shell::kAssetScheme)
    return url.hostname() == shell::kAssetHost && !url.port_number();
  return url.scheme() == "https" && url.hostname() == shell::kAssetHttpsHost && !url.port_number();
}

}  // namespace

shell::NavigationDecision navigation_policy_for(const web::Url& url, std::string_view host) {
  if (url.pathname() == "/splash.html" && on_asset_origin(url))
    return shell::NavigationDecision::allow;
  if (url.scheme() == "https") {
    std::string_view h = url.hostname();
    if (h == host ||
        (h.size() > host.size() && h.ends_with(host) && h[h.size() - host.size() - 1] == '.')) {
      return shell::NavigationDecision::allow;
    }
  }
  return shell::NavigationDecision::open_outside;
}

shell::NavigationDecision navigation_policy(const web::Url& url) {
  return navigation_policy_for(url, config::kBuildSettings.production_host);
}

}  // namespace zen::app
