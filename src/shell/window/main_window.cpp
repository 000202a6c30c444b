#include "shell/window/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/log.h"
#include "shell/page/embedded.h"
#include "shell/window/wayland_activation.h"

namespace tovrin::shell {
namespace {

auto logger() { return log::get("tovrin::shell"); }

GdkPixbuf* decode_png(const EmbeddedBlob& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  GError* error = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data, png.size, &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    logger()->warn("a window icon cannot be decoded: {}", error ? error->message : "unknown error");
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (error) g_error_free(error);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void set_minimum_page_size(GtkWidget* content, int width, int height) {
  gtk_widget_set_size_request(content, width, height);
}

void set_window_icons(GtkWindow* window, const unsigned char* rgba32, size_t rgba32_size) {
  GList* icons = nullptr;
  if (rgba32 && rgba32_size == 32 * 32 * 4) {
    icons = g_list_append(icons, gdk_pixbuf_new_from_data(rgba32, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                                          nullptr, nullptr));
  }
  // 128 and 256 pixels. Not the 512 one (the tray's image): with it the
  // icons pass the 1 MiB that GTK puts into X11's icon property, and GTK
  // drops it with a warning.
  for (const EmbeddedBlob* png : {&kWindowIconPng128, &kWindowIconPng256}) {
    if (GdkPixbuf* pixbuf = decode_png(*png)) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

void close_window(GtkWindow* window, bool tray_shown) {
  if (tray_shown)
    gtk_widget_hide(GTK_WIDGET(window));
  else
    gtk_window_iconify(window);
}

void present_window(GtkWindow* window, const std::string& activation_token) {
  // Attention asked for is dropped once the window has the focus.
  if (!g_object_get_data(G_OBJECT(window), "tovrin-urgency-watch")) {
    g_object_set_data(G_OBJECT(window), "tovrin-urgency-watch", GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* self, GParamSpec*, gpointer) {
                       if (gtk_window_is_active(self)) gtk_window_set_urgency_hint(self, FALSE);
                     }),
                     nullptr);
  }
  // The token names the user's request (an X11 startup id carries its
  // time): the desktop lets the window take the focus for it.
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_widget_show(GTK_WIDGET(window));
  if (!activation_token.empty() || gtk_window_is_active(window)) {
    gtk_window_present(window);
    return;
  }
  // A start from a terminal carries none: a desktop that prevents focus
  // stealing leaves the window behind the others, so it asks for attention.
  if (request_wayland_attention(window)) return;
  gtk_window_set_urgency_hint(window, TRUE);
  gtk_window_present(window);
}

}  // namespace tovrin::shell
