// The application's own code: plain functions that the entry point wires into the shell.
// None keeps state; each gets what the shell passes and at most an application handle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "web/url.h"

namespace zen::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kDesktopMarkerScript = "window.__ZENTROVA_DESKTOP__ = true;";

// The main window's description.
shell::WindowDescription main_window_description();
// The setup step: creates the main window, then subscribes the deep-link handler.
Result<void> setup(shell::App& app);

// Navigation policy: the splash page on the embedded-asset origin and https on the
// production host or its subdomains stay; everything else opens outside.
shell::NavigationDecision navigation_policy(const web::Url& url);
shell::NavigationDecision navigation_policy_for(const web::Url& url,
                                                std::string_view production_host);

// Splash hand-off: a finished load of a page whose path ends in "/splash.html" sends the
// window to the service base URL.
void splash_handoff(shell::Window& window, const web::Url& url, shell::PageLoadEvent event);
bool is_splash_path(std::string_view path);

// Deep-link sign-in: what a "deep-link://new-url" payload asks for. nullopt: nothing at
// all. Otherwise the main window is shown and focused, after navigating to `target` when
// the callback address parsed.
struct SignIn {
  std::optional<web::Url> target;
};
std::optional<SignIn> sign_in_for(std::string_view payload, std::string_view app_url);
void deep_link_handler(shell::App& app, std::string_view payload);

// Second launch: bring the main window forward; the arguments are not read.
void second_launch(shell::App& app, std::vector<std::string> args, std::string cwd);

// The process prologue: closed standard descriptors on /dev/null, SIGPIPE ignored, a
// guard for main-thread stack overflow, the main thread named "main".
void prologue();

}  // namespace zen::app
