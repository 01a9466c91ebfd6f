#include "shell/bridge.h"

#include "shell/app.h"

namespace zen::shell {

Result<BridgeRequest> decode_bridge_payload(std::string_view payload) {
  // The JSON reader would stop at a NUL byte and take what came before for the message.
  constexpr std::string_view kUnreadable = "invalid bridge message: not valid JSON";
  if (payload.find('\0') != payload.npos) return Error{std::string(kUnreadable)};
  auto message = nlohmann::json::parse(payload, nullptr, false);
  // Lone surrogates ("\ud800", which JSON.stringify writes) and invalid UTF-8 end up here.
  if (message.is_discarded()) return Error{std::string(kUnreadable)};
  if (!message.is_object()) return Error{"invalid bridge message: not a JSON object"};
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return Error{"invalid bridge message: cmd must be a string"};
  }
  BridgeRequest request{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return Error{"invalid bridge message: args must be an object"};
    request.args = std::move(*args);
  }
  return request;
}

CallerFrame classify_caller(std::string_view origin, std::string_view url) {
  CallerFrame frame;
  auto parsed = web::Url::parse(url);
  if (!parsed) return frame;
  if (origin == kAssetOrigin) {
    // The engine gives our scheme a tuple origin; the URL standard calls it opaque, so the
    // address is compared part by part.
    frame.local = parsed->scheme() == kAssetScheme && parsed->hostname() == kAssetHost &&
                  !parsed->port_number();
    return frame;
  }
  if (origin != "null" && parsed->origin() == origin) frame.url = std::move(parsed.value());
  return frame;
}

CallOrigin call_origin(const CallerFrame& frame, const std::string& label) {
  // The shell's web views carry their window's label.
  return CallOrigin{label, label, frame.local, frame.url ? &*frame.url : nullptr};
}

}  // namespace zen::shell
