// The GTK 3 + WebKitGTK 4.1 backend. Loaded as a module by the shell core; everything it
// knows of the application arrives through BackendHost.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <string>

#include "shell/backend.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/menu.h"
#include "shell/gtk/scripts.h"

namespace zen::shell::gtk {
namespace {

constexpr const char* kBridgeHandler = "zentrova";
constexpr const char* kBridgeWorld = "zentrova-bridge";

class GtkBackend;

struct WindowData {
  GtkBackend* backend = nullptr;
  WindowId id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool committed = false;  // the current load reached COMMITTED
};

bool is_user_action(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return webkit_navigation_action_is_user_gesture(action);
  }
}

// Loads that may belong to a frame inside the page; their verdict waits for the response,
// which says whether the main frame asked. about: loads get no response decision, so of
// those only about:srcdoc waits (no main frame can show it); a frame refused about:blank
// keeps the empty document it starts with.
bool may_defer(const char* uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme) return false;
  std::string_view s(scheme.get());
  if (s == "about") return std::string_view(uri) == "about:srcdoc";
  return s == "http" || s == "https" || s == "data" || s == "blob";
}

// No desktop handler shows the engine's own about: pages; frames ask for them all the time.
bool can_open_outside(const char* uri) {
  return !g_str_has_prefix(uri, "about:");
}

class GtkBackend final : public Backend {
 public:
  Result<void> init(BackendHost& host, const BackendOptions& options) override;
  Result<WindowId> create_window(const BackendWindowSpec& spec) override;
  void navigate(WindowId window, const std::string& uri) override;
  void show(WindowId window) override;
  void focus(WindowId window) override;
  void run() override;
  void quit() override;
  void wake() override;
  void post_notification(const NativeNotification& notification) override;
  void open_with_default_handler(const std::string& uri) override;

  BackendHost* host = nullptr;

 private:
  WindowData* find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
  }
  void install_scripts(WebKitUserContentManager* content, const BackendWindowSpec& spec);

  // Signal handlers, named for their signals.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);
  static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  BackendOptions options_;
  GRef<WebKitWebContext> context_;
  std::map<WindowId, WindowData*> windows_;
  WindowId next_id_ = 1;
  bool exiting_ = false;
  std::once_flag notify_once_;
  std::mutex notify_mutex_;
};

Result<void> GtkBackend::init(BackendHost& h, const BackendOptions& options) {
  host = &h;
  options_ = options;
  g_set_prgname(options.application_id.c_str());
  g_set_application_name(options.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};

  // Site data (cookies, storage) persists under the application's own folders.
  GCharPtr data_dir(
      g_build_filename(g_get_user_data_dir(), options.application_id.c_str(), nullptr));
  GCharPtr cache_dir(
      g_build_filename(g_get_user_cache_dir(), options.application_id.c_str(), nullptr));
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  context_ = GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  GCharPtr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(context_.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  webkit_web_context_register_uri_scheme(context_.get(), std::string(kAssetScheme).c_str(),
                                         on_uri_scheme_request, this, nullptr);
  for (const auto& trusted : options.trusted_certificates) {
    GErrorPtr error;
    auto cert = GRef<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, GErrorOut(error)));
    if (!cert) return Error{"invalid trusted certificate for " + trusted.host};
    webkit_web_context_allow_tls_certificate_for_host(context_.get(), cert.get(),
                                                      trusted.host.c_str());
  }

  if (options.window_icon.width > 0) {
    const auto& icon = options.window_icon;
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
  }

  // Termination requests end the loop the normal way, so the exit event still happens.
  auto on_signal = +[](gpointer data) -> gboolean {
    static_cast<GtkBackend*>(data)->quit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  g_unix_signal_add(SIGHUP, on_signal, this);
  return {};
}

