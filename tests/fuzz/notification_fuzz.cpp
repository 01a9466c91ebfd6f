// Fuzz target for the decoding of a page's notification options.
//
// Input: JSON text. The properties: nothing crashes; a decoded notification takes its title,
// body and sound from the text's own members; a failure names one of the twenty recognized
// keys that is present with a value; the sound rule always gives silence, the default sound
// or the text itself. Ordinary builds link it with replay_main.cpp, a main() that runs the same
// check over corpus files, so the ordinary test run covers the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "services/notification.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "notification_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

const std::set<std::string, std::less<>> kRecognized = {
    "title",     "body",         "sound", "id",           "channelId",  "schedule", "largeBody",
    "summary",   "actionTypeId", "group", "groupSummary", "inboxLines", "icon",     "largeIcon",
    "iconColor", "attachments",  "extra", "ongoing",      "autoCancel", "silent",
};

std::optional<std::string> text_member(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail("a non-text member decoded", name);
  return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto options = nlohmann::json::parse(text, nullptr, false);
  if (options.is_discarded()) return 0;
  auto decoded = zen::services::decode_notification_options(options);
  if (!decoded) {
    const auto& message = decoded.error().message;
    if (!options.is_object()) {
      if (message != "options must be an object") fail("wrong error", message);
      return 0;
    }
    constexpr std::string_view kPrefix = "invalid type for notification option `";
    if (message.rfind(kPrefix, 0) != 0 || message.back() != '`') fail("wrong error", message);
    const auto key = message.substr(kPrefix.size(), message.size() - kPrefix.size() - 1);
    if (!kRecognized.count(key)) fail("error names an unknown key", key);
    if (!options.contains(key) || options[key].is_null()) fail("error names an absent key", key);
    return 0;
  }
  if (!options.is_object()) fail("a non-object decoded", text);
  if (decoded->title != text_member(options, "title")) fail("title", text);
  if (decoded->body != text_member(options, "body")) fail("body", text);
  if (decoded->sound != text_member(options, "sound")) fail("sound", text);
  const auto sound = zen::services::sound_for(decoded->sound);
  if (!decoded->sound || decoded->sound->empty()) {
    if (!sound.empty()) fail("sound from nothing", sound);
  } else if (*decoded->sound == "NSUserNotificationDefaultSoundName") {
    if (sound != zen::shell::NativeNotification::kDefaultSound) fail("default sound", sound);
  } else if (sound != *decoded->sound) {
    fail("named sound", sound);
  }
  return 0;
}
