// The single-instance service: one running instance per application identifier. A second
// launch hands its working directory and arguments over a Unix-domain socket and ends.
// It needs no GUI library: a launch that hands off never loads one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace zen::services {

using SecondLaunchCallback =
    std::function<void(shell::App&, std::vector<std::string> args, std::string cwd)>;

// The socket path for an identifier: "/tmp/" + identifier with "." and "-" as "_" + "_si.sock".
std::string socket_path(std::string_view identifier);

struct HandOff {
  std::string cwd;
  std::vector<std::string> args;
};

// The message a second launch writes: cwd, two NUL bytes, the arguments joined by NUL.
std::string encode_handoff(std::string_view cwd, const std::vector<std::string>& args);
// Reads a received message; nullopt when it is not valid UTF-8 (the message is dropped).
std::optional<HandOff> decode_handoff(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

enum class ProbeOutcome { handed_off, primary, primary_without_listener, independent };

class SingleInstance final : public shell::Service {
 public:
  explicit SingleInstance(SecondLaunchCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  Result<void> start(shell::App& app, const nlohmann::json* settings) override;
  void on_exit(shell::App& app) override;

  // The start-up check on its own, for tests: hands `message` over, or becomes primary
  // with a listening socket whose fd is returned through `listener`.
  static ProbeOutcome probe(const std::string& path, const std::string& message, int* listener);
  // Serves connections one at a time for the rest of the process (a thread of its own);
  // returns only once the listener is closed or shut down. A connection that sends nothing
  // for `read_timeout` without closing is dropped.
  static void serve(int listener, std::function<void(HandOff)> on_message,
                    std::chrono::milliseconds read_timeout = std::chrono::seconds(5));

 private:
  SecondLaunchCallback callback_;
  std::string path_;
};

}  // namespace zen::services