void GtkBackend::install_scripts(WebKitUserContentManager* content, const BackendWindowSpec& spec) {
  auto add = [content](std::string_view source, WebKitUserContentInjectedFrames frames,
                       const char* world) {
    std::string text(source);
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(text.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // The bridge reaches every frame, so that the access check, not its absence, refuses
  // frames that have no grant.
  add(kRelayScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kBridgeWorld);
  add(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  for (const auto& script : spec.top_frame_scripts) {
    add(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  }
}

Result<WindowId> GtkBackend::create_window(const BackendWindowSpec& spec) {
  auto* data = new WindowData{this, next_id_++, spec.label};
  data->content = webkit_user_content_manager_new();
  install_scripts(data->content, spec);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          data->content, kBridgeHandler, kBridgeWorld)) {
    g_object_unref(data->content);
    delete data;
    return Error{"cannot register the script bridge"};
  }
  connect(data->content,
          (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
          on_script_message, data);

  data->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", data->content, nullptr));
  connect(data->view, "decide-policy", on_decide_policy, data);
  connect(data->view, "load-changed", on_load_changed, data);
  connect(data->view, "load-failed", on_load_failed, data);

  data->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(data->window, spec.title.c_str());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (options_.menu) {
    gtk_box_pack_start(GTK_BOX(box), build_menu_bar(data->window, data->view, *options_.menu),
                       FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(data->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(data->window), box);
  gtk_window_set_default_size(data->window, spec.inner_size.width, spec.inner_size.height);
  if (spec.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_inner_size->width;
    geometry.min_height = spec.min_inner_size->height;
    gtk_window_set_geometry_hints(data->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.centered) gtk_window_set_position(data->window, GTK_WIN_POS_CENTER);
  if (spec.maximized) gtk_window_maximize(data->window);
  connect(GTK_WIDGET(data->window), "destroy", on_destroy, data);

  windows_[data->id] = data;
  webkit_web_view_load_uri(data->view, spec.uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(data->window));
  gtk_widget_grab_focus(GTK_WIDGET(data->view));
  return data->id;
}

void GtkBackend::navigate(WindowId id, const std::string& uri) {
  if (auto* w = find(id)) webkit_web_view_load_uri(w->view, uri.c_str());
}

void GtkBackend::show(WindowId id) {
  if (auto* w = find(id)) gtk_widget_show(GTK_WIDGET(w->window));
}

void GtkBackend::focus(WindowId id) {
  auto* w = find(id);
  if (w == nullptr) return;
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window));
#ifdef GDK_WINDOWING_X11
  // A real timestamp keeps the window manager from treating this as focus stealing.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(w->window, time);
}

void GtkBackend::run() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->host->ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  exiting_ = true;
  host->exiting();
}

void GtkBackend::quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::wake() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->host->drain_main_queue();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkBackend::post_notification(const NativeNotification& n) {
  // Posts come from the runtime's worker threads at once; libnotify keeps process-wide state
  // (its bus proxy, its list of live notifications) without a lock of its own.
  std::lock_guard lock(notify_mutex_);
  std::call_once(notify_once_, [&] { notify_init(n.sender.c_str()); });
  NotifyNotification* notification =
      notify_notification_new(n.title.c_str(), n.body ? n.body->c_str() : nullptr, nullptr);
  notify_notification_set_app_name(notification, options_.product_name.c_str());
  notify_notification_set_hint(notification, "desktop-entry",
                               g_variant_new_string(n.sender.c_str()));
  if (n.sound.empty()) {
    notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
  } else {
    // The freedesktop sound theme's name for the default message sound.
    const char* name =
        n.sound == NativeNotification::kDefaultSound ? "message-new-instant" : n.sound.c_str();
    notify_notification_set_hint(notification, "sound-name", g_variant_new_string(name));
  }
  notify_notification_show(notification, nullptr);
  g_object_unref(notification);
}

void GtkBackend::open_with_default_handler(const std::string& uri) {
  // The asynchronous launch keeps the URL when the handler is D-Bus activated; it must
  // start from the main context.
  auto* copy = new std::string(uri);
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* text = static_cast<std::string*>(data);
        g_app_info_launch_default_for_uri_async(
            text->c_str(), nullptr, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer) {
              g_app_info_launch_default_for_uri_finish(result, nullptr);
            },
            nullptr);
        delete text;
        return G_SOURCE_REMOVE;
      },
      copy);
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  BackendHost& host = *w->backend->host;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      NavigationVerdict verdict = host.decide_navigation(w->id, uri);
      if (verdict.decision == NavigationDecision::allow) return FALSE;
      // The engine does not say which frame navigates. A user's click or form submission
      // is decided now, before any request leaves; a load that may be a frame's inside
      // the page waits for its response, which tells the main frame apart.
      if (!is_user_action(action) && may_defer(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      if (verdict.decision == NavigationDecision::open_outside && can_open_outside(uri)) {
        w->backend->open_with_default_handler(verdict.href);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No new windows: the page's request to open one is dropped.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      NavigationVerdict verdict = host.decide_navigation(w->id, uri);
      if (verdict.decision == NavigationDecision::allow) return FALSE;
      webkit_policy_decision_ignore(decision);
      if (verdict.decision == NavigationDecision::open_outside) {
        w->backend->open_with_default_handler(verdict.href);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      w->committed = false;
      const char* uri = webkit_web_view_get_uri(view);
      w->backend->host->page_load(w->id, uri ? uri : "", PageLoadEvent::started);
      break;
    }
    case WEBKIT_LOAD_COMMITTED:
      w->committed = true;
      break;
    case WEBKIT_LOAD_FINISHED: {
      // A load that failed before it committed showed no page: nothing finished.
      if (!w->committed) break;
      const char* uri = webkit_web_view_get_uri(view);
      if (uri) w->backend->host->page_load(w->id, uri, PageLoadEvent::finished);
      break;
    }
    default:
      break;
  }
}

gboolean GtkBackend::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  // Loads we stopped ourselves need no error page.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return TRUE;
  }
  // A main-frame load that waited for a response and never got one: the policy decides it
  // now instead of showing an error page for an address the window would not show.
  NavigationVerdict verdict = w->backend->host->decide_navigation(w->id, uri ? uri : "");
  if (verdict.decision == NavigationDecision::allow) return FALSE;
  if (verdict.decision == NavigationDecision::open_outside) {
    w->backend->open_with_default_handler(verdict.href);
  }
  return TRUE;
}

