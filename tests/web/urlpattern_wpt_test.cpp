// URL Pattern against the web-platform-tests data (urlpatterntestdata.json): constructor
// results, component pattern strings, and test()/exec() results. Every case runs; each
// failure is reported with its pattern and inputs, and the run ends with the counts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.h"
#include "web/urlpattern.h"
#include "web/urlpattern_internal.h"

namespace {

using nlohmann::json;
using zen::web::Url;
using zen::web::UrlPattern;
using zen::web::UrlPatternComponentResult;
using zen::web::UrlPatternInit;
using zen::web::UrlPatternInput;
using zen::web::UrlPatternOptions;
using zen::web::UrlPatternResult;
using zen::web::urlpattern_detail::kInitComponents;
using zen::web::urlpattern_detail::kResultComponents;

constexpr std::array<const char*, 8> kComponents = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash",
};

// Cases this build does not meet, by name, with the reason. A listed case that starts to
// pass fails the run, so the list stays true.
const std::map<std::string, std::string>& known_failures() {
  static const std::map<std::string, std::string> list = {};
  return list;
}

// JSON escapes of lone UTF-16 surrogates (which JavaScript strings can hold and UTF-8 text
// cannot) make strict parsers reject the whole file. They are rewritten to this noncharacter,
// which the data never uses, so the file loads and such cases can be skipped.
constexpr std::string_view kLoneSurrogateMark = "\xEF\xB7\x90";  // U+FDD0

std::optional<unsigned> escaped_utf16_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

std::string mark_lone_surrogates(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i++];
      continue;
    }
    const auto unit = escaped_utf16_unit(raw, i);
    if (!unit) {
      out.append(raw.substr(i, 2));  // any other escape, "\\" included
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto trail = escaped_utf16_unit(raw, i + 6);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        out.append(raw.substr(i, 12));
        i += 12;
        continue;
      }
    }
    out.append(*unit >= 0xD800 && *unit <= 0xDFFF ? "\\uFDD0" : raw.substr(i, 6));
    i += 6;
  }
  return out;
}

json load_test_data() {
  std::ifstream file(ZEN_WPT_DIR "/urlpatterntestdata.json", std::ios::binary);
  std::stringstream raw;
  raw << file.rdbuf();
  return json::parse(mark_lone_surrogates(raw.str()));
}

// Copies strings into heap blocks of exactly their size, so that AddressSanitizer reports
// any read past the end of an input.
class ExactBuffers {
 public:
  std::string_view hold(const std::string& s) {
    buffers_.push_back(std::make_unique<char[]>(s.size()));
    std::memcpy(buffers_.back().get(), s.data(), s.size());
    return {buffers_.back().get(), s.size()};
  }

 private:
  std::vector<std::unique_ptr<char[]>> buffers_;
};

UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  for (std::size_t i = 0; i < kComponents.size(); ++i) {
    if (auto it = object.find(kComponents[i]); it != object.end()) {
      init.*kInitComponents[i] = it->get<std::string>();
    }
  }
  if (auto it = object.find("baseURL"); it != object.end()) init.base_url = it->get<std::string>();
  return init;
}

// The JavaScript call's arguments, converted as the Web IDL bindings would.
struct Arguments {
  UrlPatternInput input = UrlPatternInit{};
  std::optional<std::string_view> base_url;
  UrlPatternOptions options;
  bool conversion_fails = false;  // the bindings throw before any URL Pattern algorithm runs
};

Arguments convert_arguments(const json& args, ExactBuffers& buffers) {
  Arguments out;
  if (args.empty()) return out;
  if (args[0].is_string()) {
    out.input = buffers.hold(args[0].get<std::string>());
  } else {
    out.input = init_from(args[0]);
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_string() && i == 1) {
      out.base_url = buffers.hold(args[i].get<std::string>());
    } else if (args[i].is_object() && i == args.size() - 1) {
      out.options.ignore_case = args[i].value("ignoreCase", false);
    } else {
      // (input, options, baseURL): the string lands where the options dictionary belongs.
      out.conversion_fails = true;
    }
  }
  return out;
}

