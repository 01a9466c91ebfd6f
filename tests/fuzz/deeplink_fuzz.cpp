// Fuzz target for the deep-link payload handler: the "deep-link://new-url" payload as the
// handler reads it, and the road there from a launch's arguments.
//
// The properties: nothing crashes; a navigation always goes to the callback address on the
// base's origin with exactly one "token" pair, and it parses back to itself; and the payload
// the deep-link service makes from any arguments is never dropped as malformed: it signs in
// exactly when its first link has a "token" pair. Ordinary builds link it with replay_main.cpp, a
// main() that runs the same check over corpus files, so the ordinary test run covers the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/deep_link.h"
#include "src/hooks.h"
#include "web/url.h"
#include "web/urlencoded.h"

namespace {

using zen::web::Url;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "deeplink_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

constexpr std::string_view kBase = "https://app.zentrova.test";

void check_payload(std::string_view payload) {
  auto sign_in = zen::app::sign_in_for(payload, kBase);
  if (!sign_in) return;
  if (!sign_in->target) fail("the callback address of a valid base did not parse", payload);
  const Url& target = *sign_in->target;
  if (target.origin() != kBase || target.pathname() != "/auth/callback") {
    fail("the navigation leaves the callback address", target.href());
  }
  auto pairs = zen::web::urlencoded_parse(target.query().value_or(""));
  if (pairs.size() != 1 || pairs[0].first != "token") {
    fail("the callback query is not one token pair", target.href());
  }
  auto again = Url::parse(target.href());
  if (!again || again->href() != target.href())
    fail("the target does not parse back", target.href());
}

bool has_token(const std::string& link) {
  auto url = Url::parse(link);
  if (!url) fail("a link the service passed on does not parse", link);
  for (const auto& [name, value] : zen::web::urlencoded_parse(url->query().value_or(""))) {
    if (name == "token") return true;
  }
  return false;
}

// The input as a launch's arguments, split at NUL bytes (the program path first).
void check_service_payload(std::string_view input) {
  std::vector<std::string> args{"zentrova-desktop"};
  for (std::size_t start = 0;;) {
    auto end = input.find('\0', start);
    args.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto links = zen::services::DeepLink::links_in(args, {"zentrova", "other"});
  // What the service emits. URL serializations are ASCII, so this never throws.
  const std::string payload = nlohmann::json(links).dump();
  auto sign_in = zen::app::sign_in_for(payload, kBase);
  std::string first_ours;
  for (const auto& link : links) {
    if (link.rfind("zentrova:", 0) == 0) {
      first_ours = link;
      break;
    }
  }
  const bool expected = !first_ours.empty() && has_token(first_ours);
  if (sign_in.has_value() != expected) fail("the service's own payload was misread", payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_payload(input);
  check_service_payload(input);
  return 0;
}
