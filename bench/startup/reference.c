/* The floor for start-up: a minimal GTK + WebKitGTK program that shows the same splash page
 * from its own URI scheme and, when it has loaded, goes to the same service URL.
 *   startup-reference DIST_DIR SERVICE_URL CERT_PEM */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* dist_dir;
static const char* service_url;

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  char* file = g_build_filename(dist_dir, webkit_uri_scheme_request_get_path(request), NULL);
  gchar* contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length,
                                     g_str_has_suffix(file, ".png") ? "image/png" : "text/html");
    g_object_unref(stream);
  }
  g_free(file);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_FINISHED && uri && g_str_has_suffix(uri, "/splash.html")) {
    webkit_web_view_load_uri(view, service_url);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  dist_dir = argv[1];
  service_url = argv[2];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, NULL, NULL);
  GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[3], NULL);
  if (cert) webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/splash.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