// Component values of the pattern's base URL the way the URL API's getters give them,
// less the ":" after the protocol and the "?" or "#" before the search and hash.
std::optional<std::string> base_url_component(const json& pattern, std::size_t component) {
  std::optional<std::string> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    base = pattern[0]["baseURL"].get<std::string>();
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base = pattern[1].get<std::string>();
  }
  if (!base) return std::nullopt;
  auto url = Url::parse(*base);
  if (!url) return std::nullopt;
  const std::array<std::string_view, 8> values = {
      url->protocol(), url->username(), url->password(), url->hostname(),
      url->port(),     url->pathname(), url->search(),   url->hash(),
  };
  std::string value(values[component]);
  if (component == 0 && !value.empty()) value.pop_back();
  if ((component == 6 || component == 7) && !value.empty()) value.erase(0, 1);
  return value;
}

// The harness's rules for a component whose pattern string the case does not spell out.
std::string expected_pattern_string(const json& entry, std::size_t component) {
  const char* name = kComponents[component];
  if (entry.contains("expected_obj") && entry["expected_obj"].contains(name)) {
    return entry["expected_obj"][name].get<std::string>();
  }
  if (entry.contains("exactly_empty_components")) {
    for (const auto& empty : entry["exactly_empty_components"]) {
      if (empty == name) return "";
    }
  }
  const json& pattern = entry["pattern"];
  const bool init = !pattern.empty() && pattern[0].is_object();
  if (init && pattern[0].contains(name) && !pattern[0][name].get<std::string>().empty()) {
    return pattern[0][name].get<std::string>();
  }
  // A component after one that the init gives is a wildcard, not inherited from the base.
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"username", {}},
      {"password", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (init) {
    for (const auto& earlier : kEarlier.at(name)) {
      if (pattern[0].contains(earlier)) return "*";
    }
  }
  if (component != 1 && component != 2) {
    if (auto value = base_url_component(pattern, component)) return *value;
  }
  return "*";
}

std::string describe(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "undefined";
}

std::string describe(const UrlPatternComponentResult& result) {
  std::string out = "{input: \"" + result.input + "\", groups: {";
  for (const auto& [name, value] : result.groups)
    out += name + ": " + describe(value) + ", ";
  return out + "}}";
}

