#include <memory>

#include "config/descriptor.h"
#include "services/catalogue.h"
#include "web/urlpattern.h"

namespace zen::config {
namespace {

std::string permission_name(std::string_view verb, std::string_view command) {
  std::string name(verb);
  name += '-';
  for (char c : command)
    name += c == '_' ? '-' : c;
  return name;
}

}  // namespace

shell::AccessPolicy build_access_policy(std::string_view production_origin) {
  shell::AccessPolicy policy;
  auto pattern = web::UrlPattern::create_with_wildcard_defaults(production_origin);
  // The origin is a build setting; a build whose origin does not make a pattern gets no
  // remote grants at all rather than a pattern that matches too much.
  std::shared_ptr<const web::UrlPattern> remote =
      pattern ? std::make_shared<const web::UrlPattern>(std::move(pattern.value())) : nullptr;
  // Every notification command, for the window "main": first from the embedded assets, then
  // from the production site.
  for (auto command : services::kNotificationCommands) {
    auto& grants = policy.allowed[std::string("plugin:notification|").append(command)];
    grants.push_back(shell::Grant{true, nullptr, {"main"}, {}, std::nullopt});
    if (remote) grants.push_back(shell::Grant{false, remote, {"main"}, {}, std::nullopt});
  }
  // The catalogue names every command the services offer, by the allow-/deny- rule.
  for (const auto& [ns, commands] : services::command_catalogue()) {
    shell::PermissionSet set;
    for (auto command : commands) {
      set.permissions[permission_name("allow", command)].allow = {std::string(command)};
      set.permissions[permission_name("deny", command)].deny = {std::string(command)};
    }
    // A namespace's default set allows each of its commands (the opener's is its own).
    for (auto command : commands)
      set.default_set.push_back(permission_name("allow", command));
    if (ns == "opener") {
      auto& urls = set.permissions["allow-default-urls"];
      urls.scope = {{"allow",
                     {{{"url", "mailto:*"}},
                      {{"url", "tel:*"}},
                      {{"url", "http://*"}},
                      {{"url", "https://*"}}}}};
      set.default_set = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
    }
    policy.catalogue.emplace(std::string(ns), std::move(set));
  }
  return policy;
}

}  // namespace zen::config
