// URL Pattern unit tables: the tokenizer, pattern strings, the ECMAScript-to-PCRE2 regular
// expressions, constructor strings, the app's wildcard-default pattern and the API's edges.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "web/url.h"
#include "web/urlpattern.h"
#include "web/urlpattern_internal.h"

namespace {

namespace detail = zen::web::urlpattern_detail;
using zen::Result;
using zen::web::Url;
using zen::web::UrlPattern;
using zen::web::UrlPatternInit;
using zen::web::UrlPatternOptions;

// ---------------------------------------------------------------------------------------------
// Tokenizer

const char* type_name(detail::TokenType type) {
  switch (type) {
    case detail::TokenType::open:
      return "open";
    case detail::TokenType::close:
      return "close";
    case detail::TokenType::regexp:
      return "regexp";
    case detail::TokenType::name:
      return "name";
    case detail::TokenType::character:
      return "char";
    case detail::TokenType::escaped_character:
      return "escaped";
    case detail::TokenType::other_modifier:
      return "modifier";
    case detail::TokenType::asterisk:
      return "asterisk";
    case detail::TokenType::end:
      return "end";
    case detail::TokenType::invalid_character:
      return "invalid";
  }
  return "?";
}

// "type:value@index ..." or "error".
std::string tokens_of(std::string_view input, detail::TokenizePolicy policy) {
  auto tokens = detail::tokenize(input, policy);
  if (!tokens) return "error";
  std::string out;
  for (const auto& token : *tokens) {
    if (!out.empty()) out += ' ';
    out += std::string(type_name(token.type)) + ":" + std::string(token.value) + "@" +
           std::to_string(token.index);
  }
  return out;
}

struct TokenCase {
  std::string input;
  detail::TokenizePolicy policy;
  std::string expected;
};

TEST(UrlPatternTokenizer, Table) {
  using P = detail::TokenizePolicy;
  const std::vector<TokenCase> cases = {
      {"/:foo(bar)?", P::strict, "char:/@0 name:foo@1 regexp:bar@5 modifier:?@10 end:@11"},
      {"*+{}", P::strict, "asterisk:*@0 modifier:+@1 open:{@2 close:}@3 end:@4"},
      {"\\:x", P::strict, "escaped::@0 char:x@2 end:@3"},
      {"(\\))", P::strict, "regexp:\\)@0 end:@4"},
      {"(a(?:b)c)", P::strict, "regexp:a(?:b)c@0 end:@9"},
      // Byte offsets: "é" takes two bytes, so the name starts at 2.
      {"é:x", P::strict, "char:é@0 name:x@2 end:@4"},
      {":café", P::strict, "name:café@0 end:@6"},
      {":a\u200Cb", P::strict, "name:a\u200Cb@0 end:@6"},  // ZWNJ continues a name
      {":1", P::strict, "error"},                          // digits cannot start one
      {":", P::strict, "error"},
      {":", P::lenient, "invalid::@0 end:@1"},
      {"a\\", P::strict, "error"},
      {"a\\", P::lenient, "char:a@0 invalid:\\@1 end:@2"},
      {"(a(b))", P::strict, "error"},  // no capturing groups inside a regexp
      {"(a(b))", P::lenient, "invalid:(@0 char:a@1 regexp:b@2 char:)@5 end:@6"},
      {"(é)", P::strict, "error"},
      {"()", P::strict, "error"},
      {"(?x)", P::strict, "error"},
      {"(a", P::strict, "error"},
      {"(a\\", P::strict, "error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens_of(c.input, c.policy), c.expected) << c.input;
  }
}

// ---------------------------------------------------------------------------------------------
// Pattern strings, their parts and generated regular expressions

Result<std::string> keep(std::string_view s) {
  return std::string(s);
}

struct PatternCase {
  std::string input;
  detail::PatternOptions options;
  std::string pattern_string;  // "error" when parsing fails
  std::string regexp;
};

TEST(UrlPatternParts, GeneratedStringsAndRegexps) {
  const detail::PatternOptions path{'/', '/', false};
  const detail::PatternOptions host{'.', '\0', false};
  const detail::PatternOptions plain{};
  const std::vector<PatternCase> cases = {
      // The four shapes of a group: plain, optional, repeated, and with prefix and suffix.
      {"/:foo", path, "/:foo", "^(?:\\/([^\\/]+?))$"},
      {"/:foo?", path, "/:foo?", "^(?:\\/([^\\/]+?))?$"},
      {"/:foo+", path, "/:foo+", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$"},
      {"/:foo*", path, "/:foo*", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$"},
      {"{a:foo.b}*", path, "{a:foo.b}*", "^(?:a((?:[^\\/]+?)(?:\\.ba(?:[^\\/]+?))*)\\.b)?$"},
      {":foo+", plain, ":foo+", "^((?:[^]+?)+)$"},
      {"*", plain, "*", "^(.*)$"},
      {"{:sub.}?example.com", host, "{:sub.}?example.com", "^(?:([^\\.]+?)\\.)?example\\.com$"},
      // Equivalent spellings collapse into one part type.
      {"/([^\\/]+?)", path, "/([^\\/]+?)", "^(?:\\/([^\\/]+?))$"},
      {"/(.*)", path, "/*", "^(?:\\/(.*))$"},
      {"(foo)(.*)", plain, "(foo)(.*)", "^(foo)(.*)$"},
      // A following name character needs braces to stay out of the name.
      {":foo{bar}", plain, "{:foo}bar", "^([^]+?)bar$"},
      {"{:foo}\\bar", plain, "{:foo}bar", "^([^]+?)bar$"},
      {"{a}{b}", plain, "ab", "^ab$"},
      {"{a}?", plain, "{a}?", "^(?:a)?$"},
      {"\\*.\\+", plain, "\\*.\\+", "^\\*\\.\\+$"},
      {"\\*.+", plain, "error", ""},  // a modifier with nothing to modify
      {":a:a", plain, "error", ""},
      {"{:a}{:a}", plain, "error", ""},
      {"{", plain, "error", ""},
      {"{a", plain, "error", ""},
      {"a}", plain, "error", ""},
      {"{{a}}", plain, "error", ""},
      {"(a)(", plain, "error", ""},
  };
  for (const auto& c : cases) {
    auto parts = detail::parse_pattern_string(c.input, c.options, keep);
    if (c.pattern_string == "error") {
      EXPECT_FALSE(parts.ok()) << c.input;
      continue;
    }
    ASSERT_TRUE(parts.ok()) << c.input << ": " << parts.error().message;
    EXPECT_EQ(detail::generate_pattern_string(*parts, c.options), c.pattern_string) << c.input;
    EXPECT_EQ(detail::generate_regexp_and_names(*parts, c.options).regexp, c.regexp) << c.input;
  }
}

// ---------------------------------------------------------------------------------------------
// ECMAScript ("v" flag) regular expressions on PCRE2

std::string describe(const std::optional<std::vector<std::optional<std::string>>>& groups) {
  if (!groups) return "no match";
  std::string out = "match";
  for (const auto& g : *groups)
    out += g ? " " + *g : " undefined";
  return out;
}

struct RegexpCase {
  std::string source;
  bool ignore_case;
  std::string subject;
  std::string expected;  // "match" and the unnamed groups, "no match", or "error"
};

void check_regexps(const std::vector<RegexpCase>& cases) {
  for (const auto& c : cases) {
    auto regexp = detail::Regexp::compile(c.source, c.ignore_case);
    const std::string label =
        "/" + c.source + "/v" + (c.ignore_case ? "i" : "") + " on \"" + c.subject + "\"";
    if (c.expected == "error") {
      EXPECT_FALSE(regexp.ok()) << label;
      continue;
    }
    ASSERT_TRUE(regexp.ok()) << label << ": " << regexp.error().message;
    const auto groups = regexp->exec(c.subject);
    EXPECT_EQ(describe(groups), c.expected) << label;
    EXPECT_EQ(regexp->test(c.subject), groups.has_value()) << label;
  }
}

// Where PCRE2's own meaning differs from ECMAScript's, the translation must give ECMAScript's.
TEST(UrlPatternRegexp, EscapesAndClassesMeanWhatEcmaScriptSays) {
  check_regexps({
      {"^\\d+$", false, "0123456789", "match"},
      {"^\\d$", false, "\u0661", "no match"},  // ARABIC-INDIC DIGIT ONE
      {"^\\w$", false, "é", "no match"},
      {"^\\w$", true, "\u017F", "match"},  // LATIN SMALL LETTER LONG S folds to "s"
      {"^\\w$", true, "\u212A", "match"},  // KELVIN SIGN folds to "k"
      {"^\\W$", true, "\u017F", "no match"},
      {"^\\s$", false, "\u00A0", "match"},
      {"^\\s$", false, "\uFEFF", "match"},
      {"^\\s$", false, "\x0B", "match"},
      {"^\\s$", false, "\u0085", "no match"},  // NEXT LINE is no ECMAScript white space
      {"^\\S$", false, "\u3000", "no match"},
      {"^.$", false, "\u2028", "no match"},
      {"^.$", false, "\r", "no match"},
      {"^.$", false, "\u0085", "match"},
      {"^.$", false, "😀", "match"},
      {"^a$", false, "a\n", "no match"},  // "$" is the end only
      {"\\bfoo", false, "\u017Ffoo", "match"},
      {"\\bfoo", true, "\u017Ffoo", "no match"},
      {"^k$", true, "\u212A", "match"},
      {"^[^k]$", true, "\u212A", "no match"},
      {"^[^k]$", true, "K", "no match"},
      {"^[a-z]+$", true, "ABC", "match"},
      {"^\\p{Lu}$", false, "Ä", "match"},
      {"^\\p{Script=Greek}+$", false, "αβγ", "match"},
      {"^\\p{sc=Grek}$", false, "a", "no match"},
      {"^\\P{L}$", false, "1", "match"},
      {"^\\p{RGI_Emoji}$", false, "👍🏽", "match"},
      {"^[\\p{L}--[a-z]]$", false, "a", "no match"},
      {"^[\\p{L}--[a-z]]$", false, "B", "match"},
      {"^[\\w&&\\d]$", false, "5", "match"},
      {"^[\\w&&\\d]$", false, "a", "no match"},
      {"^[[a-z]--[aeiou]]+$", false, "xyz", "match"},
      {"^[[a-z]--[aeiou]]+$", false, "xoz", "no match"},
      {"^[\\q{abc|d}x]$", false, "abc", "match"},
      {"^[\\q{abc|d}x]$", false, "d", "match"},
      {"^[\\q{abc|d}x]$", false, "ab", "no match"},
      {"^[\\-\\&]+$", false, "-&", "match"},
      {"^\\u{1F600}$", false, "😀", "match"},
      {"^\\uD83D\\uDE00$", false, "😀", "match"},
      {"^\\x41\\cJ\\0$", false, std::string("A\n\0", 3), "match"},
      {"^[^]$", false, "\n", "match"},
      {"^[]$", false, "a", "no match"},
  });
}

TEST(UrlPatternRegexp, GroupsAndReferencesBehaveAsInEcmaScript) {
  check_regexps({
      {"^(?:(a)|b)\\1$", false, "b", "match undefined"},  // an unset group matches ""
      {"^(?<x>a)(b)\\k<x>$", false, "aba", "match b"},    // named groups are not reported
      {"^(a*)?$", false, "", "match undefined"},          // an empty optional iteration fails
      {"^(a*)?$", false, "aa", "match aa"},
      {"^(.*)(.*)?$", false, "foobar", "match foobar undefined"},
      {"^(?:x(a*))?y$", false, "xy", "match "},
      {"^(a|ab)(c|bcd)(d*)$", false, "abcd", "match a bcd "},
      {"a(?=b)", false, "ab", "match"},
      {"(?<=a)b", false, "ab", "match"},
      {"(?<!a)b", false, "ab", "no match"},
  });
}

TEST(UrlPatternRegexp, RejectsWhatEcmaScriptRejects) {
  std::vector<RegexpCase> cases;
  for (const char* source : {
           "\\m",
           "(?R)",
           "\\H",
           "a{",
           "a{2,1}",
           "]",
           "}",
           "a**",
           "(?=a)*",
           "^*",
           "\\b+",
           "\\k<b>(?<a>x)",
           "(a)\\2",
           "(?<a>x)(?<a>y)",
           "\\p{letter}",
           "\\p{Script=Foo}",
           "\\p{Foo=Latin}",
           "\\P{RGI_Emoji}",
           "[^\\q{ab}]",
           "[a&&&b]",
           "[a--b&&c]",
           "[a-]",
           "[(]",
           "[a-\\d]",
           "[z-a]",
           "\\u{110000}",
           "\\00",
           "\\c1",
           "(?i:a)",
           "(?<1a>x)",
           "(",
           ")",
           "[a",
           "\\",
           "\\x4",
       }) {
    cases.push_back({source, false, "", "error"});
  }
  check_regexps(cases);
}

// Limits of PCRE2 10.42 that no rewriting bridges; pinned so that a PCRE2 upgrade shows up.
TEST(UrlPatternRegexp, KnownEngineLimits) {
  check_regexps({
      {"(?<=a+)b", false, "ab", "error"},  // lookbehind must have a bounded length
      {"a{65536}", false, "", "error"},    // repetition counts stop at 65535
  });
}

// ---------------------------------------------------------------------------------------------
// Constructor strings: which components they give, and which they leave absent

std::string describe(const UrlPatternInit& init) {
  std::string out;
  auto add = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    if (!out.empty()) out += ' ';
    out += std::string(name) + "=" + *value;
  };
  add("protocol", init.protocol);
  add("username", init.username);
  add("password", init.password);
  add("hostname", init.hostname);
  add("port", init.port);
  add("pathname", init.pathname);
  add("search", init.search);
  add("hash", init.hash);
  return out;
}

TEST(UrlPatternConstructorString, Components) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com", "protocol=https hostname=example.com port="},
      {"https://example.com/", "protocol=https hostname=example.com port= pathname=/"},
      {"https://example.com?q", "protocol=https hostname=example.com port= pathname=/ search=q"},
      {"https://example.com#h",
       "protocol=https hostname=example.com port= pathname=/ search= hash=h"},
      {"https://user\\:pw@example.com:8080/a?b#c",
       "protocol=https username=user password=pw hostname=example.com port=8080 pathname=/a "
       "search=b hash=c"},
      // ":pw" and ":text" are named groups, not separators.
      {"https://user:pw@example.com", "protocol=https username=user:pw hostname=example.com port="},
      {"data:text/plain", "pathname=data:text/plain"},
      {"https://[::1]:8080/", "protocol=https hostname=[::1] port=8080 pathname=/"},
      {"https://example.com:*", "protocol=https hostname=example.com port=*"},
      {"data\\:text/plain,hi", "protocol=data hostname= port= pathname=text/plain,hi"},
      {"foo://x/y", "protocol=foo hostname=x port= pathname=/y"},
      {"http{s}?://example.com", "protocol=http{s}? hostname=example.com port="},
      {"https://{sub.}?example.com", "protocol=https hostname={sub.}?example.com port="},
      {"https://example.com/:id?", "protocol=https hostname=example.com port= pathname=/:id?"},
      {"/path?q#h", "pathname=/path search=q hash=h"},
      {"?q", "search=q"},
      {"#h", "hash=h"},
      {"", "pathname="},
  };
  for (const auto& [input, expected] : cases) {
    auto init = detail::parse_constructor_string(input);
    ASSERT_TRUE(init.ok()) << input << ": " << init.error().message;
    EXPECT_EQ(describe(*init), expected) << input;
  }
  // The protocol is compiled on the way, so a bad one fails the parse.
  EXPECT_FALSE(detail::parse_constructor_string("(café)://foo").ok());
}

// ---------------------------------------------------------------------------------------------
// The app's pattern: wildcard defaults for pathname, search and hash

struct AppCase {
  std::string url;
  bool matches;
};

void check_app_pattern(const std::string& constructor_string, const std::vector<AppCase>& cases) {
  auto pattern = UrlPattern::create_with_wildcard_defaults(constructor_string);
  ASSERT_TRUE(pattern.ok()) << constructor_string << ": " << pattern.error().message;
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    // The parsed-URL fast path, the string path and exec() must agree.
    EXPECT_EQ(pattern->test(*url), c.matches) << constructor_string << " vs " << c.url;
    auto tested = pattern->test(std::string_view(c.url));
    ASSERT_TRUE(tested.ok());
    EXPECT_EQ(*tested, c.matches) << constructor_string << " vs " << c.url << " (string)";
    auto executed = pattern->exec(std::string_view(c.url));
    ASSERT_TRUE(executed.ok());
    EXPECT_EQ(executed->has_value(), c.matches) << constructor_string << " vs " << c.url;
  }
}

