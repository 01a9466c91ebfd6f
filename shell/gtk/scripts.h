// The bridge's page-side scripts, embedded from shell/gtk/js/ at build time.
#pragma once

#include <string_view>

namespace zen::shell::gtk {
extern const std::string_view kBridgeScript;  // page world, every frame
extern const std::string_view kRelayScript;   // the bridge's private world, every frame
}  // namespace zen::shell::gtk
