#include "site.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "pages.h"
#include "text.h"

namespace zen::standin {
namespace {

constexpr std::string_view kSessionCookie = "zentrova_session";
constexpr std::string_view kStrictPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

std::string page(std::string_view name) {
  const auto data = embedded_file(name);
  return data ? std::string(*data) : std::string();
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The target as sent, split at the first '?', so tests see the exact bytes.
std::pair<std::string, std::string> raw_path_and_query(const httplib::Request& req) {
  const auto& target = req.target.empty() ? req.path : req.target;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return {target, ""};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<std::string> session_name(const httplib::Request& req) {
  const auto cookie = cookie_value(req.get_header_value("Cookie"), kSessionCookie);
  if (!cookie || cookie->empty()) return std::nullopt;
  return percent_decode(*cookie);
}

void send_json(httplib::Response& res, const nlohmann::json& value) {
  res.set_content(value.dump(), "application/json");
}

// Control endpoints are read by the tests themselves, so they stay out of the log.
bool is_control_path(std::string_view path) {
  return path == "/__requests" || path == "/__reports" || path == "/__reset";
}

}  // namespace

Site::Site(SiteOptions options) : options_(std::move(options)) {
  for (int port : {options_.port, options_.alt_port}) {
    if (port == 0) continue;
    const auto p = std::to_string(port);
    origins_.insert("https://localhost:" + p);
    origins_.insert("https://127.0.0.1:" + p);
    origins_.insert("https://[::1]:" + p);
  }
  if (options_.http_port != 0) {
    const auto p = std::to_string(options_.http_port);
    origins_.insert("http://localhost:" + p);
    origins_.insert("http://127.0.0.1:" + p);
  }
}

bool Site::own_origin(std::string_view origin) const {
  return origins_.contains(origin);
}

void Site::install(httplib::Server& server, int port, std::string_view scheme) {
  const std::string scheme_name(scheme);

  server.set_pre_routing_handler(
      [this, port, scheme_name](const httplib::Request& req, httplib::Response&) {
        auto [path, query] = raw_path_and_query(req);
        if (!is_control_path(path)) {
          recorder_.add_request({{"method", req.method},
                                 {"path", path},
                                 {"query", query},
                                 {"port", port},
                                 {"scheme", scheme_name},
                                 {"host", req.get_header_value("Host")},
                                 {"time", now_ms()}});
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // Tests change files under --root between loads; nothing may come from a cache.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  });

  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(
          res.status == 404 ? "not found\n" : "error " + std::to_string(res.status) + "\n",
          "text/plain; charset=utf-8");
    }
  });

  if (!options_.root.empty()) {
    server.set_mount_point("/t", options_.root);
    server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
    server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
  }

  const auto chat_page = [this](const httplib::Request& req) {
    const auto name = session_name(req);
    const int signin_port = options_.alt_port != 0 ? options_.alt_port : options_.port;
    return render(page("chat.html"),
                  {{"session", name ? "Signed in as " + html_escape(*name) : "Not signed in"},
                   {"signin_url", "https://127.0.0.1:" + std::to_string(signin_port) + "/signin"}});
  };

  server.Get("/", [this, chat_page](const httplib::Request& req, httplib::Response& res) {
    if (options_.home_delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.home_delay_ms));
    }
    if (options_.home.empty()) {
      res.set_content(chat_page(req), std::string(kHtml));
      return;
    }
    std::ifstream in(options_.home, std::ios::binary);
    if (!in) {
      res.status = 500;
      res.set_content("cannot read " + options_.home + "\n", "text/plain; charset=utf-8");
      return;
    }
    std::ostringstream body;
    body << in.rdbuf();
    auto type = content_type_for(options_.home);
    if (type == "application/octet-stream") type = kHtml;
    res.set_content(body.str(), type);
  });

  server.Get("/strict", [chat_page](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", std::string(kStrictPolicy));
    res.set_content(chat_page(req), std::string(kHtml));
  });

  server.Get("/api/session", [](const httplib::Request& req, httplib::Response& res) {
    const auto name = session_name(req);
    send_json(res, {{"signed_in", name.has_value()}, {"name", name.value_or("")}});
  });

  for (const auto& route : std::map<std::string, std::string>{
           {"/signin", "signin.html"}, {"/about", "about.html"}, {"/splash.html", "splash.html"}}) {
    // A copy, not the structured binding: older compilers cannot capture those.
    const std::string file = route.second;
    server.Get(route.first, [file](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(file), std::string(kHtml));
    });
  }

  server.Get("/frame", [](const httplib::Request& req, httplib::Response& res) {
    const auto src = req.has_param("src") ? req.get_param_value("src") : "about:blank";
    res.set_content(render(page("frame.html"), {{"src", html_escape(src)}}), std::string(kHtml));
  });

  server.Get("/auth/callback", [](const httplib::Request& req, httplib::Response& res) {
    const auto token = req.get_param_value("token");
    if (token.empty()) {
      res.status = 400;
      res.set_content("missing token\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + percent_encode(token) +
                                     "; Path=/; HttpOnly; Secure; SameSite=Lax");
    res.set_header("Location", "/");
    res.status = 302;
  });

  server.Get("/signout", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", std::string(kSessionCookie) +
                                     "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
    res.set_header("Location", "/");
    res.status = 302;
  });

  server.Get(R"(/static/([A-Za-z0-9._-]+))",
             [](const httplib::Request& req, httplib::Response& res) {
               const auto name = req.matches[1].str();
               const auto data = embedded_file(name);
               if (!data) {
                 res.status = 404;
                 return;
               }
               res.set_content(std::string(*data), content_type_for(name));
             });

  server.Get("/favicon.ico",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

  // Control endpoints: readable cross-origin only by the stand-in's own origins.
  const auto allow_origin = [this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Vary", "Origin");
    const auto origin = req.get_header_value("Origin");
    if (own_origin(origin)) res.set_header("Access-Control-Allow-Origin", origin);
  };

  server.Options(R"(/__[a-z]+)",
                 [allow_origin](const httplib::Request& req, httplib::Response& res) {
                   allow_origin(req, res);
                   res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
                   res.set_header("Access-Control-Allow-Headers", "Content-Type");
                   res.status = 204;
                 });

  server.Get("/__requests",
             [this, allow_origin](const httplib::Request& req, httplib::Response& res) {
               allow_origin(req, res);
               send_json(res, recorder_.requests());
             });

  server.Get("/__reports",
             [this, allow_origin](const httplib::Request& req, httplib::Response& res) {
               allow_origin(req, res);
               send_json(res, recorder_.reports());
             });

  server.Post("/__report",
              [this, port, allow_origin](const httplib::Request& req, httplib::Response& res) {
                allow_origin(req, res);
                auto body = nlohmann::json::parse(req.body, nullptr, false);
                if (body.is_discarded()) body = req.body;
                const auto referer = req.get_header_value("Referer");
                auto origin = req.get_header_value("Origin");
                if (origin.empty() || origin == "null") origin = origin_of(referer);
                recorder_.add_report({{"body", std::move(body)},
                                      {"origin", origin},
                                      {"referer", referer},
                                      {"port", port},
                                      {"time", now_ms()}});
                res.status = 204;
              });

  server.Post("/__reset",
              [this, allow_origin](const httplib::Request& req, httplib::Response& res) {
                allow_origin(req, res);
                recorder_.reset();
                res.status = 204;
              });
}

}  // namespace zen::standin
