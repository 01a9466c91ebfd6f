// Command access: which page may call which native command through the script bridge.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zen::web {
class Url;
class UrlPattern;
}  // namespace zen::web

namespace zen::shell {

struct Grant {
  // Local grants fit pages of the embedded assets; remote ones pages whose URL matches.
  bool local = true;
  std::shared_ptr<const web::UrlPattern> url_pattern;  // remote grants only
  std::vector<std::string> windows;                    // glob patterns
  std::vector<std::string> webviews;                   // glob patterns
  std::optional<nlohmann::json> scope;
};

struct PermissionSet {
  std::vector<std::string> default_set;
  // Permission name -> the commands it allows ("allow") or denies ("deny"), and its scope.
  struct Permission {
    std::vector<std::string> allow, deny;
    nlohmann::json scope;
  };
  std::map<std::string, Permission, std::less<>> permissions;
};

struct AccessPolicy {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::string, nlohmann::json, std::less<>> command_scopes;
  std::map<std::string, nlohmann::json, std::less<>> global_scopes;
  // Namespace ("core:window", "notification", ...) -> its permissions.
  std::map<std::string, PermissionSet, std::less<>> catalogue;
};

// Where a call through the bridge comes from, as the web engine reports it.
struct CallOrigin {
  std::string window;             // label of the window showing the calling page
  std::string webview;            // label of the calling web view
  bool local = false;             // the page is one of the embedded assets
  const web::Url* url = nullptr;  // the calling frame's URL (remote calls)
};

struct AccessDecision {
  bool allowed = false;
  std::vector<const Grant*> grants;
};

AccessDecision check_access(const AccessPolicy& policy, std::string_view key,
                            const CallOrigin& origin);
std::string refusal_message(std::string_view key);

// Glob matching for window and web-view labels: "*", "?" and "[...]" classes.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace zen::shell
