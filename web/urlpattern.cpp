// WHATWG URL Pattern (https://urlpattern.spec.whatwg.org/).
//
// Strings are UTF-8 throughout; token indices are byte offsets, which select the same
// substrings as the standard's code point positions. The standard matches with ECMAScript
// regular expressions ("v" flag); this file rewrites them for PCRE2 (see translate_regexp).
#include "web/urlpattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "web/percent_encode.h"
#include "web/url.h"
#include "web/url_record.h"
#include "web/urlpattern_internal.h"

namespace zen::web::urlpattern_detail {
namespace {

// ---------------------------------------------------------------------------------------------
// Code points

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes: the sequence, or the maximal subpart of an ill-formed one
  bool valid = false;
};

Utf8Step read_utf8(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t trailing = 0;
  char32_t code_point = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < trailing; ++k) {
    if (i + length >= s.size()) return {kReplacementCharacter, length, false};
    const auto byte = static_cast<unsigned char>(s[i + length]);
    if (byte < lower || byte > upper) return {kReplacementCharacter, length, false};
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3Fu);
    ++length;
  }
  return {code_point, length, true};
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}
bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

char32_t first_code_point(std::string_view s) {
  return s.empty() ? 0 : read_utf8(s, 0).code_point;
}

Error type_error(std::string message) {
  return Error{std::move(message)};
}

}  // namespace

std::string to_scalar_value_string(std::string_view input) {
  return detail::utf8_decode_without_bom(input);
}

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
// ECMAScript's IdentifierStart and IdentifierPart sets.
bool is_valid_name_code_point(char32_t code_point, bool first) {
  const auto c = static_cast<UChar32>(code_point);
  if (first) return c == '$' || c == '_' || u_hasBinaryProperty(c, UCHAR_ID_START);
  return c == '$' || c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

// ---------------------------------------------------------------------------------------------
// Tokenizing

namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // https://urlpattern.spec.whatwg.org/#tokenize
  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      bool ok = true;
      switch (code_point_) {
        case '*':
          add_token_with_default_position_and_length(TokenType::asterisk);
          break;
        case '+':
        case '?':
          add_token_with_default_position_and_length(TokenType::other_modifier);
          break;
        case '\\':
          ok = tokenize_escape();
          break;
        case '{':
          add_token_with_default_position_and_length(TokenType::open);
          break;
        case '}':
          add_token_with_default_position_and_length(TokenType::close);
          break;
        case ':':
          ok = tokenize_name();
          break;
        case '(':
          ok = tokenize_regexp();
          break;
        default:
          add_token_with_default_position_and_length(TokenType::character);
          break;
      }
      if (!ok) return type_error(error_);
    }
    add_token_with_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    const Utf8Step step = read_utf8(input_, next_index_);
    code_point_ = step.code_point;
    next_index_ += step.length;
  }

  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // Returns false where the strict policy throws.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                const char* message) {
    if (policy_ == TokenizePolicy::strict) {
      error_ = message;
      return false;
    }
    add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
    return true;
  }

  bool tokenize_escape() {
    if (next_index_ == input_.size()) {
      return process_tokenizing_error(next_index_, index_, "pattern ends with a lone backslash");
    }
    const std::size_t escaped_index = next_index_;
    get_next_code_point();
    add_token_with_default_length(TokenType::escaped_character, next_index_, escaped_index);
    return true;
  }

  bool tokenize_name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) {
      return process_tokenizing_error(name_start, index_, "missing group name after ':'");
    }
    add_token_with_default_length(TokenType::name, name_position, name_start);
    return true;
  }

  bool tokenize_regexp() {
    std::size_t depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    const char* error = nullptr;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        error = "regular expression group contains a non-ASCII code point";
        break;
      }
      if (regexp_position == regexp_start && code_point_ == '?') {
        error = "regular expression group starts with '?'";
        break;
      }
      if (code_point_ == '\\') {
        if (regexp_position + 1 == input_.size()) {
          error = "regular expression group ends with a lone backslash";
          break;
        }
        get_next_code_point();
        if (code_point_ > 0x7F) {
          error = "regular expression group contains a non-ASCII code point";
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position + 1 == input_.size()) {
          error = "unbalanced regular expression group";
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != '?') {
          error = "capturing group inside a regular expression group";
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (error != nullptr) return process_tokenizing_error(regexp_start, index_, error);
    if (depth != 0) {
      return process_tokenizing_error(regexp_start, index_, "unbalanced regular expression group");
    }
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      return process_tokenizing_error(regexp_start, index_, "empty regular expression group");
    }
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::string error_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------------------------
// Parsing pattern strings

namespace {

const std::string kFullWildcardRegexpValue = ".*";

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  std::string result = "[^";
  if (options.delimiter != '\0') result += escape_regexp_string(std::string(1, options.delimiter));
  result += "]+?";
  return result;
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  PatternParser(const PatternOptions& options, EncodingCallback encoding_callback)
      : options_(options),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
  Result<std::vector<Part>> run(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) return tokens.error();
    tokens_ = std::move(tokens).value();
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume_token(TokenType::character);
      const Token* name_token = try_consume_token(TokenType::name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix = char_token != nullptr ? std::string(char_token->value) : "";
        if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options_.prefix)) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto r = maybe_add_part_from_the_pending_fixed_value(); !r) return r.error();
        const Token* modifier_token = try_consume_modifier_token();
        auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
        if (!r) return r.error();
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_consume_token(TokenType::escaped_character);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume_token(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        name_token = try_consume_token(TokenType::name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
        std::string suffix = consume_text();
        if (try_consume_token(TokenType::close) == nullptr) {
          return type_error("missing '}' to close a group");
        }
        const Token* modifier_token = try_consume_modifier_token();
        auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
        if (!r) return r.error();
        continue;
      }
      if (auto r = maybe_add_part_from_the_pending_fixed_value(); !r) return r.error();
      if (try_consume_token(TokenType::end) == nullptr) {
        return type_error("unexpected '" + std::string(tokens_[index_].value) + "' in pattern");
      }
    }
    return std::move(parts_);
  }

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume_token(TokenType type) {
    const Token& next_token = tokens_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier_token() {
    if (const Token* token = try_consume_token(TokenType::other_modifier)) return token;
    return try_consume_token(TokenType::asterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_consume_token(TokenType::regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume_token(TokenType::asterisk);
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume_token(TokenType::character);
      if (token == nullptr) token = try_consume_token(TokenType::escaped_character);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  Result<void> maybe_add_part_from_the_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return encoded_value.error();
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::fixed_text, std::move(encoded_value).value(),
                          PartModifier::none, "", "", ""});
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#add-a-part
  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* regexp_or_wildcard_token, const std::string& suffix,
                        const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = PartModifier::optional;
      if (modifier_token->value == "*") modifier = PartModifier::zero_or_more;
      if (modifier_token->value == "+") modifier = PartModifier::one_or_more;
    }
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::none) {
      // A "{text}" group without modifier joins the surrounding fixed text.
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto r = maybe_add_part_from_the_pending_fixed_value(); !r) return r;
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      if (prefix.empty()) return {};
      auto encoded_value = encoding_callback_(prefix);
      if (!encoded_value) return encoded_value.error();
      parts_.push_back(
          Part{PartType::fixed_text, std::move(encoded_value).value(), modifier, "", "", ""});
      return {};
    }

    // Convert the token to a regexp first, so that "(.*)" is the same part as "*".
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }

    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
    if (!names_.insert(name).second) return type_error("duplicate group name '" + name + "'");

    auto encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return encoded_prefix.error();
    auto encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return encoded_suffix.error();
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(encoded_prefix).value(), std::move(encoded_suffix).value()});
    return {};
  }

  const PatternOptions& options_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::set<std::string> names_;  // of parts_
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               EncodingCallback encoding_callback) {
  return PatternParser(options, encoding_callback).run(input);
}

