// The services' page scripts, embedded from services/js/ at build time.
#pragma once

#include <string_view>

namespace zen::services {
extern const std::string_view kNotificationScript;
extern const std::string_view kLinkClickScript;
}  // namespace zen::services
