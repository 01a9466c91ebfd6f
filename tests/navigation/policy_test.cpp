// The navigation policy and the splash path rule over addresses as the web engine parses
// them: each input goes through our WHATWG parser first, and the host it ends with is
// checked too, so a row shows what the window would be asked to load.
#include <gtest/gtest.h>

#include <string_view>

#include "config/build_settings.h"
#include "src/hooks.h"
#include "web/url.h"

namespace zen::app {
namespace {

using shell::NavigationDecision;
constexpr auto kAllow = NavigationDecision::allow;
constexpr auto kOutside = NavigationDecision::open_outside;

struct PolicyCase {
  std::string_view input;
  std::string_view hostname;  // as parsed
  NavigationDecision decision;
};

// Production host "zentrova.ai".
constexpr PolicyCase kPolicyCases[] = {
    // The production host and its subdomains, over https, whatever else the address holds.
    {"https://zentrova.ai", "zentrova.ai", kAllow},
    {"https://zentrova.ai/chat/42?model=x#end", "zentrova.ai", kAllow},
    {"https://zentrova.ai:8443/", "zentrova.ai", kAllow},
    {"https://zentrova.ai:443/", "zentrova.ai", kAllow},
    {"https://chat.zentrova.ai/", "chat.zentrova.ai", kAllow},
    {"https://a.b.zentrova.ai/", "a.b.zentrova.ai", kAllow},
    {"https://zentrova.ai/splash.html", "zentrova.ai", kAllow},
    // Upper case, percent-encoding and Unicode mapping all end in the same host.
    {"HTTPS://ZENTROVA.AI", "zentrova.ai", kAllow},
    {"https://zentrova%2Eai/", "zentrova.ai", kAllow},
    {"https://%7Aentrova.ai", "zentrova.ai", kAllow},
    {"https://\uFF3A\uFF25\uFF2E\uFF54rova\uFF0E\uFF41i/", "zentrova.ai", kAllow},  // full width
    {"https://zentrova\u3002ai/", "zentrova.ai", kAllow},   // ideographic full stop
    {"https://zen\u00ADtrova.ai/", "zentrova.ai", kAllow},  // soft hyphen: mapped away
    {"https://zen\ttrova.ai/", "zentrova.ai", kAllow},      // tabs and newlines dropped
    {"  https://zentrova.ai/  ", "zentrova.ai", kAllow},
    // User information is not the host, whichever side names the production host.
    {"https://evil.com@zentrova.ai/", "zentrova.ai", kAllow},
    {"https://zentrova.ai@evil.com/", "evil.com", kOutside},
    {"https://zentrova.ai:443@evil.com/", "evil.com", kOutside},
    // Backslashes are slashes in special schemes.
    {"https://zentrova.ai\\evil.com", "zentrova.ai", kAllow},
    {"https:\\\\evil.com\\zentrova.ai", "evil.com", kOutside},
    {"https:zentrova.ai/x", "zentrova.ai", kAllow},
    {"https:evil.com/zentrova.ai", "evil.com", kOutside},
    // The host ends where the path, query or fragment begins.
    {"https://evil.com#@zentrova.ai", "evil.com", kOutside},
    {"https://evil.com?.zentrova.ai", "evil.com", kOutside},
    {"https://zentrova.ai%2Eevil.com/", "zentrova.ai.evil.com", kOutside},
    {"https://zentrova.ai.evil.com/", "zentrova.ai.evil.com", kOutside},
    // Only the letters, without the dot before them, is another host.
    {"https://evilzentrova.ai/", "evilzentrova.ai", kOutside},
    {"https://zentrova.ai-evil.com/", "zentrova.ai-evil.com", kOutside},
    {"https://zentrova.aix/", "zentrova.aix", kOutside},
    {"https://entrova.ai/", "entrova.ai", kOutside},
    // The engine keeps a trailing dot: an exact comparison does not take "zentrova.ai." for
    // the production host, so the address opens in the browser.
    {"https://zentrova.ai./", "zentrova.ai.", kOutside},
    {"https://chat.zentrova.ai./", "chat.zentrova.ai.", kOutside},
    // A leading dot or an empty label still ends with ".zentrova.ai": no name resolves
    // like that, so the window gets an error page at most.
    {"https://.zentrova.ai/", ".zentrova.ai", kAllow},
    {"https://a..zentrova.ai/", "a..zentrova.ai", kAllow},
    // Numbers and IDN.
    {"https://0x7f.1/", "127.0.0.1", kOutside},
    {"https://[::1]/", "[::1]", kOutside},
    {"https://z\u00E9ntrova.ai/", "xn--zntrova-bya.ai", kOutside},
    {"https://xn--zntrova-bya.ai/", "xn--zntrova-bya.ai", kOutside},
    // Other schemes on the production host.
    {"http://zentrova.ai/", "zentrova.ai", kOutside},
    {"http://chat.zentrova.ai:443/", "chat.zentrova.ai", kOutside},
    {"wss://zentrova.ai/", "zentrova.ai", kOutside},
    {"ftp://zentrova.ai/", "zentrova.ai", kOutside},
    {"zentrova-app://zentrova.ai/", "zentrova.ai", kOutside},
    {"mailto:someone@zentrova.ai", "", kOutside},
    {"tel:+15551234567", "", kOutside},
    {"javascript:location='https://zentrova.ai'", "", kOutside},
    {"about:blank", "", kOutside},
    {"data:text/html,zentrova.ai", "", kOutside},
    {"blob:https://zentrova.ai/0b4e", "", kOutside},
    {"file:///zentrova.ai/splash.html", "", kOutside},
    // The embedded splash page, on both forms of the asset origin, with anything after the
    // path; nothing else on that origin.
    {"zentrova-app://localhost/splash.html", "localhost", kAllow},
    {"zentrova-app://localhost/splash.html?x=1#f", "localhost", kAllow},
    {"ZENTROVA-APP://localhost/splash.html", "localhost", kAllow},
    {"zentrova-app://localhost/x/../splash.html", "localhost", kAllow},
    {"https://zentrova-app.localhost/splash.html", "zentrova-app.localhost", kAllow},
    {"https://Zentrova-App.LOCALHOST:443/splash.html", "zentrova-app.localhost", kAllow},
    {"zentrova-app://localhost/index.html", "localhost", kOutside},
    {"zentrova-app://localhost/", "localhost", kOutside},
    {"zentrova-app://localhost/Splash.html", "localhost", kOutside},
    {"zentrova-app://localhost/splash.html/", "localhost", kOutside},
    {"zentrova-app://localhost/%73plash.html", "localhost", kOutside},
    {"zentrova-app://localhost/pages/splash.html", "localhost", kOutside},
    {"zentrova-app://localhost:1/splash.html", "localhost", kOutside},
    {"zentrova-app://LOCALHOST/splash.html", "LOCALHOST", kOutside},  // opaque host: kept
    {"zentrova-app:///splash.html", "", kOutside},
    {"zentrova-app:splash.html", "", kOutside},
    {"https://zentrova-app.localhost:8443/splash.html", "zentrova-app.localhost", kOutside},
    {"https://zentrova-app.localhost/index.html", "zentrova-app.localhost", kOutside},
    {"http://zentrova-app.localhost/splash.html", "zentrova-app.localhost", kOutside},
    {"https://evil.com/splash.html", "evil.com", kOutside},
    {"https://localhost/splash.html", "localhost", kOutside},
};

TEST(NavigationPolicy, DecidesOnTheParsedAddress) {
  for (const auto& c : kPolicyCases) {
    SCOPED_TRACE(c.input);
    auto url = web::Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(navigation_policy_for(*url, "zentrova.ai"), c.decision) << url->href();
  }
}

TEST(NavigationPolicy, AddressesTheEngineRejectsNeverReachIt) {
  // The engine refuses these itself; our parser must too, or the shell would hand the
  // policy something the engine never loads.
  for (std::string_view input :
       {"https://evil.com%2Fzentrova.ai/", "https://zentrova.ai%00/", "https://zentrova.ai:99999/",
        "https://zen trova.ai/", "https://[zentrova.ai]/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(web::Url::parse(input).ok());
  }
}

TEST(NavigationPolicy, ProductionHostIsAConstantOfItsOwn) {
  auto url = [](std::string_view text) { return web::Url::parse(text).value(); };
  // Another production host moves the whole rule, dots included.
  EXPECT_EQ(navigation_policy_for(url("https://localhost:9443/"), "localhost"), kAllow);
  EXPECT_EQ(navigation_policy_for(url("https://evillocalhost:9443/"), "localhost"), kOutside);
  EXPECT_EQ(navigation_policy_for(url("https://zentrova.ai/"), "localhost"), kOutside);
  EXPECT_EQ(navigation_policy_for(url("https://0x7f.1/"), "127.0.0.1"), kAllow);
  // The program's policy is the rule over its build's production host: the host of the
  // production origin, whatever the service base URL.
  const auto& build = config::kBuildSettings;
  EXPECT_EQ(build.production_host, url(build.production_origin).hostname());
  for (const auto& c : kPolicyCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(navigation_policy(url(c.input)),
              navigation_policy_for(url(c.input), build.production_host));
  }
}

TEST(SplashPath, OnlyTheFinalSegmentCountsAndCaseMatters) {
  struct Case {
    std::string_view input;
    bool counts;
  };
  constexpr Case kCases[] = {
      {"zentrova-app://localhost/splash.html", true},
      {"https://zentrova-app.localhost/splash.html", true},
      {"zentrova-app://localhost/splash.html?x=1", true},
      {"zentrova-app://localhost/splash.html#f", true},
      {"https://zentrova.ai/splash.html?next=/chat#top", true},
      {"https://zentrova.ai/pages/splash.html", true},
      {"https://evil.com/a/b/splash.html", true},  // the policy, not the hand-off, judges hosts
      {"https://zentrova.ai/%2e%2e/splash.html", true},
      {"zentrova-app://localhost/splash.html/", false},
      {"zentrova-app://localhost/Splash.html", false},
      {"zentrova-app://localhost/SPLASH.HTML", false},
      {"zentrova-app://localhost/splash.htm", false},
      {"zentrova-app://localhost/nosplash.html", false},
      {"zentrova-app://localhost/splash.html.bak", false},
      {"zentrova-app://localhost/%73plash.html", false},
      {"zentrova-app://localhost/splash%2Ehtml", false},
      {"zentrova-app://localhost/", false},
      {"https://zentrova.ai/?page=/splash.html", false},
      {"https://zentrova.ai/#/splash.html", false},
      {"zentrova-app:splash.html", false},  // an opaque path has no "/" before the name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto url = web::Url::parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(is_splash_path(url->pathname()), c.counts);
  }
  // The path alone, at the edges of its length.
  EXPECT_TRUE(is_splash_path("/splash.html"));
  EXPECT_FALSE(is_splash_path("splash.html"));
  EXPECT_FALSE(is_splash_path(""));
  EXPECT_FALSE(is_splash_path("/"));
}

TEST(SplashHandoff, TheServiceBaseUrlParsesToTheAddressLoaded) {
  // The hand-off aborts a build whose service base URL does not parse; this build's parses
  // to itself with the root path added.
  auto target = web::Url::parse(config::kBuildSettings.app_url);
  ASSERT_TRUE(target.ok()) << target.error().message;
  EXPECT_EQ(target->href(), std::string(config::kBuildSettings.app_url) + "/");
}

}  // namespace
}  // namespace zen::app
