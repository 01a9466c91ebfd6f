// The bridge from the application's own embedded pages, in a real WebKit view: a small
// application made of the real shell, the real GTK backend module, the real notification
// service and the shipped access policy, whose assets hold a probe page. The page is shown
// in the window "main" and in a window "other"; each hands what it saw back through the
// address of a last navigation, which the window's navigation check catches. Runs under a
// display and a session bus (local_bridge_run.py provides both).
#include <brotli/encode.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/descriptor.h"
#include "services/notification.h"
#include "shell/app.h"
#include "web/url.h"
#include "web/urlencoded.h"

namespace {

using nlohmann::json;
namespace shell = zen::shell;

constexpr std::string_view kIdentifier = "ai.zentrova.local-bridge-test";

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    shell::fatal("cannot compress the probe page");
  }
  out.resize(size);
  return out;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) shell::fatal(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Check {
  std::string what;
  json got, want;
};

json refused(std::string_view key) {
  return {{"key", key}, {"ok", false}, {"error", shell::refusal_message(key)}};
}

// What each window's page must have seen.
std::vector<Check> checks_for(const json& seen) {
  const std::string window = seen.value("window", "");
  const json& r = seen["results"];
  auto at = [&](std::size_t i) { return i < r.size() ? r[i] : json(); };
  if (window == "main") {
    return {
        {"main: notify",
         at(0),
         {{"key", "plugin:notification|notify"}, {"ok", true}, {"value", nullptr}}},
        {"main: is_permission_granted",
         at(1),
         {{"key", "plugin:notification|is_permission_granted"}, {"ok", true}, {"value", true}}},
        {"main: request_permission",
         at(2),
         {{"key", "plugin:notification|request_permission"}, {"ok", true}, {"value", "granted"}}},
        {"main: open_url", at(3), refused("plugin:opener|open_url")},
        {"main: key in other case", at(4), refused("plugin:notification|Notify")},
        {"main: srcdoc frame",
         seen["frame"],
         {{"ok", false},
          {"error", shell::refusal_message("plugin:notification|is_permission_granted")}}},
        {"main: permission before the answer", seen["early"], "default"},
        {"main: permission", seen["permission"], "granted"},
    };
  }
  return {
      {"other: notify", at(0), refused("plugin:notification|notify")},
      {"other: is_permission_granted", at(1), refused("plugin:notification|is_permission_granted")},
      {"other: request_permission", at(2), refused("plugin:notification|request_permission")},
      {"other: open_url", at(3), refused("plugin:opener|open_url")},
      {"other: key in other case", at(4), refused("plugin:notification|Notify")},
      {"other: srcdoc frame",
       seen["frame"],
       {{"ok", false},
        {"error", shell::refusal_message("plugin:notification|is_permission_granted")}}},
      {"other: permission", seen["permission"], "default"},
  };
}

struct Outcome {
  std::mutex mutex;
  std::map<std::string, json> seen;  // by window label
};

[[noreturn]] void finish(const std::map<std::string, json>& seen) {
  int passed = 0, failed = 0;
  for (const char* window : {"main", "other"}) {
    auto it = seen.find(window);
    if (it == seen.end()) {
      std::printf("FAIL %s: no report\n", window);
      ++failed;
      continue;
    }
    if (it->second.value("window", "") != window) {
      std::printf("FAIL %s: the report names %s\n", window, it->second.dump().c_str());
      ++failed;
      continue;
    }
    for (const auto& c : checks_for(it->second)) {
      if (c.got == c.want) {
        ++passed;
        std::printf("ok   %s\n", c.what.c_str());
      } else {
        ++failed;
        std::printf("FAIL %s\n     got  %s\n     want %s\n", c.what.c_str(), c.got.dump().c_str(),
                    c.want.dump().c_str());
      }
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  _exit(failed == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::string page = compress(read_file(ZEN_LOCAL_PROBE_PAGE));
  static const std::size_t plain_size = read_file(ZEN_LOCAL_PROBE_PAGE).size();

  shell::Descriptor d;
  d.product_name = "Zentrova";
  d.version = "1.0.0";
  d.identifier = std::string(kIdentifier);
  d.assets.push_back({"/probe.html", page, plain_size});
  d.access_policy = zen::config::build_access_policy("https://zentrova.ai");

  auto outcome = std::make_shared<Outcome>();
  // A page that never reports must not hang the test run.
  std::thread([outcome] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::printf("timed out waiting for the probe pages\n");
    std::lock_guard lock(outcome->mutex);
    finish(outcome->seen);
  }).detach();

  shell::Builder builder(argc, argv);
  builder.service(std::make_unique<zen::services::Notification>())
      .default_menu(false)
      .setup([outcome](shell::App& app) -> zen::Result<void> {
        for (const char* label : {"main", "other"}) {
          shell::WindowDescription w;
          w.label = label;
          w.title = std::string("probe ") + label;
          w.first_address = std::string("probe.html?window=") + label;
          w.navigation_check = [outcome, label](const zen::web::Url& url) {
            if (url.scheme() != shell::kAssetScheme || url.pathname() != "/done") {
              return shell::NavigationDecision::allow;
            }
            std::lock_guard lock(outcome->mutex);
            // The page sends "#seen=<JSON>", form-encoded.
            json seen = json::value_t::discarded;
            for (const auto& [name, value] :
                 zen::web::urlencoded_parse(url.fragment().value_or(""))) {
              if (name == "seen") seen = json::parse(value, nullptr, false);
            }
            outcome->seen[label] = seen.is_discarded() ? json("unreadable report") : seen;
            if (outcome->seen.size() == 2) finish(outcome->seen);
            return shell::NavigationDecision::cancel;
          };
          auto window = app.create_window(std::move(w));
          if (!window) return window.error();
        }
        return {};
      });
  auto error = builder.run(std::move(d));
  std::printf("the shell did not start: %s\n", error.message.c_str());
  return 1;
}
