// The building blocks of URL Pattern (web/urlpattern.h), exposed so that tests can check
// each one on its own. Nothing outside web/urlpattern.cpp and its tests should use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/result.h"
#include "web/urlpattern.h"

namespace zen::web::urlpattern_detail {

// The eight components in the standard's order, as members of an init and of a result.
inline constexpr std::array<std::optional<std::string> UrlPatternInit::*, 8> kInitComponents = {
    &UrlPatternInit::protocol, &UrlPatternInit::username, &UrlPatternInit::password,
    &UrlPatternInit::hostname, &UrlPatternInit::port,     &UrlPatternInit::pathname,
    &UrlPatternInit::search,   &UrlPatternInit::hash,
};
inline constexpr std::array<UrlPatternComponentResult UrlPatternResult::*, 8> kResultComponents = {
    &UrlPatternResult::protocol, &UrlPatternResult::username, &UrlPatternResult::password,
    &UrlPatternResult::hostname, &UrlPatternResult::port,     &UrlPatternResult::pathname,
    &UrlPatternResult::search,   &UrlPatternResult::hash,
};

// Replaces each invalid UTF-8 sequence with U+FFFD, as converting to a USVString does.
std::string to_scalar_value_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

// https://urlpattern.spec.whatwg.org/#tokens
enum class TokenType : std::uint8_t {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character,
};

// `index` is a byte offset into the tokenized input; `value` views that input.
struct Token {
  TokenType type = TokenType::invalid_character;
  std::size_t index = 0;
  std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#parts
enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options-header; '\0' stands for the empty string.
struct PatternOptions {
  char delimiter = '\0';
  char prefix = '\0';
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = Result<std::string> (*)(std::string_view);

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               EncodingCallback encoding_callback);

struct RegexpAndNames {
  std::string regexp;  // ECMAScript syntax, as the standard writes it
  std::vector<std::string> names;
};

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                         const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// An ECMAScript regular expression with the "v" flag (and "i" when ignore_case), rewritten in
// PCRE2's dialect so that PCRE2 matches what the ECMAScript engine would.
struct TranslatedRegexp {
  std::string pattern;
  // One entry per capturing group, in PCRE2's numbering: true for a named group "(?<n>...)".
  std::vector<bool> capture_is_named;
  // The pattern has callouts that need reject-empty-iteration semantics at match time.
  bool has_empty_iteration_checks = false;
};

Result<TranslatedRegexp> translate_regexp(std::string_view source, bool ignore_case);

// A compiled ECMAScript regular expression. Matching is const and thread-safe.
class Regexp {
 public:
  // `jit` asks for PCRE2's JIT compilation, which pays off for regexps that run often.
  static Result<Regexp> compile(std::string_view source, bool ignore_case, bool jit = true);

  // The values of the unnamed capturing groups (nullopt when a group did not take part), or
  // nullopt when the subject does not match.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view subject) const;
  bool test(std::string_view subject) const;

  Regexp(Regexp&&) noexcept;
  Regexp& operator=(Regexp&&) noexcept;
  ~Regexp();

 private:
  struct Code;
  Regexp() = default;
  std::unique_ptr<Code> code_;
  std::vector<std::uint32_t> unnamed_groups_;  // PCRE2 group numbers of the unnamed groups
};

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace zen::web::urlpattern_detail
