// The application descriptor of Zentrova: identity, assets, icon, service settings,
// security settings, access policy and packaging settings.
#pragma once

#include "config/build_settings.h"
#include "shell/descriptor.h"

namespace zen::config {

inline constexpr std::string_view kProductName = "Zentrova";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kPackageName = "zentrova-desktop";
inline constexpr std::string_view kDescription = "Zentrova desktop app";
inline constexpr std::string_view kDeepLinkScheme = "zentrova";

// Builds the descriptor for these settings. Fails only if the version text does not parse.
Result<shell::Descriptor> build_descriptor(const BuildSettings& settings);

// The access policy: the notification service's commands, for the window "main", from the
// embedded assets and from the production origin.
shell::AccessPolicy build_access_policy(std::string_view production_origin);

}  // namespace zen::config
