// Deep-link sign-in below the GUI: which URLs of a launch the deep-link service passes on, and
// what the handler makes of a "deep-link://new-url" payload.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/deep_link.h"
#include "src/hooks.h"

namespace zen {
namespace {

using Strings = std::vector<std::string>;

constexpr std::string_view kAppUrl = "https://app.zentrova.test";

// What the handler asks for: nullopt = nothing at all; "" = show and focus only; else the
// navigation target, followed by show and focus.
std::optional<std::string> outcome(std::string_view payload, std::string_view app_url = kAppUrl) {
  auto sign_in = app::sign_in_for(payload, app_url);
  if (!sign_in) return std::nullopt;
  return sign_in->target ? sign_in->target->href() : "";
}

struct Case {
  const char* name;
  std::string payload;
  std::optional<std::string> expected;
};

void run(const std::vector<Case>& cases, std::string_view app_url = kAppUrl) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.payload, app_url), c.expected) << c.name << ": " << c.payload;
  }
}

const std::string kCallback = "https://app.zentrova.test/auth/callback?";

TEST(SignIn, TakesTheFirstZentrovaLinkOfTheBatch) {
  run({
      {"one link", R"(["zentrova://auth?token=abc"])", kCallback + "token=abc"},
      {"two links, the first token only",
       R"(["zentrova://auth?token=one","zentrova://auth?token=two"])", kCallback + "token=one"},
      {"a link of another scheme first",
       R"(["https://example.org/?token=no","zentrova://auth?token=yes"])", kCallback + "token=yes"},
      {"the first zentrova link has no token: the later one is not read",
       R"(["zentrova://auth?next=1","zentrova://auth?token=late"])", std::nullopt},
      {"upper-case scheme, lower-cased by parsing", R"(["ZENTROVA://auth?token=up"])",
       kCallback + "token=up"},
      {"mixed-case scheme", R"(["ZenTrova:auth?token=m"])", kCallback + "token=m"},
      {"host, path and fragment are not read", R"(["zentrova://whatever/x/y?token=t#frag"])",
       kCallback + "token=t"},
      {"a path-only link", R"(["zentrova:auth?token=p"])", kCallback + "token=p"},
      {"no zentrova link", R"(["https://example.org/?token=t","mailto:a@b.test"])", std::nullopt},
      {"a scheme that only starts like ours",
       R"(["zentrova-app://localhost/?token=t","zentrovax:?token=t"])", std::nullopt},
  });
}

TEST(SignIn, FindsTheTokenPairLikeTheUrlencodedParser) {
  run({
      {"capital T is another name", R"(["zentrova://auth?Token=t"])", std::nullopt},
      {"upper-case name", R"(["zentrova://auth?TOKEN=t"])", std::nullopt},
      {"an escaped letter in the name matches", R"(["zentrova://auth?%74oken=t"])",
       kCallback + "token=t"},
      {"empty pieces and other names are skipped",
       R"(["zentrova://auth?&&next=%2F&=x&token=found&"])", kCallback + "token=found"},
      {"of two token pairs the first", R"(["zentrova://auth?token=first&token=second"])",
       kCallback + "token=first"},
      {"a name with a space is another name", R"(["zentrova://auth?token+=t"])", std::nullopt},
      {"no query", R"(["zentrova://auth"])", std::nullopt},
      {"empty query", R"(["zentrova://auth?"])", std::nullopt},
      {"token only in the fragment", R"(["zentrova://auth#token=t"])", std::nullopt},
      {"token only in the fragment, empty query", R"(["zentrova://auth?#token=t"])", std::nullopt},
      {"token only in the path", R"(["zentrova://auth/token=t"])", std::nullopt},
  });
}

// The value decodes as form data and is written back the same way, so the callback's query
// reads as the link's did; an empty value still signs in (with an empty token).
TEST(SignIn, CarriesTheTokenIntoTheCallbackQuery) {
  run({
      {"plus and %2B keep their meaning", R"(["zentrova://auth?token=a+b%2Bc"])",
       kCallback + "token=a+b%2Bc"},
      {"pair without an equals sign", R"(["zentrova://auth?token"])", kCallback + "token="},
      {"empty value", R"(["zentrova://auth?token="])", kCallback + "token="},
      {"equals signs after the first stay in the value", R"(["zentrova://auth?token=a=b"])",
       kCallback + "token=a%3Db"},
      {"escaped ampersand and space", R"(["zentrova://auth?token=a%26b%20c"])",
       kCallback + "token=a%26b+c"},
      {"the safe set stays as it is", R"(["zentrova://auth?token=aZ09*-._"])",
       kCallback + "token=aZ09*-._"},
      {"other ASCII is escaped in upper case", R"(["zentrova://auth?token=%7e!%27"])",
       kCallback + "token=%7E%21%27"},
      {"UTF-8 escapes", R"(["zentrova://auth?token=%C3%A9%E2%82%AC"])",
       kCallback + "token=%C3%A9%E2%82%AC"},
      {"raw UTF-8 in the link", R"(["zentrova://auth?token=é"])", kCallback + "token=%C3%A9"},
      {"invalid UTF-8 becomes U+FFFD", R"(["zentrova://auth?token=%FF"])",
       kCallback + "token=%EF%BF%BD"},
      {"a bad escape stays literal", R"(["zentrova://auth?token=%zz"])", kCallback + "token=%25zz"},
  });
}

// One bad thing anywhere in the payload drops the whole batch, a good sign-in link included.
TEST(SignIn, DropsAMalformedPayload) {
  run({
      {"an element that is not a URL", R"(["zentrova://auth?token=t","not a url"])", std::nullopt},
      {"a bad URL before the link", R"(["http://exa mple.org/","zentrova://auth?token=t"])",
       std::nullopt},
      {"a relative reference", R"(["/auth?token=t"])", std::nullopt},
      {"an element that is not a string", R"(["zentrova://auth?token=t",1])", std::nullopt},
      {"a nested array", R"([["zentrova://auth?token=t"]])", std::nullopt},
      {"null element", R"(["zentrova://auth?token=t",null])", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"a string, not an array", R"("zentrova://auth?token=t")", std::nullopt},
      {"an object", R"({"url":"zentrova://auth?token=t"})", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty payload", "", std::nullopt},
      {"garbage after the array", R"(["zentrova://auth?token=t"]x)", std::nullopt},
      {"a second array after the first", R"(["zentrova://auth?token=t"][])", std::nullopt},
      {"a comma after the last element", R"(["zentrova://auth?token=t",])", std::nullopt},
      {"unterminated", R"(["zentrova://auth?token=t")", std::nullopt},
      {"a NUL after the array", std::string(R"(["zentrova://auth?token=t"])") + '\0', std::nullopt},
      {"JSON whitespace around and between is fine",
       " \t\n\r[ \"https://example.org/\" ,\n\t\"zentrova://auth?token=t\" ] \r\n\t ",
       kCallback + "token=t"},
      {"form feed is not JSON whitespace", "[\"zentrova://auth?token=t\"]\f", std::nullopt},
      {"escaped characters in the JSON string", R"(["zentrova://auth?token=\u0061\/b"])",
       kCallback + "token=a%2Fb"},
  });
}

// The callback address is APP_URL and "/auth/callback" joined as text, then parsed.
TEST(SignIn, BuildsTheCallbackAddressFromTheBaseAsText) {
  const std::string link = R"(["zentrova://auth?token=t"])";
  const struct {
    const char* name;
    std::string app_url;
    std::optional<std::string> expected;
  } cases[] = {
      {"a base with a port", "https://localhost:11443",
       "https://localhost:11443/auth/callback?token=t"},
      {"a base ending in a slash gives two slashes", "https://app.zentrova.test/",
       "https://app.zentrova.test//auth/callback?token=t"},
      {"a base with a path", "https://app.zentrova.test/v2",
       "https://app.zentrova.test/v2/auth/callback?token=t"},
      {"a base with a query: the pair is added after an ampersand", "https://a.test/b?x=1",
       "https://a.test/b?x=1/auth/callback&token=t"},
      {"a base with an empty query: the text lands in the query", "https://a.test/b?",
       "https://a.test/b?/auth/callback&token=t"},
      {"a base with a fragment: the text lands in the fragment", "https://a.test/b#f",
       "https://a.test/b?token=t#f/auth/callback"},
      // Unparsable: the window is still shown and focused, with no navigation.
      {"an unparsable base", "not a url", ""},
      {"a base with a bad host", "https://exa mple.test", ""},
      {"an empty base", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(link, c.app_url), c.expected) << c.name;
  }
  auto two = app::sign_in_for(link, "https://app.zentrova.test/");
  ASSERT_TRUE(two && two->target);
  EXPECT_EQ(two->target->pathname(), "//auth/callback");
}

// ---- the deep-link service: which launch arguments are links -------------------------------

TEST(DeepLinkService, LinksInTheArgumentsOfALaunch) {
  const Strings ours = {"zentrova"};
  const struct {
    const char* name;
    Strings args;
    Strings schemes;
    Strings expected;
  } cases[] = {
      {"the program path is not a link", {"zentrova://auth?token=self"}, ours, {}},
      {"a link after the program",
       {"/usr/bin/zentrova", "zentrova://auth?token=a+b%2Bc"},
       ours,
       {"zentrova://auth?token=a+b%2Bc"}},
      {"serialized, scheme lower-cased",
       {"prog", "ZENTROVA://auth?token=t"},
       ours,
       {"zentrova://auth?token=t"}},
      {"other schemes, options and text are left out",
       {"prog", "--flag", "https://zentrova.ai/", "zentrova-app://localhost/", "plain text", ""},
       ours,
       {}},
      {"every link, in order",
       {"prog", "zentrova://auth?token=1", "x", "zentrova:second"},
       ours,
       {"zentrova://auth?token=1", "zentrova:second"}},
      {"a space in the query is escaped",
       {"prog", "zentrova://auth?token=a b"},
       ours,
       {"zentrova://auth?token=a%20b"}},
      {"a string that does not parse", {"prog", "zentrova://exa mple/"}, ours, {}},
      {"any of several schemes", {"prog", "a:1", "b:2", "c:3"}, {"a", "c"}, {"a:1", "c:3"}},
      {"no schemes configured", {"prog", "zentrova://auth?token=t"}, {}, {}},
      {"no arguments at all", {}, ours, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(services::DeepLink::links_in(c.args, c.schemes), c.expected) << c.name;
  }
}

// ---- the deep-link service: holding batches until a handler listens ----------------------

struct Recorder {
  std::vector<Strings> batches;
  services::LinkHolder::Deliver deliver() {
    return [this](Strings urls) { batches.push_back(std::move(urls)); };
  }
};

const Strings kOurs = {"zentrova"};

TEST(LinkHolder, HoldsEachLaunchsBatchUntilAHandlerListens) {
  services::LinkHolder holder;
  Recorder got;
  holder.start(kOurs, {"prog", "zentrova://auth?token=own", "zentrova:second"});
  holder.handed_off({"prog", "zentrova://auth?token=h1"}, got.deliver());
  holder.handed_off({"prog", "--no-links"}, got.deliver());
  EXPECT_TRUE(got.batches.empty()) << "nothing before a handler listens";
  EXPECT_EQ(holder.current(), Strings{"zentrova://auth?token=h1"});

  holder.listened(got.deliver());
  // One event per launch, in order: a handler reads only the first link of a batch, so the
  // held ones must not be merged into the launch's own.
  EXPECT_EQ(got.batches, (std::vector<Strings>{
                             {"zentrova://auth?token=own", "zentrova:second"},
                             {"zentrova://auth?token=h1"},
                         }));
  holder.listened(got.deliver());
  EXPECT_EQ(got.batches.size(), 2u) << "held batches are passed on once";

  holder.handed_off({"prog", "ZENTROVA://auth?token=h2"}, got.deliver());
  ASSERT_EQ(got.batches.size(), 3u) << "later batches go at once";
  EXPECT_EQ(got.batches.back(), Strings{"zentrova://auth?token=h2"});
  EXPECT_EQ(holder.current(), Strings{"zentrova://auth?token=h2"});
}

// The single-instance listener runs before the deep-link service has started: a hand-off
// that comes in that gap is read with the schemes once they are known, after the launch's
// own links.
TEST(LinkHolder, KeepsAHandOffThatComesBeforeTheStart) {
  services::LinkHolder holder;
  Recorder got;
  holder.handed_off({"prog", "zentrova://auth?token=early", "other:x"}, got.deliver());
  EXPECT_TRUE(holder.current().empty());
  holder.start(kOurs, {"prog", "zentrova://auth?token=own"});
  holder.listened(got.deliver());
  EXPECT_EQ(got.batches,
            (std::vector<Strings>{{"zentrova://auth?token=own"}, {"zentrova://auth?token=early"}}));

  services::LinkHolder none;
  none.start(kOurs, {"prog"});
  EXPECT_TRUE(none.current().empty());
  none.listened(got.deliver());
  EXPECT_EQ(got.batches.size(), 2u) << "a launch without links passes nothing on";
}

// Hand-offs arrive on the listener thread while the main thread starts the service and a
// handler subscribes: every batch is passed on exactly once, in the order of the launches.
TEST(LinkHolder, PassesEveryBatchOnOnceAndInOrderAcrossThreads) {
  constexpr int kLaunches = 2000;
  services::LinkHolder holder;
  std::vector<Strings> got;  // only appended under the holder's lock
  services::LinkHolder::Deliver deliver = [&](Strings urls) { got.push_back(std::move(urls)); };
  std::thread listener([&] {
    for (int i = 0; i < kLaunches; ++i) {
      holder.handed_off({"prog", "zentrova:" + std::to_string(i)}, deliver);
    }
  });
  holder.start(kOurs, {"prog"});
  holder.listened(deliver);
  listener.join();
  ASSERT_EQ(got.size(), std::size_t(kLaunches));
  for (int i = 0; i < kLaunches; ++i) {
    EXPECT_EQ(got[std::size_t(i)], Strings{"zentrova:" + std::to_string(i)});
  }
}

}  // namespace
}  // namespace zen