TEST(UrlPatternAppDefaults, ProductionOriginMatchesItsPagesOnly) {
  check_app_pattern("https://zentrova.ai",
                    {
                        {"https://zentrova.ai/chat?x=1#f", true},
                        {"https://zentrova.ai:443/", true},
                        {"https://zentrova.ai", true},
                        {"https://ZENTROVA.ai/Chat", true},
                        {"https://zentrova.ai/?", true},
                        {"https://user:pw@zentrova.ai/", true},  // credentials are wildcards
                        {"http://zentrova.ai/", false},
                        {"https://zentrova.ai:8443/", false},
                        {"https://a.zentrova.ai/", false},
                        {"https://zentrova.ai.evil.com/", false},
                        {"wss://zentrova.ai/", false},
                        {"https://zentrova.ai@evil.com/", false},
                        {"https://evil.com/?zentrova.ai", false},
                        {"https://evil.com/#https://zentrova.ai", false},
                    });
}

TEST(UrlPatternAppDefaults, PatternStrings) {
  struct Case {
    std::string input;
    std::string expected;  // protocol username password hostname port pathname search hash
  };
  const std::vector<Case> cases = {
      {"https://zentrova.ai", "https * * zentrova.ai '' * * *"},
      {"https://zentrova.ai/", "https * * zentrova.ai '' * * *"},
      {"https://zentrova.ai/?#", "https * * zentrova.ai '' * * *"},
      {"https://zentrova.ai/app", "https * * zentrova.ai '' /app * *"},
      {"https://zentrova.ai:8443", "https * * zentrova.ai 8443 * * *"},
      {"https://zentrova.ai:443", "https * * zentrova.ai '' * * *"},
      {"https://zentrova.ai/?q#", "https * * zentrova.ai '' * q *"},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create_with_wildcard_defaults(c.input);
    ASSERT_TRUE(pattern.ok()) << c.input << ": " << pattern.error().message;
    std::string got;
    for (std::string_view s :
         {pattern->protocol(), pattern->username(), pattern->password(), pattern->hostname(),
          pattern->port(), pattern->pathname(), pattern->search(), pattern->hash()}) {
      if (!got.empty()) got += ' ';
      got += s.empty() ? "''" : std::string(s);
    }
    EXPECT_EQ(got, c.expected) << c.input;
  }
  check_app_pattern("https://zentrova.ai/app", {{"https://zentrova.ai/app?x#y", true},
                                                {"https://zentrova.ai/app/", false},
                                                {"https://zentrova.ai/", false}});
  check_app_pattern("https://zentrova.ai:8443",
                    {{"https://zentrova.ai:8443/x", true}, {"https://zentrova.ai/x", false}});
  EXPECT_FALSE(UrlPattern::create_with_wildcard_defaults("/relative").ok());
  EXPECT_FALSE(UrlPattern::create_with_wildcard_defaults("").ok());
  EXPECT_FALSE(UrlPattern::create_with_wildcard_defaults("https://zentrova.ai/(").ok());
}

