#pragma once
// How the window "main" meets the desktop: the page's minimum size, the
// window's icons, what closing it does and how a later start brings it
// forward. GTK thread only.
#include <gtk/gtk.h>

#include <string>

namespace tovrin::shell {

// The page (the window's content) never gets less than width × height. Set on
// the content rather than as the window's geometry hints: where GTK draws
// client-side shadows (Wayland, composited X11) the hints count the shadow
// margins, so the page would get that much less.
void set_minimum_page_size(GtkWidget* content, int width, int height);

// The program icon in the sizes the program ships: the 32 × 32 RGBA image of
// the application context and the 128 and 256 pixel PNGs compiled in. X11
// desktops pick the size they show (task bar, switcher, overview); Wayland
// ones take the desktop entry's icon.
void set_window_icons(GtkWindow* window, const unsigned char* rgba32, size_t rgba32_size);

// A close request (Alt+F4, the task bar, the page's close button): hides the
// window when a tray shows the item, which brings it back; otherwise
// minimises it, so it stays in the task bar and the overview.
void close_window(GtkWindow* window, bool tray_shown);

// Shows the window and brings it to the front for a later start. With that
// start's activation token (or startup id) the desktop lets it take the
// focus; without one the window also asks for attention (urgency), which is
// dropped once it has the focus.
void present_window(GtkWindow* window, const std::string& activation_token);

}  // namespace tovrin::shell
