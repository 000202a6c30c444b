/*
 * Turns tray menu ids and icon clicks into window and program actions, checking each optional
 * callback in TrayActions before use.
 */
#include "shell/tray/tray_logic.h"

namespace tovrin::shell {
namespace {

void show_and_focus(WindowControl* window) {
  // A missing window is a no-op, and the results of show and focus are ignored.
  if (!window) return;
  (void)window->show();
  (void)window->focus();
}

}  // namespace

void on_tray_menu_event(const TrayActions& actions, std::string_view id) {
  if (id == kCheckUpdatesId) {
    if (actions.emit_null) actions.emit_null("trigger-update-check");
    show_and_focus(actions.main_window ? actions.main_window() : nullptr);
  } else if (id == kOpenDashboardId) {
    show_and_focus(actions.main_window ? actions.main_window() : nullptr);
  } else if (id == kQuitId) {
    if (actions.exit) actions.exit(0);
  }
}

void on_tray_icon_event(const TrayActions& actions, const TrayIconEvent& event) {
  if (event.kind != TrayEventKind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up)
    return;
  WindowControl* window = actions.main_window ? actions.main_window() : nullptr;
  if (!window) return;
  // An unknown visibility counts as hidden, so the window is shown and focused; only a window
  // known to be visible is hidden.
  auto visible = window->is_visible();
  if (visible && *visible) {
    (void)window->hide();
  } else {
    show_and_focus(window);
  }
}

}  // namespace tovrin::shell
