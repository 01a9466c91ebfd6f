// Fuzz target for the URL parser, the setters, domain to ASCII and the urlencoded format.
//
// The property: whatever parses serializes to a string that parses back to itself, also after
// any setter, and nothing crashes. Built with libFuzzer when fuzzing; ordinary builds link
// replay_main.cpp, a main() that runs the same check over corpus files, so the
// ordinary test run covers the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "web/url.h"
#include "web/url_record.h"
#include "web/urlencoded.h"

namespace {

using zen::web::Url;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "url_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The serialization parses back to itself, and the record form keeps it.
void expect_stable(const Url& url, const char* after) {
  auto again = Url::parse(url.href());
  if (!again) fail(after, url.href() + " does not parse again: " + again.error().message);
  if (again->href() != url.href()) fail(after, url.href() + " parses again as " + again->href());
  if (Url::from_record(url.to_record()).href() != url.href()) {
    fail(after, url.href() + " changes through to_record/from_record");
  }
  (void)url.origin();
}

constexpr const char* kBases[] = {
    "https://user:pass@example.com:8080/a/b?q#f",
    "file:///C:/dir/file?x",
    "file://host/share",
    "sc://h:1/p/q?r#s",
    "sc:/a/b",
    "sc:opaque path?q#f",
    "http://[::1]/",
    "blob:https://example.com/id",
};

using Setter = void (*)(Url&, std::string_view);
struct NamedSetter {
  const char* name;
  Setter apply;
};

constexpr NamedSetter kSetters[] = {
    {"protocol setter", [](Url& u, std::string_view v) { u.set_protocol(v); }},
    {"username setter", [](Url& u, std::string_view v) { u.set_username(v); }},
    {"password setter", [](Url& u, std::string_view v) { u.set_password(v); }},
    {"host setter", [](Url& u, std::string_view v) { u.set_host(v); }},
    {"hostname setter", [](Url& u, std::string_view v) { u.set_hostname(v); }},
    {"port setter", [](Url& u, std::string_view v) { u.set_port(v); }},
    {"pathname setter", [](Url& u, std::string_view v) { u.set_pathname(v); }},
    {"search setter", [](Url& u, std::string_view v) { u.set_search(v); }},
    {"hash setter", [](Url& u, std::string_view v) { u.set_hash(v); }},
};

void check_setter(const Url& start, const NamedSetter& setter, std::string_view value) {
  Url url = start;
  setter.apply(url, value);
  expect_stable(url, setter.name);
}

void check_domain_to_ascii(std::string_view input) {
  auto ascii = zen::web::domain_to_ascii(input);
  if (!ascii) return;
  auto again = zen::web::domain_to_ascii(*ascii);
  if (!again || *again != *ascii) fail("domain_to_ascii is not stable", *ascii);
}

void check_urlencoded(std::string_view input) {
  const std::string once = zen::web::urlencoded_serialize(zen::web::urlencoded_parse(input));
  const std::string twice = zen::web::urlencoded_serialize(zen::web::urlencoded_parse(once));
  if (once != twice) fail("urlencoded parse/serialize is not stable", once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto url = Url::parse(input);
  if (url) expect_stable(*url, "parse");
  check_domain_to_ascii(input);
  check_urlencoded(input);
  if (input.empty()) return 0;

  // The first byte picks a base and a setter; the rest is parsed against the base and given to
  // the setter, on the base and on the URL parsed above.
  constexpr std::size_t kBaseCount = std::size(kBases);
  constexpr std::size_t kSetterCount = std::size(kSetters);
  const auto selector = static_cast<std::size_t>(data[0]);
  const std::string_view rest = input.substr(1);
  const Url base = *Url::parse(kBases[selector % kBaseCount]);
  const NamedSetter& setter = kSetters[(selector / kBaseCount) % kSetterCount];
  if (auto relative = Url::parse(rest, &base)) expect_stable(*relative, "parse with a base");
  check_setter(base, setter, rest);
  if (url) check_setter(*url, setter, rest);
  return 0;
}
