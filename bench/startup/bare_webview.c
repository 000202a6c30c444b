/* The start-up benchmark's anchor: the least a GTK + WebKitGTK program needs
 * to show the built page. A window of the program's size and look, one web
 * view, and a scheme that reads the page's files from a folder on disk.
 *   bare_webview <page-dist folder>
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* Set in main before the main loop starts, and read by serve for each request. */
static const char* page_dir;

/* Chooses the type by file suffix only; any other suffix is sent as application/octet-stream. */
static const char* mime_of(const char* path) {
  if (g_str_has_suffix(path, ".html")) return "text/html";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".woff2")) return "font/woff2";
  if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
  if (g_str_has_suffix(path, ".png")) return "image/png";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || g_strcmp0(path, "/") == 0 || !*path) path = "/index.html";
  char* file = g_build_filename(page_dir, path, NULL);
  char* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  /* Any path containing ".." is refused before reading. In that case error is still NULL, so a
     not-found error is made, the same as for a file that cannot be read. */
  if (strstr(path, "..") || !g_file_get_contents(file, &bytes, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  /* The stream takes ownership of bytes and frees it with g_free when done. The stream's own
     reference is dropped after finishing. */
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, mime_of(path));
  g_object_unref(stream);
  g_free(file);
}

int main(int argc, char** argv) {
  /* gtk_init removes the options GTK recognises from argv, so the count check sees only the folder
     argument. */
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: bare_webview <page folder>\n");
    return 2;
  }
  page_dir = argv[1];
  /* An ephemeral context keeps no website data on disk between runs. */
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "bare");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 840, 560);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  /* 840 x 560, centred and without window decorations, like the program's own window. Closing it
     ends the main loop. */
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
