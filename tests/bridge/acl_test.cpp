// The access check over the shipped policy: which page, in which window, may call which key.
#include <gtest/gtest.h>

#include <set>

#include "config/descriptor.h"
#include "services/catalogue.h"
#include "shell/acl.h"
#include "web/url.h"

namespace {

using zen::shell::AccessPolicy;
using zen::shell::CallOrigin;
using zen::shell::check_access;

constexpr std::string_view kProduction = "https://zentrova.ai";
constexpr std::string_view kNotify = "plugin:notification|notify";

const AccessPolicy& policy() {
  static const AccessPolicy p = zen::config::build_access_policy(kProduction);
  return p;
}

// A call as the bridge describes it. An empty `url` with local false is a frame whose URL
// is not trusted (its origin is not its URL's).
struct Call {
  const char* name;
  std::string_view key;
  const char* window;
  bool local;
  const char* url;
  bool allowed;
};

void expect_calls(const AccessPolicy& p, std::initializer_list<Call> calls) {
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    std::optional<zen::web::Url> url;
    if (*c.url) {
      auto parsed = zen::web::Url::parse(c.url);
      ASSERT_TRUE(parsed) << c.url;
      url = parsed.value();
    }
    CallOrigin origin{c.window, c.window, c.local, url ? &*url : nullptr};
    auto decision = check_access(p, c.key, origin);
    EXPECT_EQ(decision.allowed, c.allowed);
    // The fitting grants go to the command: exactly one, of the call's own kind.
    if (c.allowed) {
      ASSERT_EQ(decision.grants.size(), 1u);
      EXPECT_EQ(decision.grants[0]->local, c.local);
    } else {
      EXPECT_TRUE(decision.grants.empty());
    }
  }
}

TEST(AccessCheck, ShippedPolicy) {
  expect_calls(
      policy(),
      {
          {"production chat page", kNotify, "main", false, "https://zentrova.ai/chat?x=1#frag",
           true},
          {"production root", kNotify, "main", false, "https://zentrova.ai/", true},
          {"default port written out", kNotify, "main", false, "https://zentrova.ai:443/a", true},
          {"host in capitals", kNotify, "main", false, "https://ZENTROVA.AI/chat", true},
          {"opener", "plugin:opener|open_url", "main", false, "https://zentrova.ai/chat?x=1#frag",
           false},
          {"window state", "plugin:window-state|save_window_state", "main", false,
           "https://zentrova.ai/chat", false},
          {"deep link", "plugin:deep-link|get_current", "main", false, "https://zentrova.ai/chat",
           false},
          {"splash page", kNotify, "main", true, "zentrova-app://localhost/splash.html", true},
          {"local page, no URL", kNotify, "main", true, "", true},
          {"local opener", "plugin:opener|open_url", "main", true, "", false},
          {"http", kNotify, "main", false, "http://zentrova.ai/chat", false},
          {"port 8443", kNotify, "main", false, "https://zentrova.ai:8443/chat", false},
          {"subdomain", kNotify, "main", false, "https://app.zentrova.ai/chat", false},
          {"suffix of another host", kNotify, "main", false, "https://evilzentrova.ai/", false},
          {"host as a subdomain elsewhere", kNotify, "main", false, "https://zentrova.ai.evil.com/",
           false},
          {"APP_URL elsewhere", kNotify, "main", false, "https://localhost:8443/", false},
          {"other scheme, same host", kNotify, "main", false, "wss://zentrova.ai/", false},
          {"asset scheme as remote", kNotify, "main", false, "zentrova-app://localhost/splash.html",
           false},
          {"remote frame without a trusted URL", kNotify, "main", false, "", false},
          {"key in other case", "plugin:notification|Notify", "main", false,
           "https://zentrova.ai/chat", false},
          {"service in other case", "plugin:Notification|notify", "main", false,
           "https://zentrova.ai/chat", false},
          {"prefix in other case", "Plugin:notification|notify", "main", true, "", false},
          {"trailing space", "plugin:notification|notify ", "main", false, "https://zentrova.ai/",
           false},
          {"key cut short", "plugin:notification|notif", "main", true, "", false},
          {"empty key", "", "main", true, "", false},
          {"other window, remote", kNotify, "settings", false, "https://zentrova.ai/chat", false},
          {"other window, local", kNotify, "settings", true, "", false},
          {"window label in capitals", kNotify, "Main", true, "", false},
          {"window label with a suffix", kNotify, "main2", true, "", false},
          {"empty window label", kNotify, "", true, "", false},
      });
}

TEST(AccessCheck, WebviewPatternsAndDeniedTable) {
  // A hand-made policy: a grant by web-view label only, and a denial that beats a grant.
  AccessPolicy p;
  p.allowed["plugin:a|x"].push_back({true, nullptr, {}, {"view-*"}, std::nullopt});
  p.allowed["plugin:a|y"].push_back({true, nullptr, {"*"}, {}, std::nullopt});
  p.allowed["plugin:a|y"].push_back({true, nullptr, {"m?in"}, {}, std::nullopt});
  p.denied["plugin:a|y"].push_back({true, nullptr, {"blocked"}, {}, std::nullopt});
  auto check = [&](std::string_view key, const char* window, const char* webview) {
    return check_access(p, key, CallOrigin{window, webview, true, nullptr});
  };
  EXPECT_TRUE(check("plugin:a|x", "anything", "view-1").allowed);
  EXPECT_FALSE(check("plugin:a|x", "view-1", "other").allowed);
  EXPECT_EQ(check("plugin:a|y", "main", "main").grants.size(), 2u);
  EXPECT_EQ(check("plugin:a|y", "mine", "mine").grants.size(), 1u);
  EXPECT_FALSE(check("plugin:a|y", "blocked", "blocked").allowed);
  EXPECT_TRUE(check("plugin:a|y", "unblocked", "x").allowed);
}