gboolean GtkBackend::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  auto text = [value](const char* name) {
    std::string out;
    if (!jsc_value_is_object(value)) return out;
    auto prop = GRef<JSCValue>::adopt(jsc_value_object_get_property(value, name));
    if (prop && jsc_value_is_string(prop.get())) {
      GCharPtr s(jsc_value_to_string(prop.get()));
      if (s) out = s.get();
    }
    return out;
  };
  BridgeMessage message{text("origin"), text("url"), text("payload")};
  webkit_script_message_reply_ref(reply);
  auto context = GRef<JSCContext>::ref(jsc_value_get_context(value));
  w->backend->host->bridge_call(
      w->id, std::move(message), [reply, context](bool ok, std::string answer) {
        // Answers and refusals alike travel as a string value inside {ok, text}: no script
        // text is built from them, and a refusal keeps every character (an error message
        // would end at the first NUL).
        GBytes* bytes = g_bytes_new(answer.data(), answer.size());
        auto text = GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes));
        g_bytes_unref(bytes);
        auto result = GRef<JSCValue>::adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
        auto flag = GRef<JSCValue>::adopt(jsc_value_new_boolean(context.get(), ok));
        jsc_value_object_set_property(result.get(), "ok", flag.get());
        jsc_value_object_set_property(result.get(), "text", text.get());
        webkit_script_message_reply_return_value(reply, result.get());
        webkit_script_message_reply_unref(reply);
      });
  return TRUE;
}

void GtkBackend::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  GtkBackend* backend = w->backend;
  backend->windows_.erase(w->id);
  if (!backend->exiting_) backend->host->window_closed(w->id);
  g_object_unref(w->content);
  delete w;
  // Closing the last window quits the application.
  if (backend->windows_.empty()) backend->quit();
}

void GtkBackend::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::optional<AssetResponse> asset;
  if (parsed && g_strcmp0(g_uri_get_host(parsed), std::string(kAssetHost).c_str()) == 0) {
    asset = backend->host->serve_asset(g_uri_get_path(parsed));
  }
  if (parsed) g_uri_unref(parsed);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace
}  // namespace zen::shell::gtk

extern "C" __attribute__((visibility("default"))) zen::shell::Backend* zen_shell_create_backend() {
  return new zen::shell::gtk::GtkBackend();
}
