#pragma once
// Asking a Wayland desktop to bring the window forward when no user's request
// stands behind it (a later start from a terminal carries no activation
// token). GTK's own request names the seat's last input serial, which a
// compositor refuses once the user has touched another window, so nothing
// happens. This one asks with a token that names no input: a desktop that
// prevents focus stealing marks the window as wanting attention instead, and
// others focus it. GTK thread only.
#include <gtk/gtk.h>

namespace tovrin::shell {

// False when the window is not on Wayland or the compositor offers no
// xdg-activation; the request is answered later, on the main loop.
bool request_wayland_attention(GtkWindow* window);

}  // namespace tovrin::shell
