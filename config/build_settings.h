// Build-time settings of one program variant (shipped or dev). Fixed when the program is
// built; nothing here is read at run time.
#pragma once

#include <string_view>

namespace zen::config {

struct BuildSettings {
  std::string_view app_url;            // the service base URL, no trailing "/"
  std::string_view production_origin;  // e.g. https://zentrova.ai
  std::string_view production_host;    // the host of the production origin
  std::string_view identifier;         // reverse-domain application identifier
  std::string_view publisher;
  std::string_view trusted_certificate_pem;   // dev build only: the stand-in's certificate
  std::string_view trusted_certificate_host;  // the one host it is trusted for
};

// Defined once per program variant.
extern const BuildSettings kBuildSettings;

}  // namespace zen::config
