#include "services/notification.h"

#include <cstdint>

#include "services/scripts.h"

namespace zen::services {
namespace {

enum class Kind { string, integer, boolean, object, string_array, object_array };

struct Key {
  std::string_view name;
  Kind kind;
};

constexpr Key kKeys[] = {
    {"title", Kind::string},         {"body", Kind::string},
    {"sound", Kind::string},         {"id", Kind::integer},
    {"channelId", Kind::string},     {"schedule", Kind::object},
    {"largeBody", Kind::string},     {"summary", Kind::string},
    {"actionTypeId", Kind::string},  {"group", Kind::string},
    {"groupSummary", Kind::boolean}, {"inboxLines", Kind::string_array},
    {"icon", Kind::string},          {"largeIcon", Kind::string},
    {"iconColor", Kind::string},     {"attachments", Kind::object_array},
    {"extra", Kind::object},         {"ongoing", Kind::boolean},
    {"autoCancel", Kind::boolean},   {"silent", Kind::boolean},
};

bool fits(const nlohmann::json& v, Kind kind) {
  switch (kind) {
    case Kind::string:
      return v.is_string();
    case Kind::integer:
      // A 32-bit signed number; large unsigned values must not wrap into that range.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= INT32_MAX;
      return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
             v.get<std::int64_t>() <= INT32_MAX;
    case Kind::boolean:
      return v.is_boolean();
    case Kind::object:
      return v.is_object();
    case Kind::string_array:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
    case Kind::object_array:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_object()) return false;
      }
      return true;
  }
  return false;
}

constexpr std::string_view kDefaultSoundName = "NSUserNotificationDefaultSoundName";

}  // namespace

Result<NotificationOptions> decode_notification_options(const nlohmann::json& options) {
  if (!options.is_object()) return Error{"options must be an object"};
  NotificationOptions out;
  for (const auto& key : kKeys) {
    auto it = options.find(key.name);
    // null is how an absent optional value may arrive.
    if (it == options.end() || it->is_null()) continue;
    if (!fits(*it, key.kind)) {
      return Error{"invalid type for notification option `" + std::string(key.name) + "`"};
    }
    if (key.name == "title") out.title = it->get<std::string>();
    if (key.name == "body") out.body = it->get<std::string>();
    if (key.name == "sound") out.sound = it->get<std::string>();
  }
  return out;
}

std::string sound_for(const std::optional<std::string>& sound) {
  if (!sound || sound->empty()) return {};
  if (*sound == kDefaultSoundName) return std::string(shell::NativeNotification::kDefaultSound);
  return *sound;
}

std::vector<std::string> Notification::page_scripts() const {
  return {std::string(kNotificationScript)};
}

void Notification::invoke(shell::App& app, const shell::Invocation& call,
                          shell::Responder respond) {
  if (call.command == "request_permission") return respond(shell::CommandReply::success("granted"));
  if (call.command == "is_permission_granted") return respond(shell::CommandReply::success(true));
  if (call.command != "notify") {
    return respond(
        shell::CommandReply::failure("notification." + call.command + " does not exist"));
  }
  auto options_it = call.args.find("options");
  if (options_it == call.args.end())
    return respond(shell::CommandReply::failure("missing options"));
  auto options = decode_notification_options(*options_it);
  if (!options) return respond(shell::CommandReply::failure(options.error().message));

  std::call_once(sender_once_, [&] { sender_ = app.descriptor().identifier; });
  shell::NativeNotification n;
  n.title = options->title ? *options->title : app.descriptor().product_name;
  n.body = options->body;
  n.sound = sound_for(options->sound);
  n.sender = sender_;
  app.spawn([app, n = std::move(n)]() mutable { app.post_notification(std::move(n)); });
  respond(shell::CommandReply::success(nullptr));
}

}  // namespace zen::services