// ---------------------------------------------------------------------------------------------
// Part lists to regular expressions and pattern strings

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                         const PatternOptions& options) {
  RegexpAndNames out;
  std::string& result = out.regexp;
  result = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_to_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    const bool repeats =
        part.modifier == PartModifier::zero_or_more || part.modifier == PartModifier::one_or_more;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeats) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeats) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // The prefix and suffix separate repetitions but do not surround the whole group.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return out;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous_part = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next_part = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    const bool prefix_is_the_prefix_code_point =
        part.prefix.size() == 1 && part.prefix[0] == options.prefix;
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_the_prefix_code_point);
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next_part != nullptr && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      // A following name character would otherwise read as part of this group's name.
      if (next_part->type == PartType::fixed_text) {
        needs_grouping = !next_part->value.empty() &&
                         is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit(next_part->name[0]);
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::fixed_text && options.prefix != '\0' &&
        !previous_part->value.empty() && previous_part->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + generate_segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      if (!custom_name &&
          (previous_part == nullptr || previous_part->type == PartType::fixed_text ||
           previous_part->modifier != PartModifier::none || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + kFullWildcardRegexpValue + ")";
      }
    }
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// ECMAScript regular expressions ("v" flag) in PCRE2's dialect
//
// PCRE2 differs from ECMAScript in ways that matter here: "\d", "\w", "\s" and "\b" have other
// sets, "$" also matches before a final newline, "." excludes other line terminators, and PCRE2
// has no class set operations ("--", "&&", "\q{}"), yet accepts much that ECMAScript rejects.
// So the source is parsed with ECMAScript's grammar and re-emitted: every class becomes an
// explicit list of code point ranges (computed with ICU sets, closed over case when ignoring
// case), "$" becomes "\z", named groups become plain groups, and back references become
// numbered ones.

namespace {

struct USetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using CodePointSet = std::unique_ptr<USet, USetCloser>;

CodePointSet make_set(char32_t first = 1, char32_t last = 0) {
  // uset_open with first > last gives the empty set.
  return CodePointSet(uset_open(static_cast<UChar32>(first), static_cast<UChar32>(last)));
}

void add_range(USet* set, char32_t first, char32_t last) {
  uset_addRange(set, static_cast<UChar32>(first), static_cast<UChar32>(last));
}

// A class of the "v" flag: code points, plus strings of any length but one.
struct ClassValue {
  CodePointSet code_points = make_set();
  std::set<std::u32string> strings;
};

void add_string(ClassValue& value, std::u32string s) {
  if (s.size() == 1) {
    uset_add(value.code_points.get(), static_cast<UChar32>(s[0]));
  } else {
    value.strings.insert(std::move(s));
  }
}

// Moves ICU's strings (properties of strings) into the value's own string list.
void take_icu_strings(ClassValue& value) {
  USet* set = value.code_points.get();
  const int32_t count = uset_getItemCount(set);
  std::array<UChar, 256> buffer{};
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(set, i, &start, &end, buffer.data(),
                                        static_cast<int32_t>(buffer.size()), &status);
    if (length <= 0 || U_FAILURE(status)) continue;  // a range, or a string too long to hold
    std::u32string s;
    for (int32_t k = 0; k < length;) {
      UChar32 c = 0;
      U16_NEXT(buffer.data(), k, length, c);
      s += static_cast<char32_t>(c);
    }
    value.strings.insert(std::move(s));
  }
  uset_removeAllStrings(set);
}

// https://tc39.es/ecma262/#sec-compiletocharset: \d, \s, \w.
void add_digits(USet* set) {
  add_range(set, '0', '9');
}

void add_word_characters(USet* set) {
  add_range(set, '0', '9');
  add_range(set, 'A', 'Z');
  add_range(set, 'a', 'z');
  uset_add(set, '_');
}

void add_white_space(USet* set) {
  // WhiteSpace and LineTerminator (Unicode 15's Space_Separator).
  add_range(set, 0x09, 0x0D);
  for (const char32_t c : {0x20, 0xA0, 0x1680, 0x202F, 0x205F, 0x3000, 0xFEFF}) {
    uset_add(set, static_cast<UChar32>(c));
  }
  add_range(set, 0x2000, 0x200A);
  add_range(set, 0x2028, 0x2029);
}

// https://tc39.es/ecma262/#table-binary-unicode-properties
constexpr std::array kBinaryProperties = {
    UCHAR_ASCII_HEX_DIGIT,
    UCHAR_ALPHABETIC,
    UCHAR_BIDI_CONTROL,
    UCHAR_BIDI_MIRRORED,
    UCHAR_CASE_IGNORABLE,
    UCHAR_CASED,
    UCHAR_CHANGES_WHEN_CASEFOLDED,
    UCHAR_CHANGES_WHEN_CASEMAPPED,
    UCHAR_CHANGES_WHEN_LOWERCASED,
    UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED,
    UCHAR_CHANGES_WHEN_TITLECASED,
    UCHAR_CHANGES_WHEN_UPPERCASED,
    UCHAR_DASH,
    UCHAR_DEFAULT_IGNORABLE_CODE_POINT,
    UCHAR_DEPRECATED,
    UCHAR_DIACRITIC,
    UCHAR_EMOJI,
    UCHAR_EMOJI_COMPONENT,
    UCHAR_EMOJI_MODIFIER,
    UCHAR_EMOJI_MODIFIER_BASE,
    UCHAR_EMOJI_PRESENTATION,
    UCHAR_EXTENDED_PICTOGRAPHIC,
    UCHAR_EXTENDER,
    UCHAR_GRAPHEME_BASE,
    UCHAR_GRAPHEME_EXTEND,
    UCHAR_HEX_DIGIT,
    UCHAR_IDS_BINARY_OPERATOR,
    UCHAR_IDS_TRINARY_OPERATOR,
    UCHAR_ID_CONTINUE,
    UCHAR_ID_START,
    UCHAR_IDEOGRAPHIC,
    UCHAR_JOIN_CONTROL,
    UCHAR_LOGICAL_ORDER_EXCEPTION,
    UCHAR_LOWERCASE,
    UCHAR_MATH,
    UCHAR_NONCHARACTER_CODE_POINT,
    UCHAR_PATTERN_SYNTAX,
    UCHAR_PATTERN_WHITE_SPACE,
    UCHAR_QUOTATION_MARK,
    UCHAR_RADICAL,
    UCHAR_REGIONAL_INDICATOR,
    UCHAR_S_TERM,
    UCHAR_SOFT_DOTTED,
    UCHAR_TERMINAL_PUNCTUATION,
    UCHAR_UNIFIED_IDEOGRAPH,
    UCHAR_UPPERCASE,
    UCHAR_VARIATION_SELECTOR,
    UCHAR_WHITE_SPACE,
    UCHAR_XID_CONTINUE,
    UCHAR_XID_START,
};

// https://tc39.es/ecma262/#table-binary-unicode-properties-of-strings
constexpr std::array kPropertiesOfStrings = {
    UCHAR_BASIC_EMOJI,
    UCHAR_EMOJI_KEYCAP_SEQUENCE,
    UCHAR_RGI_EMOJI_MODIFIER_SEQUENCE,
    UCHAR_RGI_EMOJI_FLAG_SEQUENCE,
    UCHAR_RGI_EMOJI_TAG_SEQUENCE,
    UCHAR_RGI_EMOJI_ZWJ_SEQUENCE,
    UCHAR_RGI_EMOJI,
};

// ECMAScript takes property names exactly as Unicode spells them; ICU's lookup is looser.
bool is_exact_property_name(UProperty property, const std::string& name) {
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias = u_getPropertyName(property, static_cast<UPropertyNameChoice>(choice));
    if (alias != nullptr && name == alias) return true;
  }
  return false;
}

bool is_exact_value_name(UProperty property, int32_t value, const std::string& name) {
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias =
        u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
    if (alias != nullptr && name == alias) return true;
  }
  return false;
}

// The value of `name` for `property`, or nullopt when ECMAScript would not accept it.
std::optional<int32_t> exact_property_value(UProperty property, const std::string& name) {
  const int32_t value = u_getPropertyValueEnum(property, name.c_str());
  if (value == UCHAR_INVALID_CODE || !is_exact_value_name(property, value, name)) {
    return std::nullopt;
  }
  return value;
}

bool apply_int_property(ClassValue& out, UProperty property, int32_t value) {
  UErrorCode status = U_ZERO_ERROR;
  uset_applyIntPropertyValue(out.code_points.get(), property, value, &status);
  return U_SUCCESS(status);
}

