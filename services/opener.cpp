#include "services/opener.h"

#include <sys/stat.h>

#include <cctype>

#include "services/scripts.h"
#include "web/url.h"

namespace zen::services {
namespace {

std::string file_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

Result<std::string> openable_url(std::string_view text) {
  auto url = web::Url::parse(text);
  if (!url) return Error{"invalid URL: " + url.error().message};
  auto scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return Error{"not allowed to open url " + url->href()};
  }
  return url->href();
}

Result<std::string> openable_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return Error{"the path must be absolute"};
  // The system would stop reading at a NUL: the path checked would not be the one opened.
  if (path.find('\0') != std::string_view::npos) return Error{"the path holds a NUL byte"};
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return Error{"no such file: " + p};
  return file_url(path);
}

std::vector<std::string> Opener::page_scripts() const {
  return {std::string(kLinkClickScript)};
}

void Opener::invoke(shell::App& app, const shell::Invocation& call, shell::Responder respond) {
  using shell::CommandReply;
  const auto& args = call.args;
  // Launching a named program is not offered: only the default handlers open things.
  if (args.contains("with") && !args["with"].is_null()) {
    return respond(CommandReply::failure("opening with a named program is not supported"));
  }
  if (call.command == "open_url" || call.command == "open_path") {
    const char* key = call.command == "open_url" ? "url" : "path";
    if (!args.contains(key) || !args[key].is_string()) {
      return respond(CommandReply::failure(std::string("missing `") + key + "`"));
    }
    auto text = args[key].get<std::string>();
    auto target = call.command == "open_url" ? openable_url(text) : openable_path(text);
    if (!target) return respond(CommandReply::failure(target.error().message));
    app.open_with_default_handler(target.value());
    return respond(CommandReply::success());
  }
  if (call.command == "reveal_item_in_dir") {
    if (!args.contains("paths") || !args["paths"].is_array()) {
      return respond(CommandReply::failure("missing `paths`"));
    }
    for (const auto& p : args["paths"]) {
      if (!p.is_string()) return respond(CommandReply::failure("`paths` must hold strings"));
      std::string path = p.get<std::string>();
      auto dir = openable_path(path.substr(0, path.rfind('/') + 1));
      if (!dir) return respond(CommandReply::failure(dir.error().message));
      app.open_with_default_handler(dir.value());
    }
    return respond(CommandReply::success());
  }
  respond(CommandReply::failure("opener." + call.command + " does not exist"));
}

}  // namespace zen::services
