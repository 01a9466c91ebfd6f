#include <nlohmann/json.hpp>

#include "config/build_settings.h"
#include "config/descriptor.h"
#include "src/hooks.h"
#include "web/urlencoded.h"

namespace zen::app {

std::optional<SignIn> sign_in_for(std::string_view payload, std::string_view app_url) {
  // The whole batch must be an array of valid URLs; one bad element drops it all. The JSON
  // reader takes a NUL byte for the end of its input, so text after one would pass unseen;
  // no JSON text holds a raw NUL anyway.
  if (payload.find('\0') != std::string_view::npos) return std::nullopt;
  auto batch = nlohmann::json::parse(payload, nullptr, false);
  if (batch.is_discarded() || !batch.is_array() || batch.empty()) return std::nullopt;
  std::optional<web::Url> link;
  for (const auto& element : batch) {
    if (!element.is_string()) return std::nullopt;
    auto url = web::Url::parse(element.get<std::string>());
    if (!url) return std::nullopt;
    if (!link && url->scheme() == config::kDeepLinkScheme) link = std::move(url.value());
  }
  if (!link) return std::nullopt;

  std::optional<std::string> token;
  for (auto& [name, value] : web::urlencoded_parse(link->query().value_or(""))) {
    if (name == "token") {
      token = std::move(value);
      break;
    }
  }
  if (!token) return std::nullopt;

  // Plain text concatenation, not URL resolution.
  SignIn sign_in;
  auto callback = web::Url::parse(std::string(app_url) + "/auth/callback");
  if (callback) {
    std::string query(callback->query().value_or(""));
    if (!query.empty()) query += '&';
    query += web::urlencoded_serialize({{"token", *token}});
    callback->set_search(query);
    sign_in.target = std::move(callback.value());
  }
  return sign_in;
}

void deep_link_handler(shell::App& app, std::string_view payload) {
  auto sign_in = sign_in_for(payload, config::kBuildSettings.app_url);
  if (!sign_in) return;
  auto window = app.get_window(kMainWindow);
  if (!window) return;
  if (sign_in->target) (void)window->navigate(*sign_in->target);
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace zen::app
