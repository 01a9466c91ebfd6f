#include "config/descriptor.h"

#include <cstddef>

namespace zen::config {

// Generated at build time from dist/ and icons/.
extern const shell::EmbeddedAsset kAssets[];
extern const std::size_t kAssets_count;
extern const std::string_view kWindowIconRgba;

Result<shell::Descriptor> build_descriptor(const BuildSettings& settings) {
  shell::Descriptor d;
  d.product_name = kProductName;
  d.version = kVersion;
  auto semver = shell::SemVer::parse(kVersion);
  if (!semver)
    return Error{"invalid version " + std::string(kVersion) + ": " + semver.error().message};
  d.semver = semver.value();
  d.identifier = settings.identifier;
  d.package_name = kPackageName;
  d.description = kDescription;
  d.publisher = settings.publisher;
  d.assets.assign(kAssets, kAssets + kAssets_count);
  d.window_icon = {32, 32, kWindowIconRgba};

  // Built from the inside out: the scheme, the list, "schemes", "desktop", the entry.
  nlohmann::json schemes = nlohmann::json::array({std::string(kDeepLinkScheme)});
  nlohmann::json desktop = {{"schemes", std::move(schemes)}};
  d.service_settings.emplace("deep-link", nlohmann::json{{"desktop", std::move(desktop)}});

  d.security = shell::SecuritySettings{};
  d.access_policy = build_access_policy(settings.production_origin);
  d.packaging.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};
  d.packaging.minimum_system_version = "10.13";
  d.packaging.disk_image = {660, 400, {180, 170}, {480, 170}};
  if (!settings.trusted_certificate_pem.empty()) {
    d.trusted_certificates.push_back({std::string(settings.trusted_certificate_host),
                                      std::string(settings.trusted_certificate_pem)});
  }
  return d;
}

}  // namespace zen::config