// ---------------------------------------------------------------------------------------------
// The API's edges

UrlPatternInit init_with(std::optional<std::string> UrlPatternInit::*member, std::string value) {
  UrlPatternInit init;
  init.*member = std::move(value);
  return init;
}

UrlPatternInit pathname_init(std::string pathname) {
  return init_with(&UrlPatternInit::pathname, std::move(pathname));
}

TEST(UrlPatternApi, ErrorsAreValues) {
  UrlPatternInit with_base = pathname_init("/a");
  EXPECT_FALSE(UrlPattern::create(with_base, "https://example.com").ok());
  EXPECT_FALSE(UrlPattern::create("/relative").ok());
  auto relative = UrlPattern::create("/relative/*", "https://example.com/base");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->hostname(), "example.com");
  EXPECT_EQ(relative->pathname(), "/relative/*");
  EXPECT_FALSE(UrlPattern::create(pathname_init("/(\\m)")).ok());
  EXPECT_FALSE(UrlPattern::create(init_with(&UrlPatternInit::base_url, "not a url")).ok());

  auto pattern = UrlPattern::create(pathname_init("/a"));
  ASSERT_TRUE(pattern.ok());
  EXPECT_FALSE(pattern->test(pathname_init("/a"), "https://example.com").ok());
  EXPECT_FALSE(pattern->exec(pathname_init("/a"), "https://example.com").ok());
  // Inputs that do not parse are no match, not an error.
  auto bad_input = pattern->test(std::string_view("https://exa mple.com/a"));
  ASSERT_TRUE(bad_input.ok());
  EXPECT_FALSE(*bad_input);
  auto bad_base = pattern->test(std::string_view("/a"), "relative");
  ASSERT_TRUE(bad_base.ok());
  EXPECT_FALSE(*bad_base);
}

