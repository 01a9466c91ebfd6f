// The link-opening service: the link-click script in every page, and requests that open
// URLs and paths with the desktop's default handlers. No page is granted the requests.
#pragma once

#include "shell/app.h"

namespace zen::services {

class Opener final : public shell::Service {
 public:
  std::string_view name() const override { return "opener"; }
  Result<void> start(shell::App&, const nlohmann::json*) override { return {}; }
  std::vector<std::string> page_scripts() const override;
  void invoke(shell::App& app, const shell::Invocation& call, shell::Responder respond) override;
};

// The URL an open_url request may open: http, https, mailto and tel only.
Result<std::string> openable_url(std::string_view text);
// The file URL for an absolute path that exists.
Result<std::string> openable_path(std::string_view path);

}  // namespace zen::services
