/*
 * Asks a Wayland compositor, through the xdg-activation protocol, to activate a window using a
 * token the program requests for itself. activation_manager binds the compositor's activation
 * global once per display and caches it in function statics. request_wayland_attention requests a
 * token for the window's surface. The token's done event, dispatched later with GDK's default
 * queue, spends the token in an activate request and frees the per-request data.
 */
#include "shell/window/wayland_activation.h"

#include <gdk/gdkwayland.h>

#include <cstring>

#include "shell/app_context.h"
#include "xdg-activation-v1-client-protocol.h"

namespace tovrin::shell {
namespace {

// The compositor's activation global, bound once per display on a queue of
// our own (GDK dispatches the default one), then handed to the default queue.
xdg_activation_v1* activation_manager(wl_display* display) {
  static wl_display* bound_for = nullptr;
  static xdg_activation_v1* manager = nullptr;
  // A later call for the same display returns the cached result, even a null one when the
  // compositor has no such global; the roundtrip is not repeated.
  if (bound_for == display) return manager;
  bound_for = display;
  wl_event_queue* queue = wl_display_create_queue(display);
  // The wrapper sends the registry's events to the private queue, so the roundtrip below
  // dispatches only them and none of the events GDK expects on its default queue.
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  static const wl_registry_listener listener = {
      +[](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        // Version 1 is bound, whatever version the compositor advertises.
        if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
          *static_cast<xdg_activation_v1**>(data) = static_cast<xdg_activation_v1*>(
              wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        }
      },
      +[](void*, wl_registry*, uint32_t) {}};
  // The listener's data is &manager, so the global callback writes the bound proxy straight into
  // the static.
  wl_registry_add_listener(registry, &listener, &manager);
  wl_display_roundtrip_queue(display, queue);
  // A null queue means the default one, so GDK dispatches the manager's events from now on; the
  // registry, wrapper and queue served only the bind and go right after.
  if (manager) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), nullptr);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  wl_event_queue_destroy(queue);
  return manager;
}

// What the done callback needs to spend the token; the callback deletes it.
struct TokenRequest {
  xdg_activation_v1* manager;
  wl_surface* surface;
};

}  // namespace

bool request_wayland_attention(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Windows not yet realised, and X11 windows, are left to the caller's urgency hint.
  if (!gdk_window || !GDK_IS_WAYLAND_WINDOW(gdk_window)) return false;
  wl_display* display = gdk_wayland_display_get_wl_display(gdk_window_get_display(gdk_window));
  wl_surface* surface = gdk_wayland_window_get_wl_surface(gdk_window);
  xdg_activation_v1* manager = activation_manager(display);
  if (!manager || !surface) return false;
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(manager);
  static const xdg_activation_token_v1_listener listener = {
      +[](void* data, xdg_activation_token_v1* token, const char* text) {
        auto* request = static_cast<TokenRequest*>(data);
        xdg_activation_v1_activate(request->manager, text, request->surface);
        xdg_activation_token_v1_destroy(token);
        delete request;
      }};
  xdg_activation_token_v1_add_listener(token, &listener, new TokenRequest{manager, surface});
  // No input serial is set on the token, only the app id and the surface; commit sends the
  // request.
  xdg_activation_token_v1_set_app_id(token, kIdentifier);
  xdg_activation_token_v1_set_surface(token, surface);
  xdg_activation_token_v1_commit(token);
  return true;
}

}  // namespace tovrin::shell
