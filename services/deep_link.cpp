#include "services/deep_link.h"

#include <utility>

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

// ---- LinkHolder --------------------------------------------------------------------------

void LinkHolder::add(std::vector<std::string> urls, const Deliver* deliver) {
  if (urls.empty()) return;
  current_ = urls;
  if (listening_ && deliver) {
    (*deliver)(std::move(urls));
  } else {
    held_.push_back(std::move(urls));
  }
}

void LinkHolder::start(std::vector<std::string> schemes, const std::vector<std::string>& own_args) {
  std::lock_guard lock(mutex_);
  schemes_ = std::move(schemes);
  started_ = true;
  // This launch's own links come first: the launches handed over already came after it.
  add(DeepLink::links_in(own_args, schemes_), nullptr);
  for (const auto& args : std::exchange(early_args_, {})) {
    add(DeepLink::links_in(args, schemes_), nullptr);
  }
}

void LinkHolder::handed_off(const std::vector<std::string>& args, const Deliver& deliver) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    early_args_.push_back(args);
    return;
  }
  add(DeepLink::links_in(args, schemes_), &deliver);
}

void LinkHolder::listened(const Deliver& deliver) {
  std::lock_guard lock(mutex_);
  if (listening_) return;
  listening_ = true;
  for (auto& urls : std::exchange(held_, {}))
    deliver(std::move(urls));
}

std::vector<std::string> LinkHolder::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// ---- DeepLink ----------------------------------------------------------------------------

namespace {

LinkHolder::Deliver emitter(shell::App& app) {
  return [app](std::vector<std::string> urls) mutable {
    nlohmann::json array = std::move(urls);
    app.emit(kNewUrlEvent, array.dump());
  };
}

}  // namespace

Result<void> DeepLink::start(shell::App& app, const nlohmann::json* settings) {
  std::vector<std::string> schemes;
  if (settings && settings->is_object()) {
    auto desktop = settings->find("desktop");
    if (desktop != settings->end() && desktop->is_object()) {
      auto list = desktop->find("schemes");
      if (list != desktop->end() && list->is_array()) {
        for (const auto& s : *list) {
          if (s.is_string()) schemes.push_back(s.get<std::string>());
        }
      }
    }
  }
  links_.start(std::move(schemes), app.arguments());
  return {};
}

void DeepLink::on_listen(shell::App& app, std::string_view event) {
  if (event == kNewUrlEvent) links_.listened(emitter(app));
}

void DeepLink::on_second_launch(shell::App& app, const std::vector<std::string>& args,
                                const std::string&) {
  links_.handed_off(args, emitter(app));
}

void DeepLink::invoke(shell::App&, const shell::Invocation& call, shell::Responder respond) {
  if (call.command == "get_current") {
    auto current = links_.current();
    respond(current.empty() ? shell::CommandReply::success(nullptr)
                            : shell::CommandReply::success(current));
    return;
  }
  respond(shell::CommandReply::failure("deep-link." + call.command + " does not exist"));
}

}  // namespace zen::services