TEST(UrlPatternApi, GroupsNamedNumberedAndUnmatched) {
  auto pattern = UrlPattern::create(pathname_init("/:a/:b?/(\\d+)?"));
  ASSERT_TRUE(pattern.ok());
  auto result = pattern->exec(pathname_init("/x"));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  const auto& groups = (*result)->pathname.groups;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups.at("a"), "x");
  EXPECT_EQ(groups.at("b"), std::nullopt);
  EXPECT_EQ(groups.at("0"), std::nullopt);
  EXPECT_EQ((*result)->hostname.groups.at("0"), "");  // the default wildcard captures ""
}

TEST(UrlPatternApi, HasRegexpGroups) {
  const std::vector<std::pair<UrlPatternInit, bool>> cases = {
      {pathname_init("/:id"), false},
      {pathname_init("/*"), false},
      {pathname_init("/(.*)"), false},        // the full wildcard spelled as a regexp
      {pathname_init("/([^\\/]+?)"), false},  // the segment wildcard spelled as a regexp
      {pathname_init("/(\\d+)"), true},
      {pathname_init("/:id(\\d+)"), true},
      {init_with(&UrlPatternInit::hostname, "(a|b).com"), true},
  };
  for (const auto& [init, expected] : cases) {
    const std::string label = init.pathname.value_or("") + init.hostname.value_or("");
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.ok()) << label;
    EXPECT_EQ(pattern->has_regexp_groups(), expected) << label;
  }
}

