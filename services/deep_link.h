// The deep-link service: URLs of the application's schemes, from its own launch and from
// later launches handed over by the single-instance service, emitted as the event
// "deep-link://new-url" with a JSON array of the URLs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"

namespace zen::services {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLink final : public shell::Service {
 public:
  std::string_view name() const override { return "deep-link"; }
  Result<void> start(shell::App& app, const nlohmann::json* settings) override;
  void invoke(shell::App& app, const shell::Invocation& call, shell::Responder respond) override;
  void on_listen(shell::App& app, std::string_view event) override;
  void on_second_launch(shell::App& app, const std::vector<std::string>& args,
                        const std::string& cwd) override;

  // The serializations of the arguments that are URLs of one of `schemes`.
  static std::vector<std::string> links_in(const std::vector<std::string>& args,
                                           const std::vector<std::string>& schemes);

 private:
  void deliver(shell::App& app, std::vector<std::string> urls);
  std::vector<std::string> schemes_;
  std::mutex mutex_;
  std::vector<std::string> pending_;  // launch URLs held until a handler listens
  std::vector<std::string> current_;
  bool listened_ = false;
};

}  // namespace zen::services
