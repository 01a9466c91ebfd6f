// The application descriptor: the read-only record, fixed at build time, that tells the
// shell which application it runs. The application builds it (config/) and hands it to
// Builder::run; from then on it is shared and never changes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl.h"
#include "web/result.h"

namespace zen::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  static Result<SemVer> parse(std::string_view text);
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// One embedded file, Brotli-compressed at build time.
struct EmbeddedAsset {
  std::string_view path;        // absolute, begins with "/"
  std::string_view compressed;  // a Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::string_view rgba;  // rows top to bottom, four bytes a pixel
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: nothing is added to pages
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;
  bool isolation = false;
  bool global_script_library = false;
  bool private_window_api = false;
  bool tray_icon = false;
};

struct PackagingSettings {
  std::vector<std::string> icon_files;
  std::string minimum_system_version;
  struct Point {
    int x, y;
  };
  struct DiskImage {
    int width, height;
    Point app_position, applications_link_position;
  } disk_image;
};

// A certificate the web view trusts for exactly one host (the dev build's stand-in).
struct TrustedCertificate {
  std::string host;
  std::string pem;
};

class Descriptor {
 public:
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string publisher;
  std::vector<EmbeddedAsset> assets;  // sorted by path
  WindowIcon window_icon;
  std::map<std::string, nlohmann::json, std::less<>> service_settings;
  SecuritySettings security;
  AccessPolicy access_policy;
  PackagingSettings packaging;
  std::vector<TrustedCertificate> trusted_certificates;

  // The decompressed bytes of the asset at `path` ("/" is put in front of a relative path).
  std::optional<std::string> asset(std::string_view path) const;
  const nlohmann::json* settings(std::string_view service) const;
};

}  // namespace zen::shell