// https://tc39.es/ecma262/#sec-runtime-semantics-unicodematchproperty-p
// Fills `out` for "\p{name}" or "\p{name=value}"; false for an unknown property.
bool unicode_property_set(const std::string& name, const std::optional<std::string>& value,
                          ClassValue& out) {
  if (value) {
    if (name == "General_Category" || name == "gc") {
      auto mask = exact_property_value(UCHAR_GENERAL_CATEGORY_MASK, *value);
      return mask && apply_int_property(out, UCHAR_GENERAL_CATEGORY_MASK, *mask);
    }
    if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx") {
      auto script = exact_property_value(UCHAR_SCRIPT, *value);
      const bool extensions = name == "Script_Extensions" || name == "scx";
      return script &&
             apply_int_property(out, extensions ? UCHAR_SCRIPT_EXTENSIONS : UCHAR_SCRIPT, *script);
    }
    return false;
  }
  if (name == "Any") {
    add_range(out.code_points.get(), 0, 0x10FFFF);
    return true;
  }
  if (name == "ASCII") {
    add_range(out.code_points.get(), 0, 0x7F);
    return true;
  }
  if (name == "Assigned") {
    if (!apply_int_property(out, UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK)) return false;
    uset_complement(out.code_points.get());
    return true;
  }
  if (auto mask = exact_property_value(UCHAR_GENERAL_CATEGORY_MASK, name)) {
    return apply_int_property(out, UCHAR_GENERAL_CATEGORY_MASK, *mask);
  }
  const UProperty property = u_getPropertyEnum(name.c_str());
  if (property == UCHAR_INVALID_CODE || !is_exact_property_name(property, name)) return false;
  const bool binary = std::find(kBinaryProperties.begin(), kBinaryProperties.end(), property) !=
                      kBinaryProperties.end();
  const bool of_strings = std::find(kPropertiesOfStrings.begin(), kPropertiesOfStrings.end(),
                                    property) != kPropertiesOfStrings.end();
  if (!binary && !of_strings) return false;
  if (!apply_int_property(out, property, 1)) return false;
  if (of_strings) take_icu_strings(out);
  return true;
}

void append_pcre2_code_point(std::string& out, char32_t c) {
  if (is_ascii_alphanumeric(c)) {
    out += static_cast<char>(c);
  } else if (c > 0x20 && c < 0x7F) {
    out += '\\';  // PCRE2 takes any escaped ASCII punctuation literally
    out += static_cast<char>(c);
  } else {
    std::array<char, 8> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                         static_cast<std::uint32_t>(c), 16);
    out += "\\x{";
    out.append(digits.data(), end);
    out += '}';
  }
}

constexpr std::string_view kNeverMatches = "(?!)";

// UTF-8 subjects hold no surrogates, and PCRE2 rejects them in UTF mode.
void append_pcre2_set(std::string& out, USet* set) {
  uset_removeRange(set, 0xD800, 0xDFFF);
  const int32_t count = uset_getItemCount(set);
  if (count == 0) {
    out += kNeverMatches;
    return;
  }
  out += '[';
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (uset_getItem(set, i, &start, &end, nullptr, 0, &status) != 0) continue;
    append_pcre2_code_point(out, static_cast<char32_t>(start));
    if (end != start) {
      out += '-';
      append_pcre2_code_point(out, static_cast<char32_t>(end));
    }
  }
  out += ']';
}

// Strings match before single code points, longer before shorter, as ECMAScript tries them.
void append_pcre2_class(std::string& out, ClassValue& value) {
  if (value.strings.empty()) {
    append_pcre2_set(out, value.code_points.get());
    return;
  }
  std::vector<const std::u32string*> strings;
  for (const auto& s : value.strings)
    strings.push_back(&s);
  std::stable_sort(strings.begin(), strings.end(),
                   [](const auto* a, const auto* b) { return a->size() > b->size(); });
  out += "(?:";
  bool first = true;
  bool empty_string = false;
  for (const auto* s : strings) {
    if (s->empty()) {
      empty_string = true;
      continue;
    }
    if (!first) out += '|';
    first = false;
    for (const char32_t c : *s) {
      if (is_surrogate(c)) {
        out += kNeverMatches;
      } else {
        append_pcre2_code_point(out, c);
      }
    }
  }
  if (!first) out += '|';
  append_pcre2_set(out, value.code_points.get());
  if (empty_string) out += '|';
  out += ')';
}

// https://tc39.es/ecma262/#sec-patterns with the [UnicodeMode] and [UnicodeSetsMode] parameters.
// Each parse_* function returns false after recording the first syntax error.
class RegexpTranslator {
 public:
  RegexpTranslator(std::string_view source, bool ignore_case)
      : source_(source), ignore_case_(ignore_case) {}

  Result<TranslatedRegexp> run() {
    if (!parse_disjunction()) return type_error(error_);
    if (!at_end()) return type_error("unmatched ')' in regular expression");
    if (!resolve_back_references()) return type_error(error_);
    return TranslatedRegexp{std::move(out_), std::move(capture_is_named_),
                            has_empty_iteration_checks_};
  }

 private:
  // A back reference, resolved once every group is known.
  struct BackReference {
    std::size_t offset;  // into out_
    std::uint32_t number;
    std::string name;  // empty for a numbered reference
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool at_end() const { return pos_ >= source_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    std::size_t p = pos_;
    for (std::size_t k = 0; k < ahead && p < source_.size(); ++k)
      p += read_utf8(source_, p).length;
    return p < source_.size() ? read_utf8(source_, p).code_point : 0;
  }
  bool lookahead(std::string_view s) const { return source_.substr(pos_, s.size()) == s; }
  char32_t next() {
    const Utf8Step step = read_utf8(source_, pos_);
    pos_ += step.length;
    return step.code_point;
  }
  bool consume(char32_t c) {
    if (at_end() || peek() != c) return false;
    next();
    return true;
  }

  // Disjunction :: Alternative ( "|" Alternative )*
  bool parse_disjunction() {
    if (++depth_ > kMaxNesting) return fail("regular expression nests too deeply");
    if (!parse_alternative()) return false;
    while (consume('|')) {
      out_ += '|';
      if (!parse_alternative()) return false;
    }
    --depth_;
    return true;
  }

