#pragma once
// What the tray's menu items and clicks do to the window "main". Failures of
// the window operations are ignored, as is a missing window.
#include <functional>
#include <string_view>

#include "core/result.h"

namespace tovrin::shell {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<bool> is_visible() = 0;
};

inline constexpr std::string_view kOpenDashboardId = "open_dashboard";
inline constexpr std::string_view kCheckUpdatesId = "check_updates";
inline constexpr std::string_view kQuitId = "quit";
inline constexpr std::string_view kOpenDashboardLabel = "Open Dashboard";
inline constexpr std::string_view kCheckUpdatesLabel = "Check for updates\u2026";
inline constexpr std::string_view kQuitLabel = "Quit";
inline constexpr std::string_view kTrayTooltip = "Tovrin";

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  TrayEventKind kind;
  MouseButton button;
  ButtonState state;
};

struct TrayActions {
  std::function<WindowControl*()> main_window;            // looked up at every call; null when absent
  std::function<void(std::string_view event)> emit_null;  // app-wide event with payload null
  std::function<void(int code)> exit;
};

void on_tray_menu_event(const TrayActions& actions, std::string_view id);
void on_tray_icon_event(const TrayActions& actions, const TrayIconEvent& event);

}  // namespace tovrin::shell
