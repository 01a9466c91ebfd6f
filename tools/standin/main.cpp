// zentrova-standin: a local stand-in for the hosted Zentrova service, so the desktop app
// can be run and tested with no network. Loopback only.
#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "site.h"

namespace {

struct Options {
  zen::standin::SiteOptions site;
  std::string cert = ZEN_STANDIN_DEFAULT_CERT;
  std::string key = ZEN_STANDIN_DEFAULT_KEY;
  bool quiet = false;
};

constexpr std::string_view kUsage =
    "usage: zentrova-standin [--port N] [--alt-port N] [--http-port N] [--cert FILE]\n"
    "                        [--key FILE] [--root DIR] [--home FILE] [--quiet]\n"
    "  --port N       the service over HTTPS on 127.0.0.1 and ::1 (8443)\n"
    "  --alt-port N   a second HTTPS origin with the same pages, 0 for none (8444)\n"
    "  --http-port N  the same pages over plain HTTP on 127.0.0.1, 0 for none (8080)\n"
    "  --cert, --key  PEM certificate and key (the ones made by the build)\n"
    "  --root DIR     extra files served under /t/\n"
    "  --home FILE    served at / instead of the chat page\n"
    "  --home-delay-ms N  hold the answer at / for N ms\n"
    "  --quiet        no request log on stderr\n";

std::optional<int> parse_port(std::string_view text, bool zero_allowed) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < (zero_allowed ? 0 : 1) || value > 65535) return std::nullopt;
  return value;
}

// Returns nullopt after printing why when the arguments are unusable.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    std::string_view value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "zentrova-standin: %s needs a value\n%s", argv[i], kUsage.data());
      return std::nullopt;
    }
    const auto port_option = [&](int& target, bool zero_allowed) {
      const auto port = parse_port(value, zero_allowed);
      if (port) target = *port;
      return port.has_value();
    };
    bool ok = true;
    if (arg == "--port") {
      ok = port_option(options.site.port, false);
    } else if (arg == "--alt-port") {
      ok = port_option(options.site.alt_port, true);
    } else if (arg == "--http-port") {
      ok = port_option(options.site.http_port, true);
    } else if (arg == "--cert") {
      options.cert = value;
    } else if (arg == "--key") {
      options.key = value;
    } else if (arg == "--root") {
      options.site.root = value;
    } else if (arg == "--home") {
      options.site.home = value;
    } else if (arg == "--home-delay-ms") {
      ok = port_option(options.site.home_delay_ms, true);
    } else {
      std::fprintf(stderr, "zentrova-standin: unknown option %.*s\n%s",
                   static_cast<int>(arg.size()), arg.data(), kUsage.data());
      return std::nullopt;
    }
    if (!ok) {
      std::fprintf(stderr, "zentrova-standin: bad port for %.*s: %.*s\n",
                   static_cast<int>(arg.size()), arg.data(), static_cast<int>(value.size()),
                   value.data());
      return std::nullopt;
    }
  }
  if (!options.site.root.empty() && !std::filesystem::is_directory(options.site.root)) {
    std::fprintf(stderr, "zentrova-standin: --root %s is not a directory\n",
                 options.site.root.c_str());
    return std::nullopt;
  }
  if (!options.site.home.empty() && !std::filesystem::is_regular_file(options.site.home)) {
    std::fprintf(stderr, "zentrova-standin: --home %s is not a file\n", options.site.home.c_str());
    return std::nullopt;
  }
  return options;
}

struct Listener {
  std::unique_ptr<httplib::Server> server;
  std::string where;
  std::thread thread;
};

// Plain SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a
// second stand-in share a busy port and silently take half of the requests.
void socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::unique_ptr<httplib::Server> make_server(const Options& options, bool tls,
                                             zen::standin::Site& site, int port) {
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
  } else {
    server = std::make_unique<httplib::Server>();
  }
  if (!server->is_valid()) return nullptr;
  // A browser keeps several idle connections per origin; each holds a worker.
  server->new_task_queue = [] { return new httplib::ThreadPool(16); };
  server->set_socket_options(socket_options);
  server->set_keep_alive_max_count(100);
  server->set_keep_alive_timeout(2);
  if (!options.quiet) {
    server->set_logger([port](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "standin :%d %s %s %d\n", port, req.method.c_str(), req.target.c_str(),
                   res.status);
    });
  }
  site.install(*server, port, tls ? "https" : "http");
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) return 2;

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  zen::standin::Site site(options->site);
  std::vector<Listener> listeners;

  struct Endpoint {
    int port;
    bool tls;
    const char* host;
    bool required;
  };
  std::vector<Endpoint> endpoints{{options->site.port, true, "127.0.0.1", true},
                                  {options->site.port, true, "::1", false}};
  if (options->site.alt_port != 0) {
    endpoints.push_back({options->site.alt_port, true, "127.0.0.1", true});
    endpoints.push_back({options->site.alt_port, true, "::1", false});
  }
  if (options->site.http_port != 0) {
    endpoints.push_back({options->site.http_port, false, "127.0.0.1", true});
  }

  for (const auto& endpoint : endpoints) {
    auto server = make_server(*options, endpoint.tls, site, endpoint.port);
    if (!server) {
      std::fprintf(stderr, "zentrova-standin: cannot load certificate %s with key %s\n",
                   options->cert.c_str(), options->key.c_str());
      return 1;
    }
    const std::string where = std::string(endpoint.tls ? "https://" : "http://") +
                              (std::string_view(endpoint.host) == "::1" ? "[::1]" : endpoint.host) +
                              ":" + std::to_string(endpoint.port);
    if (!server->bind_to_port(endpoint.host, endpoint.port)) {
      if (endpoint.required) {
        std::fprintf(stderr, "zentrova-standin: cannot listen on %s\n", where.c_str());
        return 1;
      }
      if (!options->quiet) std::fprintf(stderr, "standin: skipping %s\n", where.c_str());
      continue;
    }
    listeners.push_back({std::move(server), where, {}});
  }

  for (auto& listener : listeners) {
    listener.thread =
        std::thread([server = listener.server.get()] { server->listen_after_bind(); });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (auto& listener : listeners) {
    while (!listener.server->is_running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "zentrova-standin: %s did not start\n", listener.where.c_str());
        std::_Exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!options->quiet) std::fprintf(stderr, "standin: listening on %s\n", listener.where.c_str());
  }
  std::fputs("standin ready\n", stdout);
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  for (auto& listener : listeners)
    listener.server->stop();
  for (auto& listener : listeners)
    listener.thread.join();
  return 0;
}