  bool parse_alternative() {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!parse_term()) return false;
    }
    return true;
  }

  bool parse_term() {
    const char32_t c = peek();
    if (c == '^') {
      next();
      out_ += '^';
      return reject_quantifier();
    }
    if (c == '$') {
      next();
      out_ += "\\z";  // "$" would also match before a final newline
      return reject_quantifier();
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      next();
      append_word_boundary(next() == 'B');
      return reject_quantifier();
    }
    if (lookahead("(?=") || lookahead("(?!") || lookahead("(?<=") || lookahead("(?<!")) {
      const std::size_t length = source_[pos_ + 2] == '<' ? 4 : 3;
      out_.append(source_.substr(pos_, length));
      pos_ += length;
      if (!parse_disjunction()) return false;
      if (!consume(')')) return fail("unterminated lookaround in regular expression");
      out_ += ')';
      return reject_quantifier();  // quantified assertions are not allowed with the "v" flag
    }
    const std::size_t atom_start = out_.size();
    const bool capturing = peek() == '(' && peek(1) != '?';
    const bool named_capturing = lookahead("(?<");
    const std::uint32_t group = static_cast<std::uint32_t>(capture_is_named_.size() + 1);
    if (!parse_atom()) return false;
    return parse_quantifier(atom_start, capturing || named_capturing ? group : 0);
  }

  bool starts_quantifier() const {
    const char32_t c = peek();
    return !at_end() && (c == '*' || c == '+' || c == '?' || c == '{');
  }

  bool reject_quantifier() {
    if (starts_quantifier()) return fail("nothing to repeat in regular expression");
    return true;
  }

  // Quantifier :: QuantifierPrefix "?"?
  // `group` is the number of the capturing group that the quantifier applies to, or 0.
  bool parse_quantifier(std::size_t atom_start, std::uint32_t group) {
    if (!starts_quantifier()) return true;
    const char32_t c = next();
    std::string quantifier;
    std::uint64_t min = c == '+' ? 1 : 0;
    if (c == '{') {
      std::uint64_t max = 0;
      bool bounded = true;
      if (!parse_decimal(min)) return fail("incomplete quantifier in regular expression");
      max = min;
      if (consume(',')) {
        bounded = parse_decimal(max);
      }
      if (!consume('}')) return fail("incomplete quantifier in regular expression");
      if (bounded && max < min) return fail("numbers out of order in regular expression");
      // PCRE2 caps repetition counts at 65535.
      if (min > 65535 || (bounded && max > 65535)) {
        return fail("repetition count too large for the regular expression engine");
      }
      quantifier = '{' + std::to_string(min);
      if (max != min || !bounded) quantifier += ',';
      if (bounded && max != min) quantifier += std::to_string(max);
      quantifier += '}';
    } else {
      quantifier = static_cast<char>(c);
    }
    if (consume('?')) quantifier += '?';
    if (starts_quantifier()) return fail("nothing to repeat in regular expression");
    if (min == 0 && group != 0) append_empty_iteration_check(atom_start, group);
    out_ += quantifier;
    return true;
  }

  // ECMAScript rejects an optional iteration that matched nothing, so "(x*)?" leaves its
  // group undefined where PCRE2 would capture "". A callout after the group does the same.
  void append_empty_iteration_check(std::size_t atom_start, std::uint32_t group) {
    out_.insert(atom_start, "(?:");
    for (BackReference& reference : back_references_) {
      if (reference.offset >= atom_start) reference.offset += 3;
    }
    out_ += "(?C\"" + std::to_string(group) + "\"))";
    has_empty_iteration_checks_ = true;
  }

  bool parse_decimal(std::uint64_t& value) {
    if (at_end() || !is_ascii_digit(peek())) return false;
    value = 0;
    while (!at_end() && is_ascii_digit(peek())) {
      value = std::min<std::uint64_t>(value * 10 + (next() - '0'), std::uint64_t{1} << 53);
    }
    return true;
  }

  bool parse_atom() {
    const char32_t c = peek();
    switch (c) {
      case '.':
        next();
        out_ += "[^\\n\\r\\x{2028}\\x{2029}]";  // any code point but a line terminator
        return true;
      case '(':
        return parse_group();
      case '[': {
        next();
        ClassValue value;
        if (!parse_class(value)) return false;
        append_pcre2_class(out_, value);
        return true;
      }
      case '\\':
        next();
        return parse_atom_escape();
      case '*':
      case '+':
      case '?':
        return fail("nothing to repeat in regular expression");
      case '{':
      case '}':
      case ']':
        return fail("lone quantifier bracket in regular expression");
      default:
        append_literal(next());
        return true;
    }
  }

  bool parse_group() {
    next();  // "("
    if (lookahead("?:")) {
      pos_ += 2;
      out_ += "(?:";
    } else if (lookahead("?<")) {
      pos_ += 2;
      std::string name;
      if (!parse_group_name(name)) return false;
      if (std::find(group_names_.begin(), group_names_.end(), name) != group_names_.end()) {
        return fail("duplicate capture group name in regular expression");
      }
      group_names_.push_back(name);
      group_name_numbers_.push_back(static_cast<std::uint32_t>(capture_is_named_.size() + 1));
      capture_is_named_.push_back(true);
      out_ += '(';  // numbered only: PCRE2 restricts names more than ECMAScript does
    } else if (peek() == '?') {
      return fail("invalid group in regular expression");
    } else {
      capture_is_named_.push_back(false);
      out_ += '(';
    }
    if (!parse_disjunction()) return false;
    if (!consume(')')) return fail("unterminated group in regular expression");
    out_ += ')';
    return true;
  }

  // GroupName :: "<" RegExpIdentifierName ">", with the "<" already consumed.
  bool parse_group_name(std::string& name) {
    bool first = true;
    while (true) {
      if (at_end()) return fail("invalid capture group name in regular expression");
      char32_t c = next();
      if (c == '>' && !first) return true;
      if (c == '\\') {
        if (!consume('u') || !parse_unicode_escape(c)) {
          return fail("invalid capture group name in regular expression");
        }
      }
      if (!is_valid_name_code_point(c, first)) {
        return fail("invalid capture group name in regular expression");
      }
      detail::append_utf8(name, c);
      first = false;
    }
  }

  // AtomEscape, after the backslash.
  bool parse_atom_escape() {
    if (at_end()) return fail("\\ at end of regular expression");
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      std::uint64_t number = 0;
      parse_decimal(number);
      add_back_reference(static_cast<std::uint32_t>(std::min<std::uint64_t>(number, 1u << 30)), "");
      return true;
    }
    if (c == 'k') {
      next();
      std::string name;
      if (!consume('<') || !parse_group_name(name)) {
        return fail("invalid named reference in regular expression");
      }
      add_back_reference(0, name);
      return true;
    }
    if (is_class_escape(c)) {
      ClassValue value;
      if (!parse_class_escape(value)) return false;
      append_pcre2_class(out_, value);
      return true;
    }
    char32_t literal = 0;
    if (!parse_character_escape(literal, false)) return false;
    append_literal(literal);
    return true;
  }

  void add_back_reference(std::uint32_t number, std::string name) {
    back_references_.push_back(BackReference{out_.size(), number, std::move(name)});
  }

  // Early errors for references, then the numbered form "\g{n}" spliced in.
  bool resolve_back_references() {
    std::string resolved;
    std::size_t copied = 0;
    for (const BackReference& reference : back_references_) {
      std::uint32_t number = reference.number;
      if (!reference.name.empty()) {
        auto it = std::find(group_names_.begin(), group_names_.end(), reference.name);
        if (it == group_names_.end()) {
          return fail("reference to an undefined group name in regular expression");
        }
        number = group_name_numbers_[static_cast<std::size_t>(it - group_names_.begin())];
      } else if (number > capture_is_named_.size()) {
        return fail("reference to a non-existent group in regular expression");
      }
      resolved.append(out_, copied, reference.offset - copied);
      resolved += "(?:\\g{" + std::to_string(number) + "})";
      copied = reference.offset;
    }
    resolved.append(out_, copied, std::string::npos);
    out_ = std::move(resolved);
    return true;
  }

  // CharacterEscape, after the backslash. Inside a class the "v" flag also allows escaping
  // ClassSetReservedPunctuator.
  bool parse_character_escape(char32_t& out, bool in_class) {
    if (at_end()) return fail("\\ at end of regular expression");
    const char32_t c = next();
    switch (c) {
      case 'f':
        out = 0x0C;
        return true;
      case 'n':
        out = 0x0A;
        return true;
      case 'r':
        out = 0x0D;
        return true;
      case 't':
        out = 0x09;
        return true;
      case 'v':
        out = 0x0B;
        return true;
      case 'c':
        if (at_end() || !is_ascii_alpha(peek())) return fail("invalid \\c escape");
        out = next() % 32;
        return true;
      case '0':
        if (!at_end() && is_ascii_digit(peek())) return fail("invalid octal escape");
        out = 0;
        return true;
      case 'x':
        if (!is_ascii_hex_digit(peek()) || !is_ascii_hex_digit(peek(1)) || at_end()) {
          return fail("invalid \\x escape");
        }
        out = static_cast<char32_t>(hex_value(next()) * 16);
        out += static_cast<char32_t>(hex_value(next()));
        return true;
      case 'u':
        if (!parse_unicode_escape(out)) return fail("invalid Unicode escape");
        return true;
      default:
        break;
    }
    if (std::u32string_view(U"^$\\.*+?()[]{}|/").find(c) != std::u32string_view::npos) {
      out = c;
      return true;
    }
    if (in_class && std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos) {
      out = c;
      return true;
    }
    return fail("invalid escape in regular expression");
  }

  // RegExpUnicodeEscapeSequence after "\u": "{hex}", "hhhh", or a "\uhhhh\uhhhh" pair.
  bool parse_unicode_escape(char32_t& out) {
    if (consume('{')) {
      std::uint32_t value = 0;
      bool any = false;
      while (!at_end() && is_ascii_hex_digit(peek())) {
        value = std::min<std::uint32_t>(value * 16 + static_cast<std::uint32_t>(hex_value(next())),
                                        0x110000);
        any = true;
      }
      if (!any || !consume('}') || value > 0x10FFFF) return false;
      out = value;
      return true;
    }
    if (!read_four_hex(out)) return false;
    if (out >= 0xD800 && out <= 0xDBFF && lookahead("\\u")) {
      const std::size_t saved = pos_;
      pos_ += 2;
      char32_t trail = 0;
      if (read_four_hex(trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
        out = 0x10000 + ((out - 0xD800) << 10) + (trail - 0xDC00);
      } else {
        pos_ = saved;
      }
    }
    return true;
  }

  bool read_four_hex(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end() || !is_ascii_hex_digit(peek())) return false;
      out = out * 16 + static_cast<char32_t>(hex_value(next()));
    }
    return true;
  }

  static bool is_class_escape(char32_t c) {
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W' || c == 'p' ||
           c == 'P';
  }

  // CharacterClassEscape, after the backslash: \d \D \s \S \w \W \p{..} \P{..}.
  bool parse_class_escape(ClassValue& out) {
    const char32_t c = next();
    const bool negated = c == 'D' || c == 'S' || c == 'W' || c == 'P';
    switch (c) {
      case 'd':
      case 'D':
        add_digits(out.code_points.get());
        break;
      case 's':
      case 'S':
        add_white_space(out.code_points.get());
        break;
      case 'w':
      case 'W':
        add_word_characters(out.code_points.get());
        break;
      default:
        if (!parse_property_escape(out)) return false;
        break;
    }
    close_over_case(out);
    if (negated) {
      if (!out.strings.empty()) return fail("negated property of strings in regular expression");
      uset_complement(out.code_points.get());
    }
    return true;
  }

  bool parse_property_escape(ClassValue& out) {
    if (!consume('{')) return fail("invalid property name in regular expression");
    std::string name;
    std::optional<std::string> value;
    std::string* target = &name;
    while (!at_end() && peek() != '}') {
      const char32_t c = next();
      if (c == '=' && !value) {
        value.emplace();
        target = &*value;
        continue;
      }
      if (!is_ascii_alphanumeric(c) && c != '_') {
        return fail("invalid property name in regular expression");
      }
      *target += static_cast<char>(c);
    }
    if (!consume('}') || name.empty() || (value && value->empty()) ||
        !unicode_property_set(name, value, out)) {
      return fail("invalid property name in regular expression");
    }
    return true;
  }

  // With ignoreCase, sets are closed over case before any set operation, so that PCRE2's
  // caseless matching of an explicit range list agrees with ECMAScript's case folding.
  void close_over_case(ClassValue& value) const {
    if (!ignore_case_) return;
    USet* set = value.code_points.get();
    uset_closeOver(set, USET_CASE_INSENSITIVE);
    uset_removeAllStrings(set);  // closure adds full case foldings such as "ss"
  }

  // CharacterClass with the "v" flag, after "[".
  bool parse_class(ClassValue& out) {
    if (++depth_ > kMaxNesting) return fail("regular expression nests too deeply");
    const bool negated = consume('^');
    if (!parse_class_set_expression(out)) return false;
    if (!consume(']')) return fail("unterminated character class in regular expression");
    if (negated) {
      if (!out.strings.empty()) return fail("negated character class may contain strings");
      uset_complement(out.code_points.get());
    }
    --depth_;
    return true;
  }

  // ClassSetExpression :: ClassUnion | ClassIntersection | ClassSubtraction
  bool parse_class_set_expression(ClassValue& out) {
    if (at_end()) return fail("unterminated character class in regular expression");
    if (peek() == ']') return true;
    std::optional<char32_t> single;
    if (!parse_class_set_operand(out, single)) return false;
    if (lookahead("&&") || lookahead("--")) {
      const bool intersection = lookahead("&&");
      while (lookahead(intersection ? "&&" : "--")) {
        pos_ += 2;
        if (intersection && peek() == '&') return fail("invalid set operation in character class");
        ClassValue operand;
        std::optional<char32_t> ignored;
        if (!parse_class_set_operand(operand, ignored)) return false;
        if (intersection) {
          intersect(out, operand);
        } else {
          subtract(out, operand);
        }
      }
      if (peek() != ']') return fail("invalid set operation in character class");
      return true;
    }
    // ClassUnion: operands and ranges side by side.
    while (!at_end() && peek() != ']') {
      if (peek() == '-' && peek(1) != '-') {
        next();
        std::optional<char32_t> last;
        ClassValue upper;
        if (!single || !parse_class_set_operand(upper, last) || !last) {
          return fail("invalid character class range in regular expression");
        }
        if (*last < *single) return fail("range out of order in character class");
        ClassValue range;
        add_range(range.code_points.get(), *single, *last);
        close_over_case(range);
        unite(out, range);
        single.reset();
        continue;
      }
      if (lookahead("&&") || lookahead("--")) {
        return fail("invalid set operation in character class");
      }
      ClassValue operand;
      if (!parse_class_set_operand(operand, single)) return false;
      unite(out, operand);
    }
    return true;
  }

  static void unite(ClassValue& a, const ClassValue& b) {
    uset_addAll(a.code_points.get(), b.code_points.get());
    a.strings.insert(b.strings.begin(), b.strings.end());
  }
  static void intersect(ClassValue& a, const ClassValue& b) {
    uset_retainAll(a.code_points.get(), b.code_points.get());
    std::set<std::u32string> kept;
    std::set_intersection(a.strings.begin(), a.strings.end(), b.strings.begin(), b.strings.end(),
                          std::inserter(kept, kept.end()));
    a.strings = std::move(kept);
  }
  static void subtract(ClassValue& a, const ClassValue& b) {
    uset_removeAll(a.code_points.get(), b.code_points.get());
    for (const auto& s : b.strings)
      a.strings.erase(s);
  }

  // ClassSetOperand :: NestedClass | ClassStringDisjunction | ClassSetCharacter.
  // `single` receives the code point when the operand is one ClassSetCharacter (a range end).
  bool parse_class_set_operand(ClassValue& out, std::optional<char32_t>& single) {
    single.reset();
    if (at_end()) return fail("unterminated character class in regular expression");
    if (consume('[')) return parse_class(out);
    if (peek() == '\\' && is_class_escape(peek(1))) {
      next();
      return parse_class_escape(out);
    }
    if (lookahead("\\q{")) {
      pos_ += 3;
      return parse_class_string_disjunction(out);
    }
    char32_t c = 0;
    if (!parse_class_set_character(c)) return false;
    ClassValue value;
    uset_add(value.code_points.get(), static_cast<UChar32>(c));
    close_over_case(value);
    unite(out, value);
    single = c;
    return true;
  }

  // ClassSetCharacter.
  bool parse_class_set_character(char32_t& out) {
    const char32_t c = peek();
    if (c == '\\') {
      next();
      if (consume('b')) {
        out = 0x08;
        return true;
      }
      return parse_character_escape(out, true);
    }
    if (std::u32string_view(U"()[]{}/-|").find(c) != std::u32string_view::npos) {
      return fail("unescaped syntax character in character class");
    }
    if (peek(1) == c &&
        std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos) {
      return fail("reserved double punctuator in character class");
    }
    out = next();
    return true;
  }

  // ClassStringDisjunction, after "\q{".
  bool parse_class_string_disjunction(ClassValue& out) {
    std::u32string current;
    while (true) {
      if (at_end()) return fail("unterminated \\q{} in character class");
      if (consume('}')) break;
      if (consume('|')) {
        add_string(out, std::move(current));
        current.clear();
        continue;
      }
      char32_t c = 0;
      if (!parse_class_set_character(c)) return false;
      current += c;
    }
    add_string(out, std::move(current));
    close_over_case(out);
    return true;
  }

  void append_literal(char32_t c) {
    if (is_surrogate(c)) {
      out_ += kNeverMatches;  // a lone surrogate cannot occur in UTF-8 text
    } else {
      append_pcre2_code_point(out_, c);
    }
  }

  // https://tc39.es/ecma262/#sec-iswordchar, with the case-folded word characters of the
  // "u"/"v" flags: PCRE2's own \b knows neither.
  void append_word_boundary(bool negated) {
    ClassValue word;
    add_word_characters(word.code_points.get());
    close_over_case(word);
    std::string w;
    append_pcre2_set(w, word.code_points.get());
    if (negated) {
      out_ += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
    } else {
      out_ += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
    }
  }

  static constexpr int kMaxNesting = 200;

  std::string_view source_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string out_;
  std::string error_;
  std::vector<bool> capture_is_named_;
  std::vector<std::string> group_names_;
  std::vector<std::uint32_t> group_name_numbers_;
  std::vector<BackReference> back_references_;
  bool has_empty_iteration_checks_ = false;
};

}  // namespace