TEST(UrlPatternApi, IgnoreCaseCoversPathSearchAndHash) {
  UrlPatternInit init = pathname_init("/FOO/:id");
  init.search = "Q=1";
  init.hash = "Top";
  auto sensitive = UrlPattern::create(init);
  auto insensitive = UrlPattern::create(init, std::nullopt, UrlPatternOptions{true});
  ASSERT_TRUE(sensitive.ok());
  ASSERT_TRUE(insensitive.ok());
  const std::string_view url = "https://example.com/foo/1?q=1#TOP";
  EXPECT_FALSE(*sensitive->test(url));
  EXPECT_TRUE(*insensitive->test(url));
  EXPECT_TRUE(insensitive->test(*Url::parse(url)));
  auto result = insensitive->exec(url);
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_EQ((*result)->pathname.groups.at("id"), "1");
}

TEST(UrlPatternApi, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  auto pattern = UrlPattern::create(pathname_init("/\xFF:a"));
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern->pathname(), "/%EF%BF%BD:a");
  auto tested = pattern->test(pathname_init("/\xFFx"));
  ASSERT_TRUE(tested.ok());
  EXPECT_TRUE(*tested);
  EXPECT_FALSE(UrlPattern::create(pathname_init("/:\xFF")).ok());  // not a name character
}

