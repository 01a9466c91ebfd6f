// The commands each service defines for pages, by service name. The access policy's grants
// and its permission catalogue are built from these lists.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace zen::services {

// Every command of the notification service; this platform answers three of them
// (kNotificationOffered) and refuses the rest as requests that do not exist.
inline constexpr std::array<std::string_view, 16> kNotificationCommands = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};
inline constexpr std::array<std::string_view, 3> kNotificationOffered = {
    "notify", "request_permission", "is_permission_granted"};
inline constexpr std::array<std::string_view, 3> kOpenerCommands = {"open_url", "open_path",
                                                                    "reveal_item_in_dir"};
inline constexpr std::array<std::string_view, 1> kDeepLinkCommands = {"get_current"};
inline constexpr std::array<std::string_view, 3> kWindowStateCommands = {
    "save_window_state", "restore_state", "filename"};

inline std::vector<std::pair<std::string_view, std::vector<std::string_view>>> command_catalogue() {
  return {
      {"deep-link", {kDeepLinkCommands.begin(), kDeepLinkCommands.end()}},
      {"notification", {kNotificationCommands.begin(), kNotificationCommands.end()}},
      {"opener", {kOpenerCommands.begin(), kOpenerCommands.end()}},
      {"window-state", {kWindowStateCommands.begin(), kWindowStateCommands.end()}},
  };
}

}  // namespace zen::services
