// The script bridge's message, as the engine's private world relays it: what the page asks
// for, and where the calling frame comes from. Pure functions, so they can be tested and
// fuzzed without a web engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/acl.h"
#include "web/result.h"
#include "web/url.h"

namespace zen::shell {

// A page's command: the key and its arguments (always a JSON object).
struct BridgeRequest {
  std::string key;
  nlohmann::json args;
};

// Decodes the page's payload {"cmd": key, "args": {...}}. Other members are ignored; an
// absent or null "args" is an empty object.
Result<BridgeRequest> decode_bridge_payload(std::string_view payload);

// Where a call comes from, as far as the access check cares.
struct CallerFrame {
  bool local = false;           // one of the embedded assets
  std::optional<web::Url> url;  // remote frames only, and only a trustworthy URL
};

// `origin` is the frame's origin as the engine reports it, `url` its address. A frame is
// local when both are on the embedded-asset origin; a remote frame gets its URL only when
// that URL's origin is the frame's own, so sandboxed, srcdoc and about:blank frames (whose
// origin is not their URL's) have no URL a grant could match.
CallerFrame classify_caller(std::string_view origin, std::string_view url);

// The access check's view of a call from `frame` shown in the window `label`. The result
// points into `frame`.
CallOrigin call_origin(const CallerFrame& frame, const std::string& label);

}  // namespace zen::shell
