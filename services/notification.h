// The notification service: the page's standard Notification replaced by a script that
// calls this service; notifications are posted natively on a background thread.
#pragma once

#include <mutex>
#include <string>

#include "shell/app.h"

namespace zen::services {

struct NotificationOptions {
  std::optional<std::string> title, body, sound;
};

// Decodes the options a page sent; an Error when a recognized key holds the wrong kind.
Result<NotificationOptions> decode_notification_options(const nlohmann::json& options);

// The sound rule: absent or empty plays nothing, the default-sound name plays the
// desktop's default message sound, anything else is a sound name.
std::string sound_for(const std::optional<std::string>& sound);

class Notification final : public shell::Service {
 public:
  std::string_view name() const override { return "notification"; }
  Result<void> start(shell::App&, const nlohmann::json*) override { return {}; }
  std::vector<std::string> page_scripts() const override;
  void invoke(shell::App& app, const shell::Invocation& call, shell::Responder respond) override;

 private:
  std::once_flag sender_once_;
  std::string sender_;
};

}  // namespace zen::services