TEST(AccessCheck, RefusalText) {
  EXPECT_EQ(zen::shell::refusal_message("plugin:opener|open_url"),
            "Command plugin:opener|open_url not allowed by ACL");
  // The key goes in as it came, whatever its bytes.
  const std::string odd("plugin:x|\"</script>\xe2\x80\xa8\0end", 26);
  EXPECT_EQ(zen::shell::refusal_message(odd), "Command " + odd + " not allowed by ACL");
}

TEST(AccessPolicyShape, SixteenKeysTwoGrantsEach) {
  const auto& p = policy();
  std::set<std::string> keys;
  std::size_t grants = 0;
  for (const auto& [key, list] : p.allowed) {
    SCOPED_TRACE(key);
    keys.insert(key);
    ASSERT_EQ(list.size(), 2u);
    grants += list.size();
    EXPECT_TRUE(list[0].local);
    EXPECT_EQ(list[0].url_pattern, nullptr);
    EXPECT_FALSE(list[1].local);
    ASSERT_NE(list[1].url_pattern, nullptr);
    EXPECT_EQ(list[1].url_pattern, p.allowed.begin()->second[1].url_pattern) << "one pattern";
    for (const auto& g : list) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope);
    }
  }
  EXPECT_EQ(grants, 32u);
  const std::set<std::string> expected = {
      "plugin:notification|batch",
      "plugin:notification|cancel",
      "plugin:notification|check_permissions",
      "plugin:notification|create_channel",
      "plugin:notification|delete_channel",
      "plugin:notification|get_active",
      "plugin:notification|get_pending",
      "plugin:notification|is_permission_granted",
      "plugin:notification|list_channels",
      "plugin:notification|notify",
      "plugin:notification|permission_state",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|remove_active",
      "plugin:notification|request_permission",
      "plugin:notification|show",
  };
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(p.denied.empty());
  EXPECT_TRUE(p.command_scopes.empty());
  EXPECT_TRUE(p.global_scopes.empty());
}

TEST(AccessPolicyShape, EveryKeyFitsLocalAndProductionPagesOfMainOnly) {
  const auto url = zen::web::Url::parse("https://zentrova.ai/c/1?q#h").value();
  for (const auto& [key, list] : policy().allowed) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(check_access(policy(), key, CallOrigin{"main", "main", true, nullptr}).allowed);
    EXPECT_TRUE(check_access(policy(), key, CallOrigin{"main", "main", false, &url}).allowed);
    EXPECT_FALSE(check_access(policy(), key, CallOrigin{"other", "other", false, &url}).allowed);
  }
}

TEST(AccessPolicyShape, DevOriginWithPort) {
  // The dev build's production origin carries a port: only that port fits.
  const auto p = zen::config::build_access_policy("https://localhost:8443");
  expect_calls(
      p, {
             {"dev origin", kNotify, "main", false, "https://localhost:8443/chat", true},
             {"next port", kNotify, "main", false, "https://localhost:8444/chat", false},
             {"default port", kNotify, "main", false, "https://localhost/chat", false},
             {"loopback address", kNotify, "main", false, "https://127.0.0.1:8443/chat", false},
         });
}

TEST(AccessPolicyShape, CatalogueNamesEveryCommandAndHasNoGrants) {
  const auto& catalogue = policy().catalogue;
  const auto& notification = catalogue.at("notification");
  EXPECT_EQ(notification.default_set.size(), 16u);
  EXPECT_EQ(notification.permissions.at("allow-register-action-types").allow,
            std::vector<std::string>{"register_action_types"});
  EXPECT_EQ(notification.permissions.at("deny-is-permission-granted").deny,
            std::vector<std::string>{"is_permission_granted"});
  EXPECT_EQ(catalogue.at("window-state").permissions.at("allow-save-window-state").allow,
            std::vector<std::string>{"save_window_state"});
  const auto& urls = catalogue.at("opener").permissions.at("allow-default-urls").scope;
  EXPECT_EQ(urls, nlohmann::json::parse(R"({"allow":[{"url":"mailto:*"},{"url":"tel:*"},
                                                     {"url":"http://*"},{"url":"https://*"}]})"));
  // Nothing of the catalogue reaches the policy: the opener stays refused.
  EXPECT_FALSE(
      check_access(policy(), "plugin:opener|open_url", CallOrigin{"main", "main", true, nullptr})
          .allowed);
}

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"*a*", "main", true},
      {"*x*", "main", false},
      {"m*n", "mn", true},
      {"m*i*n", "main", true},
      {"m**n", "main", true},
      {"*ab", "aab", true},
      {"*ab*ab", "abab", true},
      {"*ab*ab", "aabab", true},
      {"*ab*ab", "abba", false},
      {"?", "", false},
      {"?", "m", true},
      {"m??n", "main", true},
      {"m??n", "man", false},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "rain", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[a-]", "-", true},
      {"[", "[", true},
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"window-[0-9]", "window-7", true},
      {"window-[0-9]", "window-x", false},
      {"*[0-9]", "window-12", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zen::shell::glob_match(c.pattern, c.text), c.match)
        << '"' << c.pattern << "\" vs \"" << c.text << '"';
  }
}

}  // namespace
