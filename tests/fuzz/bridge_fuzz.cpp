// Fuzz target for the script bridge's message decoding and the access check behind it.
//
// Input: the frame's origin, a newline, the frame's URL, a newline, the page's payload. The
// properties: nothing crashes; a decoded request re-encodes to itself; a frame is local only
// on the asset origin and carries a URL only when that URL's origin is its own; the shipped
// policy allows nothing but the notification keys from the window "main"; a refusal carries
// the key whole. Ordinary builds link it with replay_main.cpp, a main() that runs the same check
// over corpus files, so the ordinary test run covers the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/descriptor.h"
#include "shell/app.h"
#include "shell/bridge.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "bridge_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

const zen::shell::AccessPolicy& policy() {
  static const auto p = zen::config::build_access_policy("https://zentrova.ai");
  return p;
}

std::string_view next_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == rest.npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view origin = next_line(rest);
  const std::string_view url = next_line(rest);
  const std::string_view payload = rest;

  auto frame = zen::shell::classify_caller(origin, url);
  if (frame.local && origin != zen::shell::kAssetOrigin) fail("local off the asset origin", url);
  if (frame.local && frame.url) fail("local and remote at once", url);
  if (frame.url && frame.url->origin() != origin) fail("URL of another origin", url);

  auto request = zen::shell::decode_bridge_payload(payload);
  if (!request) {
    if (request.error().message.rfind("invalid bridge message: ", 0) != 0) {
      fail("unexpected error", request.error().message);
    }
    return 0;
  }
  if (!request->args.is_object()) fail("args not an object", payload);
  const auto again = nlohmann::json{{"cmd", request->key}, {"args", request->args}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto decoded = zen::shell::decode_bridge_payload(again);
  if (!decoded || decoded->key != request->key || decoded->args != request->args) {
    fail("does not decode to itself", again);
  }

  for (const char* window : {"main", "other"}) {
    auto decision =
        zen::shell::check_access(policy(), request->key, zen::shell::call_origin(frame, window));
    if (decision.allowed) {
      if (std::string_view(window) != "main") fail("allowed outside main", request->key);
      if (request->key.rfind("plugin:notification|", 0) != 0) fail("allowed", request->key);
      if (decision.grants.size() != 1 || decision.grants[0]->local != frame.local) {
        fail("grants do not fit the call", request->key);
      }
    }
  }
  const auto refusal = zen::shell::refusal_message(request->key);
  if (refusal != "Command " + request->key + " not allowed by ACL") fail("refusal", refusal);
  return 0;
}