// The data file's lone-surrogate cases as a JavaScript caller's strings arrive after the
// USVString conversion: each lone surrogate is U+FFFD.
TEST(UrlPatternApi, LoneSurrogateCasesAsReplacementCharacters) {
  EXPECT_FALSE(UrlPattern::create("http://\uFFFD \uFFFD").ok());
  EXPECT_FALSE(UrlPattern::create(init_with(&UrlPatternInit::hostname, "\uFFFD \uFFFD")).ok());
  EXPECT_FALSE(UrlPattern::create(pathname_init(":\uFFFD \uFFFD")).ok());
  auto pattern = UrlPattern::create(pathname_init("\uFFFD \uFFFD"));
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern->pathname(), "%EF%BF%BD%20%EF%BF%BD");
  auto tested = pattern->test(UrlPatternInit{});
  ASSERT_TRUE(tested.ok());
  EXPECT_FALSE(*tested);
}

TEST(UrlPatternApi, ConcurrentMatchingOfOnePattern) {
  auto pattern = UrlPattern::create("https://*.example.com/:user/(\\d+){/*}?");
  ASSERT_TRUE(pattern.ok());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string id = std::to_string(t * 1000 + i);
        auto result = pattern->exec(std::string_view("https://a.example.com/u/" + id + "/x"));
        if (!result.ok() || !result->has_value() || (*result)->pathname.groups.at("0") != id) {
          ++wrong;
        }
        if (*pattern->test(std::string_view("https://a.example.com/u/x" + id))) ++wrong;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
