// The web-platform-tests URL data, run case by case. Every failing case is reported with its
// input; a test does not stop at the first one. Inputs are copied into exact-size buffers so
// that the address sanitizer sees any read past their end.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/web/url_idna_exceptions.h"
#include "tests/web/url_wpt_data.h"
#include "web/url.h"
#include "web/url_record.h"
#include "web/urlencoded.h"

namespace zen::web {
namespace {

using nlohmann::json;
using testing::CaseCounts;
using testing::ExactBuffer;
using testing::json_quoted;

using testing::kIdnaTestV2Exceptions;
using testing::KnownExceptions;
using testing::kToAsciiExceptions;

// Collects the differences of one case and reports them as one failure naming the case.
class CaseCheck {
 public:
  explicit CaseCheck(std::string name) : name_(std::move(name)) {}

  void expect_eq(std::string_view what, std::string_view actual, std::string_view expected) {
    if (actual != expected) {
      problems_ += "\n  " + std::string(what) + ": got " + json_quoted(actual) + ", expected " +
                   json_quoted(expected);
    }
  }
  void problem(std::string text) { problems_ += "\n  " + text; }
  bool ok() const { return problems_.empty(); }

  // Reports the case, or checks that a listed case still fails as documented.
  void finish(CaseCounts& counts, const KnownExceptions* known = nullptr) {
    ++counts.cases;
    const std::string* reason = nullptr;
    if (known != nullptr) {
      if (auto it = known->find(listed_key_); it != known->end()) reason = &it->second;
    }
    if (reason != nullptr) {
      if (ok()) {
        ++counts.failed;
        ADD_FAILURE() << name_ << " is listed as a known exception (" << *reason
                      << ") but passes: take it off the list";
      } else {
        ++counts.listed;
      }
      return;
    }
    if (ok()) {
      ++counts.passed;
    } else {
      ++counts.failed;
      ADD_FAILURE() << name_ << problems_;
    }
  }
  void set_listed_key(std::string key) { listed_key_ = std::move(key); }

 private:
  std::string name_;
  std::string problems_;
  std::string listed_key_;
};

std::optional<std::string> optional_string(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// The getters the URL API offers, by their name in the data files.
std::string_view getter(const Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  ADD_FAILURE() << "unknown URL attribute " << name;
  return {};
}

constexpr const char* kAttributes[] = {"href",     "protocol", "username", "password", "host",
                                       "hostname", "port",     "pathname", "search",   "hash"};

void expect_url_matches(CaseCheck& check, const Url& url, const json& expected) {
  for (const char* attribute : kAttributes) {
    if (auto value = optional_string(expected, attribute)) {
      check.expect_eq(attribute, getter(url, attribute), *value);
    }
  }
  if (auto origin = optional_string(expected, "origin")) {
    check.expect_eq("origin", url.origin(), *origin);
  }
  if (auto search_params = optional_string(expected, "searchParams")) {
    // URLSearchParams' serialization of the query, from the urlencoded parser and serializer.
    check.expect_eq("searchParams",
                    urlencoded_serialize(urlencoded_parse(url.query().value_or(""))),
                    *search_params);
  }
}

// The serializer's output parses back to itself.
void expect_idempotent(CaseCheck& check, const Url& url) {
  ExactBuffer href(url.href());
  auto again = Url::parse(href.view());
  if (!again) {
    check.problem("href does not parse again: " + again.error().message);
  } else {
    check.expect_eq("href after parsing the href again", again->href(), url.href());
  }
}

std::string describe(const json& entry) {
  std::string name = "input " + json_quoted(entry.at("input").get<std::string>());
  if (auto base = optional_string(entry, "base")) name += " base " + json_quoted(*base);
  return name;
}

TEST(UrlWpt, UrlTestData) {
  const json data = testing::load_wpt_json("urltestdata.json");
  CaseCounts counts;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    CaseCheck check(describe(entry));
    const ExactBuffer input(entry.at("input").get<std::string>());
    const std::optional<std::string> base_text = optional_string(entry, "base");
    std::optional<ExactBuffer> base;
    if (base_text) base.emplace(*base_text);

    Result<Url> url = base ? Url::parse(input.view(), base->view()) : Url::parse(input.view());
    // The same through an already parsed base, which goes through Url::to_record().
    if (base) {
      auto parsed_base = Url::parse(base->view());
      if (parsed_base) {
        auto via_object = Url::parse(input.view(), &*parsed_base);
        if (via_object.ok() != url.ok() || (url && via_object->href() != url->href())) {
          check.problem("parsing against the parsed base differs from parsing against its text");
        }
      }
    }

    if (entry.value("failure", false)) {
      if (url) {
        check.problem("expected failure, got " + json_quoted(url->href()));
      } else if (url.error().message.empty()) {
        check.problem("failure without an error message");
      }
    } else if (!url) {
      check.problem("failed: " + url.error().message);
    } else {
      expect_url_matches(check, *url, entry);
      expect_idempotent(check, *url);
      const Url copy = Url::from_record(url->to_record());
      check.expect_eq("href after to_record/from_record", copy.href(), url->href());
    }
    check.finish(counts);
  }
  counts.print("urltestdata.json");
  EXPECT_GT(counts.passed, 800u);
}

// As the harness does: the host of "https://" + input + "/x", and the host and hostname
// setters on "https://x/x".
TEST(UrlWpt, ToAscii) {
  const json data = testing::load_wpt_json("toascii.json");
  CaseCounts counts;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const std::optional<std::string> output = optional_string(entry, "output");
    CaseCheck check("input " + json_quoted(input));
    check.set_listed_key(input);

    const ExactBuffer text("https://" + input + "/x");
    auto url = Url::parse(text.view());
    if (!output) {
      if (url) check.problem("expected failure, got " + json_quoted(url->href()));
    } else if (!url) {
      check.problem("failed: " + url.error().message);
    } else {
      check.expect_eq("host", url->host(), *output);
      check.expect_eq("hostname", url->hostname(), *output);
      check.expect_eq("pathname", url->pathname(), "/x");
      check.expect_eq("href", url->href(), "https://" + *output + "/x");
    }

    const ExactBuffer value(input);
    for (const bool hostname_setter : {false, true}) {
      Url target = *Url::parse("https://x/x");
      if (hostname_setter) {
        target.set_hostname(value.view());
      } else {
        target.set_host(value.view());
      }
      const char* what = hostname_setter ? "hostname setter" : "host setter";
      check.expect_eq(what, target.host(), output.value_or("x"));
    }
    check.finish(counts, &kToAsciiExceptions);
  }
  counts.print("toascii.json");
}

// Query and fragment of "https://doesnotmatter.invalid/?" + input + "#" + input, UTF-8 only.
TEST(UrlWpt, PercentEncoding) {
  const json data = testing::load_wpt_json("percent-encoding.json");
  CaseCounts counts;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const std::string expected = entry.at("output").at("utf-8").get<std::string>();
    CaseCheck check("input " + json_quoted(input));
    const ExactBuffer text("https://doesnotmatter.invalid/?" + input + "#" + input);
    auto url = Url::parse(text.view());
    if (!url) {
      check.problem("failed: " + url.error().message);
    } else {
      check.expect_eq("search", url->search(), "?" + expected);
      check.expect_eq("hash", url->hash(), "#" + expected);
    }
    check.finish(counts);
  }
  counts.print("percent-encoding.json");
  EXPECT_GT(counts.passed, 0u);
}

