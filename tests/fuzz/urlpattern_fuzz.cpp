// Fuzz target for URL Pattern: constructor strings, init components and the ECMAScript
// regular expressions behind them.
//
// The properties: nothing crashes; test() on a parsed URL, test() on its string and exec()
// agree; and a pattern made from an init gives the same pattern strings when made again from
// them. Built with libFuzzer when fuzzing; ordinary builds link it with replay_main.cpp, a main()
// that runs the same check over corpus files, so the ordinary test run covers the corpus.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.h"
#include "web/urlpattern.h"
#include "web/urlpattern_internal.h"

namespace {

using zen::web::Url;
using zen::web::UrlPattern;
using zen::web::UrlPatternInit;
using zen::web::UrlPatternOptions;
using zen::web::urlpattern_detail::kInitComponents;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "urlpattern_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

constexpr std::array<const char*, 6> kUrls = {
    "https://zentrova.ai/chat?x=1#f",
    "https://user:pass@a.example.com:8080/a/b/c?q=1&r#frag",
    "http://[::1]/x",
    "data:text/plain,hello",
    "file:///C:/dir/file.txt",
    "sc://h/%F0%9F%98%80?%00#%20",
};

void check_matching(const UrlPattern& pattern) {
  for (const char* text : kUrls) {
    const auto url = Url::parse(text);
    if (!url) fail("a fixed URL does not parse", text);
    const auto tested = pattern.test(std::string_view(text));
    const auto executed = pattern.exec(std::string_view(text));
    if (!tested || !executed) fail("test() or exec() failed on a URL string", text);
    if (pattern.test(*url) != *tested) fail("test(Url) and test(string) disagree", text);
    if (executed->has_value() != *tested) fail("exec() and test() disagree", text);
  }
}

// Pattern strings are already canonical: building them again changes nothing.
void check_pattern_strings_are_stable(const UrlPattern& pattern, UrlPatternOptions options) {
  const std::array<std::string_view, 8> strings = {
      pattern.protocol(), pattern.username(), pattern.password(), pattern.hostname(),
      pattern.port(),     pattern.pathname(), pattern.search(),   pattern.hash(),
  };
  UrlPatternInit init;
  for (std::size_t i = 0; i < kInitComponents.size(); ++i) {
    init.*kInitComponents[i] = std::string(strings[i]);
  }
  // The init drops one trailing ":" from a protocol and one leading "?" or "#".
  *init.protocol += ':';
  init.search = "?" + *init.search;
  init.hash = "#" + *init.hash;
  auto again = UrlPattern::create(init, std::nullopt, options);
  if (!again) fail("pattern strings do not compile again", again.error().message);
  const std::array<std::string_view, 8> again_strings = {
      again->protocol(), again->username(), again->password(), again->hostname(),
      again->port(),     again->pathname(), again->search(),   again->hash(),
  };
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (strings[i] != again_strings[i])
      fail("a pattern string changes when built again", strings[i]);
  }
}

void check_regexp(std::string_view source, bool ignore_case) {
  auto regexp = zen::web::urlpattern_detail::Regexp::compile(source, ignore_case);
  if (!regexp) return;
  for (const char* subject : kUrls) {
    if (regexp->test(subject) != regexp->exec(subject).has_value()) {
      fail("Regexp test() and exec() disagree", source);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the component, ignoreCase and whether a base URL is given.
  const auto selector = static_cast<unsigned>(data[0]);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const UrlPatternOptions options{(selector & 0x80u) != 0};

  auto from_string = (selector & 0x40u) != 0
                         ? UrlPattern::create(input, "https://example.com/base/", options)
                         : UrlPattern::create(input, std::nullopt, options);
  if (from_string) check_matching(*from_string);

  UrlPatternInit init;
  init.*kInitComponents[selector % kInitComponents.size()] = std::string(input);
  if (auto from_init = UrlPattern::create(init, std::nullopt, options)) {
    check_matching(*from_init);
    check_pattern_strings_are_stable(*from_init, options);
  }

  if (auto app = UrlPattern::create_with_wildcard_defaults(input)) check_matching(*app);
  check_regexp(input, options.ignore_case);
  return 0;
}