UrlPatternComponentResult expected_component_result(const json& entry, std::size_t component) {
  const json& expected = entry["expected_match"];
  const char* name = kComponents[component];
  UrlPatternComponentResult result;
  if (expected.contains(name)) {
    result.input = expected[name]["input"].get<std::string>();
    for (const auto& [group, value] : expected[name]["groups"].items()) {
      result.groups[group] =
          value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    return result;
  }
  // An unlisted component saw the empty input: a wildcard captures it, "" captures nothing.
  bool exactly_empty = false;
  if (entry.contains("exactly_empty_components")) {
    for (const auto& empty : entry["exactly_empty_components"])
      exactly_empty |= empty == name;
  }
  if (!exactly_empty) result.groups["0"] = "";
  return result;
}

// Runs one case; returns what went wrong, empty when it passed.
std::vector<std::string> run_case(const json& entry) {
  std::vector<std::string> problems;
  ExactBuffers buffers;
  const Arguments args = convert_arguments(entry["pattern"], buffers);
  const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  if (args.conversion_fails) {
    if (!expect_error) problems.push_back("the arguments cannot be converted");
    return problems;
  }
  auto pattern = UrlPattern::create(args.input, args.base_url, args.options);
  if (expect_error) {
    if (pattern) problems.push_back("create() succeeded; expected an error");
    return problems;
  }
  if (!pattern) {
    problems.push_back("create() failed: " + pattern.error().message);
    return problems;
  }
  const std::array<std::string_view, 8> actual = {
      pattern->protocol(), pattern->username(), pattern->password(), pattern->hostname(),
      pattern->port(),     pattern->pathname(), pattern->search(),   pattern->hash(),
  };
  for (std::size_t i = 0; i < kComponents.size(); ++i) {
    const std::string expected = expected_pattern_string(entry, i);
    if (actual[i] != expected) {
      problems.push_back(std::string(kComponents[i]) + " is \"" + std::string(actual[i]) +
                         "\"; expected \"" + expected + "\"");
    }
  }
  if (!entry.contains("inputs") || !entry.contains("expected_match")) return problems;

  const Arguments inputs = convert_arguments(entry["inputs"], buffers);
  const json& expected_match = entry["expected_match"];
  auto tested = pattern->test(inputs.input, inputs.base_url);
  auto executed = pattern->exec(inputs.input, inputs.base_url);
  if (expected_match == "error") {
    if (tested) problems.push_back("test() succeeded; expected an error");
    if (executed) problems.push_back("exec() succeeded; expected an error");
    return problems;
  }
  if (!tested || !executed) {
    problems.push_back("test() or exec() failed: " +
                       (tested ? executed.error().message : tested.error().message));
    return problems;
  }
  const bool should_match = !expected_match.is_null();
  if (*tested != should_match) {
    problems.push_back(std::string("test() is ") + (*tested ? "true" : "false"));
  }
  if (executed->has_value() != should_match) {
    problems.push_back(std::string("exec() ") + (executed->has_value() ? "matched" : "is null"));
  }
  if (!should_match || !executed->has_value()) return problems;
  const UrlPatternResult& result = **executed;
  for (std::size_t i = 0; i < kComponents.size(); ++i) {
    const UrlPatternComponentResult expected = expected_component_result(entry, i);
    const UrlPatternComponentResult& got = result.*kResultComponents[i];
    if (got.input != expected.input || got.groups != expected.groups) {
      problems.push_back(std::string("exec().") + kComponents[i] + " is " + describe(got) +
                         "; expected " + describe(expected));
    }
  }
  return problems;
}

std::string case_name(const json& entry) {
  std::string name = "Pattern: " + entry["pattern"].dump();
  if (entry.contains("inputs")) name += " Inputs: " + entry["inputs"].dump();
  return name;
}

TEST(UrlPatternWpt, UrlPatternTestData) {
  const json data = load_test_data();
  ASSERT_TRUE(data.is_array());
  int passed = 0;
  int skipped = 0;
  int listed = 0;
  for (const json& entry : data) {
    const std::string name = case_name(entry);
    if (entry.dump().find(kLoneSurrogateMark) != std::string::npos) {
      ++skipped;
      std::printf("skipped, not representable in UTF-8: %s\n", name.c_str());
      continue;
    }
    std::vector<std::string> problems;
    try {
      problems = run_case(entry);
    } catch (const std::exception& e) {
      problems.push_back(std::string("exception: ") + e.what());
    }
    const auto known = known_failures().find(name);
    if (known != known_failures().end()) {
      ++listed;
      EXPECT_FALSE(problems.empty()) << name << "\n  passes now; take it off the list";
      continue;
    }
    if (problems.empty()) {
      ++passed;
      continue;
    }
    std::string message = name;
    for (const auto& problem : problems)
      message += "\n  " + problem;
    ADD_FAILURE() << message;
  }
  std::printf("urlpatterntestdata.json: %d passed, %d listed, %d skipped of %zu cases\n", passed,
              listed, skipped, data.size());
  for (const auto& [name, reason] : known_failures()) {
    std::printf("listed: %s\n  because %s\n", name.c_str(), reason.c_str());
  }
  EXPECT_EQ(passed + listed + skipped, static_cast<int>(data.size()));
}

}  // namespace