Result<TranslatedRegexp> translate_regexp(std::string_view source, bool ignore_case) {
  return RegexpTranslator(source, ignore_case).run();
}

// ---------------------------------------------------------------------------------------------
// Compiled regular expressions

struct Regexp::Code {
  explicit Code(pcre2_code* c) : code(c) {}
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }

  // Zero means a match with more groups than `data` holds; errors such as a hit match limit
  // count as no match (ECMAScript would run on).
  int match(std::string_view subject, pcre2_match_data* data) const {
    const auto* text =
        reinterpret_cast<PCRE2_SPTR>(subject.data() != nullptr ? subject.data() : "");
    int rc = pcre2_match(code, text, subject.size(), 0, 0, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // JIT code runs on a small stack; the interpreter keeps its backtracking on the heap.
      rc = pcre2_match(code, text, subject.size(), 0, PCRE2_NO_JIT, data, context);
    }
    return rc;
  }

  pcre2_code* code;
  pcre2_match_context* context = nullptr;  // only read while matching, so shared by threads
};

namespace {

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The callout of append_empty_iteration_check: fails the match at this point (so PCRE2
// backtracks) when the group named by the callout string captured the empty string.
int reject_empty_iteration(pcre2_callout_block* block, void* /*data*/) {
  if (block->callout_string == nullptr) return 0;
  std::uint32_t group = 0;
  const char* text = reinterpret_cast<const char*>(block->callout_string);
  std::from_chars(text, text + block->callout_string_length, group);
  if (group == 0 || group >= block->capture_top) return 0;
  const PCRE2_SIZE* ovector = block->offset_vector;
  return ovector[2 * group] == ovector[2 * group + 1] ? 1 : 0;
}

}  // namespace

Regexp::Regexp(Regexp&&) noexcept = default;
Regexp& Regexp::operator=(Regexp&&) noexcept = default;
Regexp::~Regexp() = default;

Result<Regexp> Regexp::compile(std::string_view source, bool ignore_case, bool jit) {
  auto translated = translate_regexp(source, ignore_case);
  if (!translated) return translated.error();
  // Unset back references match the empty string, as in ECMAScript.
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  // Auto-possessification may skip callouts.
  if (translated->has_empty_iteration_checks) options |= PCRE2_NO_AUTO_POSSESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  const std::string& pattern = translated->pattern;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error_code, message.data(), message.size());
    return type_error("regular expression not supported: " +
                      std::string(reinterpret_cast<const char*>(message.data())));
  }
  // A speed-up only: where JIT is unavailable the interpreter gives the same results.
  if (jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regexp regexp;
  regexp.code_ = std::make_unique<Code>(code);
  if (translated->has_empty_iteration_checks) {
    regexp.code_->context = pcre2_match_context_create(nullptr);
    if (regexp.code_->context == nullptr) return type_error("out of memory");
    pcre2_set_callout(regexp.code_->context, reject_empty_iteration, nullptr);
  }
  for (std::size_t i = 0; i < translated->capture_is_named.size(); ++i) {
    if (!translated->capture_is_named[i]) {
      regexp.unnamed_groups_.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  return regexp;
}

bool Regexp::test(std::string_view subject) const {
  const MatchData data(pcre2_match_data_create(1, nullptr));
  return data && code_->match(subject, data.get()) >= 0;
}

std::optional<std::vector<std::optional<std::string>>> Regexp::exec(
    std::string_view subject) const {
  const MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data || code_->match(subject, data.get()) <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  std::vector<std::optional<std::string>> groups;
  groups.reserve(unnamed_groups_.size());
  for (const std::uint32_t n : unnamed_groups_) {
    if (n < pairs && ovector[2 * n] != PCRE2_UNSET) {
      groups.emplace_back(subject.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]));
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  return groups;
}

// ---------------------------------------------------------------------------------------------
// Canonicalization: https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks

namespace {

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url: the record of "https://dummy.invalid/".
UrlRecord create_dummy_url() {
  UrlRecord url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = {""};
  return url;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  const std::string input = std::string(value) + "://dummy.invalid/";
  if (basic_url_parse(input, nullptr, url) == ParseOutcome::failure) {
    return type_error("invalid protocol '" + std::string(value) + "'");
  }
  return std::move(url.scheme);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  set_the_username(url, value);
  return std::move(url.username);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  set_the_password(url, value);
  return std::move(url.password);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  if (basic_url_parse(value, nullptr, url, ParserState::hostname) == ParseOutcome::failure) {
    return type_error("invalid hostname '" + std::string(value) + "'");
  }
  return url.host.value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return type_error("invalid IPv6 hostname '" + std::string(value) + "'");
    }
    result += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_port(std::string_view port_value,
                                      std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  // A blank record rather than the dummy URL: its "https" would turn "443" into no port.
  UrlRecord url;
  if (protocol_value) url.scheme = *protocol_value;  // so the default port becomes null
  if (basic_url_parse(port_value, nullptr, url, ParserState::port) == ParseOutcome::failure) {
    return type_error("invalid port '" + std::string(port_value) + "'");
  }
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_port_without_protocol(std::string_view value) {
  return canonicalize_port(value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A piece of a path must not gain the parser's leading "/" nor lose a leading ".".
  const bool leading_slash = value[0] == '/';
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  UrlRecord url = create_dummy_url();
  url.path.clear();
  (void)basic_url_parse(modified_value, nullptr, url, ParserState::path_start);
  std::string result = url.path_serialize();
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  url.opaque_path = true;
  url.path = {""};
  if (basic_url_parse(value, nullptr, url, ParserState::opaque_path) == ParseOutcome::failure) {
    return type_error("invalid pathname '" + std::string(value) + "'");
  }
  return url.path_serialize();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  url.query = "";
  (void)basic_url_parse(value, nullptr, url, ParserState::query);
  return url.query.value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = create_dummy_url();
  url.fragment = "";
  (void)basic_url_parse(value, nullptr, url, ParserState::fragment);
  return url.fragment.value_or("");
}

// ---------------------------------------------------------------------------------------------
// Components

constexpr PatternOptions kDefaultOptions{};
constexpr PatternOptions kHostnameOptions{'.', '\0', false};
constexpr PatternOptions kPathnameOptions{'/', '/', false};

// https://urlpattern.spec.whatwg.org/#component
struct Component {
  std::string pattern_string;
  Regexp regexp;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  // Shortcuts past the regular expression for the commonest patterns.
  enum class Shape : std::uint8_t { general, exact, wildcard } shape = Shape::general;
  std::string exact_value;
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component> compile_component(std::string_view input, EncodingCallback encoding_callback,
                                    const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encoding_callback);
  if (!parts) return parts.error();
  Component::Shape shape = Component::Shape::general;
  std::string exact_value;
  if (parts->empty()) {
    shape = Component::Shape::exact;
  } else if (!options.ignore_case && parts->size() == 1 &&
             (*parts)[0].type == PartType::fixed_text &&
             (*parts)[0].modifier == PartModifier::none) {
    shape = Component::Shape::exact;
    exact_value = (*parts)[0].value;
  } else if (parts->size() == 1 && (*parts)[0].type == PartType::full_wildcard &&
             (*parts)[0].modifier == PartModifier::none && (*parts)[0].prefix.empty() &&
             (*parts)[0].suffix.empty()) {
    shape = Component::Shape::wildcard;
  }
  RegexpAndNames generated = generate_regexp_and_names(*parts, options);
  // Shortcut shapes still compile, as the standard requires, but never run their regexp.
  auto regexp =
      Regexp::compile(generated.regexp, options.ignore_case, shape == Component::Shape::general);
  if (!regexp) return regexp.error();
  const bool has_regexp_groups = std::any_of(
      parts->begin(), parts->end(), [](const Part& part) { return part.type == PartType::regexp; });
  return Component{generate_pattern_string(*parts, options),
                   std::move(regexp).value(),
                   std::move(generated.names),
                   has_regexp_groups,
                   shape,
                   std::move(exact_value)};
}

// The full wildcard's "." stops at line terminators: LF, CR, U+2028 and U+2029.
bool has_line_terminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\r') return true;
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

bool component_test(const Component& component, std::string_view input) {
  switch (component.shape) {
    case Component::Shape::exact:
      return input == component.exact_value;
    case Component::Shape::wildcard:
      return !has_line_terminator(input);
    case Component::Shape::general:
      break;
  }
  return component.regexp.test(input);
}

// RegExpBuiltinExec followed by
// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
std::optional<UrlPatternComponentResult> component_exec(const Component& component,
                                                        std::string_view input) {
  if (component.shape != Component::Shape::general) {
    if (!component_test(component, input)) return std::nullopt;
    UrlPatternComponentResult result{std::string(input), {}};
    if (component.shape == Component::Shape::wildcard) {
      result.groups.emplace(component.group_names[0], std::string(input));
    }
    return result;
  }
  auto groups = component.regexp.exec(input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult result{std::string(input), {}};
  for (std::size_t i = 0; i < component.group_names.size() && i < groups->size(); ++i) {
    result.groups.insert_or_assign(component.group_names[i], std::move((*groups)[i]));
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_a_special_scheme(const Component& protocol_component) {
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (component_test(protocol_component, scheme)) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// ---------------------------------------------------------------------------------------------
// URLPatternInit processing: https://urlpattern.spec.whatwg.org/#canon-processing-for-init

enum class InitType : std::uint8_t { pattern, url };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Result<std::string> process_protocol_for_init(std::string_view value, InitType type) {
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  if (type == InitType::pattern) return std::string(value);
  return canonicalize_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init and the password, hostname,
// search and hash counterparts, which differ only in stripping and canonicalization.
Result<std::string> process_for_init(std::string_view value, InitType type,
                                     EncodingCallback canonicalize) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize(value);
}

Result<std::string> process_with_leading(char leading, std::string_view value, InitType type,
                                         EncodingCallback canonicalize) {
  if (!value.empty() && value.front() == leading) value.remove_prefix(1);
  return process_for_init(value, type, canonicalize);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Result<std::string> process_port_for_init(std::string_view port_value,
                                          std::string_view protocol_value, InitType type) {
  if (type == InitType::pattern) return std::string(port_value);
  return canonicalize_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Result<std::string> process_pathname_for_init(std::string_view pathname_value,
                                              std::string_view protocol_value, InitType type) {
  if (type == InitType::pattern) return std::string(pathname_value);
  if (protocol_value.empty() || is_special_scheme(protocol_value)) {
    return canonicalize_pathname(pathname_value);
  }
  return canonicalize_opaque_pathname(pathname_value);
}

bool has_any(const UrlPatternInit& init,
             std::initializer_list<std::optional<std::string> UrlPatternInit::*> members) {
  return std::any_of(members.begin(), members.end(),
                     [&](auto member) { return (init.*member).has_value(); });
}

// Applies the base URL's components that the init does not override.
void inherit_from_base_url(const UrlPatternInit& init, const UrlRecord& base_url, InitType type,
                           UrlPatternInit& result) {
  using I = UrlPatternInit;
  if (!init.protocol) result.protocol = process_base_url_string(base_url.scheme, type);
  // Username and password come from the base only for inputs, never for patterns.
  if (type != InitType::pattern &&
      !has_any(init, {&I::protocol, &I::hostname, &I::port, &I::username})) {
    result.username = process_base_url_string(base_url.username, type);
  }
  if (type != InitType::pattern &&
      !has_any(init, {&I::protocol, &I::hostname, &I::port, &I::username, &I::password})) {
    result.password = process_base_url_string(base_url.password, type);
  }
  if (!has_any(init, {&I::protocol, &I::hostname})) {
    result.hostname = process_base_url_string(base_url.host.value_or(""), type);
  }
  if (!has_any(init, {&I::protocol, &I::hostname, &I::port})) {
    result.port = base_url.port ? std::to_string(*base_url.port) : std::string();
  }
  if (!has_any(init, {&I::protocol, &I::hostname, &I::port, &I::pathname})) {
    result.pathname = process_base_url_string(base_url.path_serialize(), type);
  }
  if (!has_any(init, {&I::protocol, &I::hostname, &I::port, &I::pathname, &I::search})) {
    result.search = process_base_url_string(base_url.query.value_or(""), type);
  }
  if (!has_any(init, {&I::protocol, &I::hostname, &I::port, &I::pathname, &I::search, &I::hash})) {
    result.hash = process_base_url_string(base_url.fragment.value_or(""), type);
  }
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// `defaults` holds the initial protocol..hash values (the standard's arguments).
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  result.base_url.reset();
  std::optional<UrlRecord> base_url;
  if (init.base_url) {
    base_url.emplace();
    if (basic_url_parse(*init.base_url, nullptr, *base_url) == ParseOutcome::failure) {
      return type_error("invalid base URL '" + *init.base_url + "'");
    }
    inherit_from_base_url(init, *base_url, type, result);
  }
  if (init.protocol) {
    auto r = process_protocol_for_init(*init.protocol, type);
    if (!r) return r.error();
    result.protocol = std::move(r).value();
  }
  if (init.username) {
    auto r = process_for_init(*init.username, type, canonicalize_username);
    if (!r) return r.error();
    result.username = std::move(r).value();
  }
  if (init.password) {
    auto r = process_for_init(*init.password, type, canonicalize_password);
    if (!r) return r.error();
    result.password = std::move(r).value();
  }
  if (init.hostname) {
    auto r = process_for_init(*init.hostname, type, canonicalize_hostname);
    if (!r) return r.error();
    result.hostname = std::move(r).value();
  }
  const std::string result_protocol_string = result.protocol.value_or("");
  if (init.port) {
    auto r = process_port_for_init(*init.port, result_protocol_string, type);
    if (!r) return r.error();
    result.port = std::move(r).value();
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base_url && !base_url->opaque_path && !is_an_absolute_pathname(pathname, type)) {
      // A relative pathname resolves against the base URL's directory.
      const std::string base_url_path = process_base_url_string(base_url->path_serialize(), type);
      const std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        pathname = base_url_path.substr(0, slash_index + 1) + pathname;
      }
    }
    auto r = process_pathname_for_init(pathname, result_protocol_string, type);
    if (!r) return r.error();
    result.pathname = std::move(r).value();
  }
  if (init.search) {
    auto r = process_with_leading('?', *init.search, type, canonicalize_search);
    if (!r) return r.error();
    result.search = std::move(r).value();
  }
  if (init.hash) {
    auto r = process_with_leading('#', *init.hash, type, canonicalize_hash);
    if (!r) return r.error();
    result.hash = std::move(r).value();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Constructor strings: https://urlpattern.spec.whatwg.org/#constructor-string-parsing

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), token_list_(std::move(tokens)) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
  Result<UrlPatternInit> run() {
    while (token_index_ < token_list_.size()) {
      token_increment_ = 1;
      if (token_list_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol: the string is relative, and starts with a pathname, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          // No "@": there is no username or password.
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (is_group_open()) {
        // Component boundaries inside "{...}" do not count.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (!is_group_close()) {
          token_index_ += token_increment_;
          continue;
        }
        --group_depth_;
      }
      if (auto r = step(); !r) return r.error();
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";  // no port means the default one
    return std::move(result_);
  }

 private:
  enum class State : std::uint8_t {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done,
  };

  // The switch on the parser's state, for one token.
  Result<void> step() {
    switch (state_) {
      case State::init:
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) return leave_protocol();
        break;
      case State::authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        step_hostname();
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  Result<void> leave_protocol() {
    if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r) return r;
    State next_state = State::pathname;
    std::size_t skip = 1;
    if (next_is_authority_slashes()) {
      next_state = State::authority;
      skip = 3;
    } else if (protocol_matches_a_special_scheme_) {
      next_state = State::authority;
    }
    change_state(next_state, skip);
    return {};
  }

  void step_hostname() {
    if (is_ipv6_open()) {
      ++hostname_ipv6_bracket_depth_;
    } else if (is_ipv6_close()) {
      --hostname_ipv6_bracket_depth_;
    } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
      change_state(State::port, 1);
    } else if (is_pathname_start()) {
      change_state(State::pathname, 0);
    } else if (is_search_prefix()) {
      change_state(State::search, 1);
    } else if (is_hash_prefix()) {
      change_state(State::hash, 1);
    }
  }

  static std::optional<std::string> UrlPatternInit::*member_of(State state) {
    switch (state) {
      case State::protocol:
        return &UrlPatternInit::protocol;
      case State::username:
        return &UrlPatternInit::username;
      case State::password:
        return &UrlPatternInit::password;
      case State::hostname:
        return &UrlPatternInit::hostname;
      case State::port:
        return &UrlPatternInit::port;
      case State::pathname:
        return &UrlPatternInit::pathname;
      case State::search:
        return &UrlPatternInit::search;
      case State::hash:
        return &UrlPatternInit::hash;
      case State::init:
      case State::authority:
      case State::done:
        break;
    }
    return nullptr;
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    if (auto member = member_of(state_)) result_.*member = make_a_component_string();
    // Components skipped over between two present ones are empty, not wildcards.
    if (state_ != State::init && new_state != State::done) {
      if (is_one_of(state_,
                    {State::protocol, State::authority, State::username, State::password}) &&
          is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port}) &&
          is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& get_a_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();  // the "end" token
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_a_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = get_a_safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }

  bool is_protocol_suffix() const { return is_a_non_special_pattern_char(token_index_, ":"); }

  bool next_is_authority_slashes() const {
    return is_a_non_special_pattern_char(token_index_ + 1, "/") &&
           is_a_non_special_pattern_char(token_index_ + 2, "/");
  }

  bool is_identity_terminator() const { return is_a_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_a_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_a_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_a_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_a_non_special_pattern_char(token_index_, "#"); }
  bool is_ipv6_open() const { return is_a_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_a_non_special_pattern_char(token_index_, "]"); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    if (is_a_non_special_pattern_char(token_index_, "?")) return true;
    if (token_list_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    // A "?" after a group is that group's modifier.
    const TokenType previous = get_a_safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  bool is_group_open() const { return token_list_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::close; }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_a_component_string() const {
    const std::size_t start = get_a_safe_token(component_start_).index;
    const std::size_t end = token_list_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  Result<void> compute_protocol_matches_a_special_scheme_flag() {
    auto protocol_component =
        compile_component(make_a_component_string(), canonicalize_protocol, kDefaultOptions);
    if (!protocol_component) return protocol_component.error();
    if (protocol_component_matches_a_special_scheme(*protocol_component)) {
      protocol_matches_a_special_scheme_ = true;
    }
    return {};
  }

  std::string_view input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_a_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return tokens.error();
  return ConstructorStringParser(input, std::move(tokens).value()).run();
}

}  // namespace zen::web::urlpattern_detail

// ---------------------------------------------------------------------------------------------
// URLPattern

namespace zen::web {

using namespace urlpattern_detail;  // NOLINT: this file is the detail namespace's only user

namespace {

enum ComponentIndex : std::size_t {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};

// JavaScript strings arrive as USVStrings; bytes that are not UTF-8 become U+FFFD likewise.
UrlPatternInit to_scalar_value_init(const UrlPatternInit& init) {
  UrlPatternInit out;
  for (auto member : kInitComponents) {
    if (init.*member) out.*member = to_scalar_value_string(*(init.*member));
  }
  if (init.base_url) out.base_url = to_scalar_value_string(*init.base_url);
  return out;
}

// The eight strings that the components of a URL pattern are matched against.
using ComponentInputs = std::array<std::string, 8>;

ComponentInputs inputs_of(const UrlRecord& url) {
  return {url.scheme,
          url.username,
          url.password,
          url.host.value_or(""),
          url.port ? std::to_string(*url.port) : std::string(),
          url.path_serialize(),
          url.query.value_or(""),
          url.fragment.value_or("")};
}

}  // namespace

struct UrlPattern::Impl {
  std::vector<Component> components;  // in the order of ComponentIndex
};

UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::create(const UrlPatternInput& input,
                                      std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  UrlPatternInit init;
  if (const auto* constructor_string = std::get_if<std::string_view>(&input)) {
    const std::string text = to_scalar_value_string(*constructor_string);
    auto parsed = parse_constructor_string(text);
    if (!parsed) return parsed.error();
    init = std::move(parsed).value();
    if (!base_url && !init.protocol) {
      return type_error("a relative constructor string needs a base URL");
    }
    if (base_url) init.base_url = to_scalar_value_string(*base_url);
  } else {
    if (base_url) return type_error("a base URL goes inside the init, not beside it");
    init = to_scalar_value_init(std::get<UrlPatternInit>(input));
  }
  return create_from_init(init, options);
}

Result<UrlPattern> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                UrlPatternOptions options) {
  auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
  if (!processed) return processed.error();
  UrlPatternInit& processed_init = *processed;
  for (auto member : kInitComponents) {
    if (!(processed_init.*member)) processed_init.*member = "*";
  }
  // A special scheme's default port is the same as no port.
  if (auto port = default_port(*processed_init.protocol);
      port && is_special_scheme(*processed_init.protocol) &&
      *processed_init.port == std::to_string(*port)) {
    processed_init.port = "";
  }

  auto impl = std::make_unique<Impl>();
  auto& c = impl->components;
  c.reserve(kInitComponents.size());
  struct Plan {
    ComponentIndex index;
    EncodingCallback callback;
    PatternOptions options;
  };
  const std::string& hostname = *processed_init.hostname;
  const std::array<Plan, 5> authority = {{
      {kProtocol, canonicalize_protocol, kDefaultOptions},
      {kUsername, canonicalize_username, kDefaultOptions},
      {kPassword, canonicalize_password, kDefaultOptions},
      {kHostname,
       hostname_pattern_is_an_ipv6_address(hostname) ? canonicalize_ipv6_hostname
                                                     : canonicalize_hostname,
       kHostnameOptions},
      {kPort, canonicalize_port_without_protocol, kDefaultOptions},
  }};
  for (const Plan& plan : authority) {
    auto component = compile_component(*(processed_init.*kInitComponents[plan.index]),
                                       plan.callback, plan.options);
    if (!component) return component.error();
    c.push_back(std::move(component).value());
  }
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  PatternOptions path_options = kPathnameOptions;
  path_options.ignore_case = options.ignore_case;
  const bool special = protocol_component_matches_a_special_scheme(c[kProtocol]);
  const std::array<Plan, 3> rest = {{
      {kPathname, special ? canonicalize_pathname : canonicalize_opaque_pathname,
       special ? path_options : compile_options},
      {kSearch, canonicalize_search, compile_options},
      {kHash, canonicalize_hash, compile_options},
  }};
  for (const Plan& plan : rest) {
    auto component = compile_component(*(processed_init.*kInitComponents[plan.index]),
                                       plan.callback, plan.options);
    if (!component) return component.error();
    c.push_back(std::move(component).value());
  }
  return UrlPattern(std::move(impl));
}

Result<UrlPattern> UrlPattern::create_with_wildcard_defaults(std::string_view constructor_string,
                                                             UrlPatternOptions options) {
  auto parsed = parse_constructor_string(to_scalar_value_string(constructor_string));
  if (!parsed) return parsed.error();
  UrlPatternInit init = std::move(parsed).value();
  if (!init.protocol) return type_error("a relative constructor string needs a base URL");
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  return create_from_init(init, options);
}

namespace {

// The input steps of https://urlpattern.spec.whatwg.org/#url-pattern-match: nullopt where
// the standard returns null before matching.
Result<std::optional<ComponentInputs>> match_inputs(const UrlPatternInput& input,
                                                    std::optional<std::string_view> base_url) {
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return type_error("a base URL goes inside the init, not beside it");
    UrlPatternInit empty;
    for (auto member : kInitComponents)
      empty.*member = "";
    auto applied = process_init(to_scalar_value_init(*init), InitType::url, empty);
    if (!applied) return std::optional<ComponentInputs>();  // unusable input: no match
    ComponentInputs inputs;
    for (std::size_t i = 0; i < kInitComponents.size(); ++i) {
      inputs[i] = std::move(*((*applied).*kInitComponents[i]));
    }
    return std::optional<ComponentInputs>(std::move(inputs));
  }
  std::optional<UrlRecord> base;
  if (base_url) {
    base.emplace();
    if (basic_url_parse(to_scalar_value_string(*base_url), nullptr, *base) ==
        ParseOutcome::failure) {
      return std::optional<ComponentInputs>();
    }
  }
  UrlRecord url;
  if (basic_url_parse(to_scalar_value_string(std::get<std::string_view>(input)),
                      base ? &*base : nullptr, url) == ParseOutcome::failure) {
    return std::optional<ComponentInputs>();
  }
  return std::optional<ComponentInputs>(inputs_of(url));
}

}  // namespace

Result<bool> UrlPattern::test(const UrlPatternInput& input,
                              std::optional<std::string_view> base_url) const {
  auto inputs = match_inputs(input, base_url);
  if (!inputs) return inputs.error();
  if (!*inputs) return false;
  for (std::size_t i = 0; i < impl_->components.size(); ++i) {
    if (!component_test(impl_->components[i], (**inputs)[i])) return false;
  }
  return true;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match
Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  auto inputs = match_inputs(input, base_url);
  if (!inputs) return inputs.error();
  if (!*inputs) return std::optional<UrlPatternResult>();
  UrlPatternResult result;
  for (std::size_t i = 0; i < impl_->components.size(); ++i) {
    auto component_result = component_exec(impl_->components[i], (**inputs)[i]);
    if (!component_result) return std::optional<UrlPatternResult>();
    result.*kResultComponents[i] = std::move(component_result).value();
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

bool UrlPattern::test(const Url& url) const {
  const auto& c = impl_->components;
  // Cheap components first: most URLs fail on the scheme or host.
  const std::optional<std::string_view> query = url.query();
  const std::optional<std::string_view> fragment = url.fragment();
  return component_test(c[kProtocol], url.scheme()) &&
         component_test(c[kHostname], url.hostname()) && component_test(c[kPort], url.port()) &&
         component_test(c[kUsername], url.username()) &&
         component_test(c[kPassword], url.password()) &&
         component_test(c[kPathname], url.pathname()) &&
         component_test(c[kSearch], query.value_or("")) &&
         component_test(c[kHash], fragment.value_or(""));
}

std::string_view UrlPattern::protocol() const {
  return impl_->components[kProtocol].pattern_string;
}
std::string_view UrlPattern::username() const {
  return impl_->components[kUsername].pattern_string;
}
std::string_view UrlPattern::password() const {
  return impl_->components[kPassword].pattern_string;
}
std::string_view UrlPattern::hostname() const {
  return impl_->components[kHostname].pattern_string;
}
std::string_view UrlPattern::port() const {
  return impl_->components[kPort].pattern_string;
}
std::string_view UrlPattern::pathname() const {
  return impl_->components[kPathname].pattern_string;
}
std::string_view UrlPattern::search() const {
  return impl_->components[kSearch].pattern_string;
}
std::string_view UrlPattern::hash() const {
  return impl_->components[kHash].pattern_string;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
bool UrlPattern::has_regexp_groups() const {
  return std::any_of(impl_->components.begin(), impl_->components.end(),
                     [](const Component& c) { return c.has_regexp_groups; });
}

}  // namespace zen::web
