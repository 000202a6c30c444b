/*
 * Builds the WebKit view the page runs in and gives the window and view the page's background
 * colour. create_web_view applies the settings, then connects handlers for policy decisions, zoom
 * changes, Ctrl+scroll, the context menu and the first finished load. The first-paint state is
 * stored as object data on the view, so it lives exactly as long as the view the load handler is
 * connected to.
 */
#include "shell/window/web_view.h"

#include <string>
#include <string_view>

#include "core/log.h"
#include "shell/page/origin.h"

namespace tovrin::shell {
namespace {

auto logger() { return log::get("tovrin::shell"); }

// New-window requests are always refused. Navigations are refused unless the address starts with
// kPageOrigin. Returning FALSE leaves every other decision, such as responses, to WebKit's default
// handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // rfind at position 0 is a prefix test; a null address is refused too.
    if (!uri || std::string_view(uri).rfind(kPageOrigin, 0) != 0) {
      logger()->info("navigation refused: {}", uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The first-paint call, kept with the view.
struct FirstPaint {
  std::function<void()> call;
  // Set before the script runs, so reloads and later finished loads never call again.
  bool seen = false;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* paint = static_cast<FirstPaint*>(data);
  // Only the first finished load counts, and nothing is asked of the page when there is no call to
  // make.
  if (event != WEBKIT_LOAD_FINISHED || paint->seen || !paint->call) return;
  paint->seen = true;
  // Two animation frames after the load: the page has painted once.
  webkit_web_view_call_async_javascript_function(
      view,
      "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));", -1,
      nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // The result and any error are discarded: the call runs even when the script failed, so
        // the first-paint call is not lost.
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) g_object_unref(value);
        static_cast<FirstPaint*>(data)->call();
      },
      paint);
}

}  // namespace

void paint_page_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour;
  // If the colour does not parse, neither the view nor the window changes.
  if (!gdk_rgba_parse(&colour, kPageBackground)) return;
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + kPageBackground + "; }";
  // The rule goes into the window's own style context, so only that widget gets it; application
  // priority puts it above the theme.
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
}

WebKitWebView* create_web_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                               WebViewOptions options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The content manager and settings are passed at construction, with the web context.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings", settings,
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     // Any zoom change is reset to 1.0. The reset notifies again, but the check
                     // stops the loop there.
                     if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer) -> gboolean {
                     // Returning TRUE swallows Ctrl+scroll before WebKit sees it; plain scrolling
                     // passes through.
                     return (e->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
                   }),
                   nullptr);
  // Returning TRUE suppresses every context menu.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // The call moves into the object the view owns and frees through the destroy function below.
  auto* paint = new FirstPaint{std::move(options.on_first_paint)};
  g_object_set_data_full(G_OBJECT(view), "tovrin-first-paint", paint,
                         [](gpointer p) { delete static_cast<FirstPaint*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), paint);
  return view;
}

}  // namespace tovrin::shell
