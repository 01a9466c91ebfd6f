#include "services/deep_link.h"

#include "web/url.h"

namespace zen::services {

std::vector<std::string> DeepLink::links_in(const std::vector<std::string>& args,
                                            const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  // The first argument is the program itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto url = web::Url::parse(args[i]);
    if (!url) continue;
    for (const auto& scheme : schemes) {
      if (url->scheme() == scheme) {
        out.push_back(url->href());
        break;
      }
    }
  }
  return out;
}

Result<void> DeepLink::start(shell::App& app, const nlohmann::json* settings) {
  if (settings && settings->is_object()) {
    auto desktop = settings->find("desktop");
    if (desktop != settings->end() && desktop->is_object()) {
      auto schemes = desktop->find("schemes");
      if (schemes != desktop->end() && schemes->is_array()) {
        for (const auto& s : *schemes) {
          if (s.is_string()) schemes_.push_back(s.get<std::string>());
        }
      }
    }
  }
  pending_ = links_in(app.arguments(), schemes_);
  current_ = pending_;
  return {};
}

void DeepLink::deliver(shell::App& app, std::vector<std::string> urls) {
  nlohmann::json array = urls;
  app.emit(kNewUrlEvent, array.dump());
}

void DeepLink::on_listen(shell::App& app, std::string_view event) {
  if (event != kNewUrlEvent) return;
  std::vector<std::string> urls;
  {
    std::lock_guard lock(mutex_);
    listened_ = true;
    urls.swap(pending_);
  }
  if (!urls.empty()) deliver(app, std::move(urls));
}

void DeepLink::on_second_launch(shell::App& app, const std::vector<std::string>& args,
                                const std::string&) {
  auto urls = links_in(args, schemes_);
  if (urls.empty()) return;
  {
    std::lock_guard lock(mutex_);
    current_ = urls;
    if (!listened_) {
      pending_.insert(pending_.end(), urls.begin(), urls.end());
      return;
    }
  }
  deliver(app, std::move(urls));
}

void DeepLink::invoke(shell::App&, const shell::Invocation& call, shell::Responder respond) {
  if (call.command == "get_current") {
    std::lock_guard lock(mutex_);
    respond(current_.empty() ? shell::CommandReply::success(nullptr)
                             : shell::CommandReply::success(current_));
    return;
  }
  respond(shell::CommandReply::failure("deep-link." + call.command + " does not exist"));
}

}  // namespace zen::services
