// The commands each service offers to pages, by service name. The access policy's
// permission catalogue is built from this list.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace zen::services {

inline constexpr std::array<std::string_view, 3> kNotificationCommands = {
    "notify", "request_permission", "is_permission_granted"};
inline constexpr std::array<std::string_view, 3> kOpenerCommands = {"open_url", "open_path",
                                                                    "reveal_item_in_dir"};
inline constexpr std::array<std::string_view, 1> kDeepLinkCommands = {"get_current"};

inline std::vector<std::pair<std::string_view, std::vector<std::string_view>>> command_catalogue() {
  return {
      {"deep-link", {kDeepLinkCommands.begin(), kDeepLinkCommands.end()}},
      {"notification", {kNotificationCommands.begin(), kNotificationCommands.end()}},
      {"opener", {kOpenerCommands.begin(), kOpenerCommands.end()}},
  };
}

}  // namespace zen::services