// Domain to ASCII with beStrict false, as the file's README says.
TEST(UrlWpt, IdnaTestV2) {
  const json data = testing::load_wpt_json("IdnaTestV2.json");
  CaseCounts counts;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    if (testing::has_lone_surrogate(entry)) {
      ++counts.cases;
      ++counts.skipped;
      std::cout << "skipped (not representable in UTF-8): IdnaTestV2 case with comment "
                << json_quoted(entry.value("comment", "")) << "\n";
      continue;
    }
    const std::string input = entry.at("input").get<std::string>();
    const std::optional<std::string> output = optional_string(entry, "output");
    CaseCheck check("input " + json_quoted(input));
    check.set_listed_key(input);
    const ExactBuffer domain(input);
    auto result = domain_to_ascii(domain.view());
    if (input.empty()) {
      // UTS #46 gives the empty string, which the URL Standard's domain to ASCII turns into
      // failure (the upstream harness skips this case: an empty host cannot reach it).
      if (result)
        check.problem("expected failure for the empty domain, got " + json_quoted(*result));
    } else if (!output) {
      if (result) check.problem("expected failure, got " + json_quoted(*result));
    } else if (!result) {
      check.problem("failed: " + result.error().message);
    } else {
      check.expect_eq("result", *result, *output);
    }
    check.finish(counts, &kIdnaTestV2Exceptions);
  }
  counts.print("IdnaTestV2.json");
}

using Setter = std::function<void(Url&, std::string_view)>;

const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> kSetters = {
      {"href", [](Url& u, std::string_view v) { u.set_href(v); }},
      {"protocol", [](Url& u, std::string_view v) { u.set_protocol(v); }},
      {"username", [](Url& u, std::string_view v) { u.set_username(v); }},
      {"password", [](Url& u, std::string_view v) { u.set_password(v); }},
      {"host", [](Url& u, std::string_view v) { u.set_host(v); }},
      {"hostname", [](Url& u, std::string_view v) { u.set_hostname(v); }},
      {"port", [](Url& u, std::string_view v) { u.set_port(v); }},
      {"pathname", [](Url& u, std::string_view v) { u.set_pathname(v); }},
      {"search", [](Url& u, std::string_view v) { u.set_search(v); }},
      {"hash", [](Url& u, std::string_view v) { u.set_hash(v); }},
  };
  return kSetters;
}

TEST(UrlWpt, Setters) {
  const json data = testing::load_wpt_json("setters_tests.json");
  CaseCounts counts;
  for (const auto& [attribute, cases] : data.items()) {
    if (attribute == "comment") continue;
    const auto setter = setters().find(attribute);
    ASSERT_NE(setter, setters().end()) << "no setter for " << attribute;
    for (const json& entry : cases) {
      const std::string href = entry.at("href").get<std::string>();
      const std::string new_value = entry.at("new_value").get<std::string>();
      CaseCheck check(attribute + " setter on " + json_quoted(href) + " with " +
                      json_quoted(new_value));
      auto url = Url::parse(href);
      if (!url) {
        check.problem("href does not parse: " + url.error().message);
      } else {
        const ExactBuffer value(new_value);
        setter->second(*url, value.view());
        for (const auto& [name, expected] : entry.at("expected").items()) {
          check.expect_eq(name, getter(*url, name), expected.get<std::string>());
        }
        expect_idempotent(check, *url);
      }
      check.finish(counts);
    }
  }
  counts.print("setters_tests.json");
  EXPECT_GT(counts.passed, 250u);
}

}  // namespace
}  // namespace zen::web
