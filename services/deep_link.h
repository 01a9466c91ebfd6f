// The deep-link service: URLs of the application's schemes, from its own launch and from
// later launches handed over by the single-instance service, emitted as the event
// "deep-link://new-url" with a JSON array of the URLs.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"

namespace zen::services {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// Which batches of links are passed on, and when: each launch's links are one batch; they
// are held until a handler listens, then passed on in the order the launches came. A
// hand-off can reach the listener thread before the service has started (and knows its
// schemes): its arguments are kept and read at the start. Thread-safe; batches are passed
// on under the lock, so their order holds across threads.
class LinkHolder {
 public:
  using Deliver = std::function<void(std::vector<std::string> urls)>;

  void start(std::vector<std::string> schemes, const std::vector<std::string>& own_args);
  void handed_off(const std::vector<std::string>& args, const Deliver& deliver);
  void listened(const Deliver& deliver);
  // The latest batch (the launch's own until another launch brings links); empty if none.
  std::vector<std::string> current() const;

 private:
  void add(std::vector<std::string> urls, const Deliver* deliver);
  mutable std::mutex mutex_;
  bool started_ = false;
  bool listening_ = false;
  std::vector<std::string> schemes_;
  std::vector<std::vector<std::string>> early_args_;  // hand-offs before the start
  std::vector<std::vector<std::string>> held_;        // batches waiting for a handler
  std::vector<std::string> current_;
};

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
  LinkHolder links_;
};

}  // namespace zen::services
