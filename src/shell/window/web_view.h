#pragma once
// The web view the page lives in, as the page expects it: no developer tools,
// no windows opened by script, no back-and-forward gestures, no context menu,
// the zoom held at 1.0 (Ctrl+scroll does nothing; the page sizes itself
// through its font-size setting), navigation only within the page's origin,
// and a call once the page has first painted. GTK thread only.
#include <webkit2/webkit2.h>

#include <functional>

namespace tovrin::shell {

struct WebViewOptions {
  bool automation = false;         // driven by WebKitWebDriver
  bool console_to_stdout = false;  // page console messages on stdout
  // Called once, after the page's first paint.
  std::function<void()> on_first_paint;
};

// A view on `web_context` with the handlers and scripts of `content`; the
// caller owns the floating reference, as with any widget.
WebKitWebView* create_web_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                               WebViewOptions options);

// The page's own background, `--bg` of its style sheet (ui/src/styles/index.css;
// the page has one palette whatever its theme setting). Until the page has
// painted, at a start and whenever it comes back after its rest, the window
// and the view show this instead of the desktop theme's light grey and the
// engine's white.
inline constexpr const char* kPageBackground = "#0d0a0a";

// Gives `window` and its `view` the page's background.
void paint_page_background(GtkWidget* window, WebKitWebView* view);

}  // namespace tovrin::shell
