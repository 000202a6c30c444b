#include "shell/window/gtk_shell.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "core/open_file_limit.h"
#include "shell/page/origin.h"
#include "shell/page/page_bridge.h"
#include "shell/page/uri_schemes.h"
#include "shell/plugins/file_dialog.h"
#include "shell/window/main_window.h"
#include "shell/window/web_view.h"
#include "shell/window/web_view_process.h"

namespace tovrin::shell {
namespace {

gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool is_zoom_key(guint key) {
  switch (key) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return true;
    default:
      return false;
  }
}

std::string glib_error(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// The program the desktop opens the address with: the one for its scheme,
// else the one for the content it names; none when there is neither.
GAppInfo* default_handler_for(const char* uri) {
  GAppInfo* handler = nullptr;
  if (char* scheme = g_uri_parse_scheme(uri)) {
    if (scheme[0] != '\0') handler = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
  }
  if (!handler) {
    GFile* file = g_file_new_for_uri(uri);
    handler = g_file_query_default_handler(file, nullptr, nullptr);
    g_object_unref(file);
  }
  return handler;
}

// Runs in the started program before its exec.
void give_back_open_file_limit(gpointer) { open_file_limit::restore_given(); }

// The player's browser or file manager is a program the program starts: it
// gets the descriptor limit the program was given, as every other one does.
Result<void> open_with_default_handler(const char* uri) {
  GError* error = nullptr;
  if (GAppInfo* handler = default_handler_for(uri)) {
    gboolean opened = FALSE;
    bool tried = false;
    if (G_IS_DESKTOP_APP_INFO(handler)) {
      GList uris{const_cast<char*>(uri), nullptr, nullptr};
      opened = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler), &uris, nullptr,
                                                         G_SPAWN_SEARCH_PATH, give_back_open_file_limit,
                                                         nullptr, nullptr, nullptr, &error);
      tried = true;
    }
    g_object_unref(handler);
    if (opened) return {};
    if (tried) return make_error(glib_error(error, "cannot open"));
  }
  // No desktop entry to start: GLib's own way (a portal, for instance).
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  return make_error(glib_error(error, "cannot open"));
}

// The program's name and version, for a WebDriver session, which drives the
// view `data` points to.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(kVersion, "%u.%u.%u", &major, &minor, &patch);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, major, minor, patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
                     return *static_cast<WebKitWebView**>(view);
                   }),
                   data);
}

}  // namespace

void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(task)), delete_posted);
}

struct GtkShell::Impl {
  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GdkEvent* last_press = nullptr;
  std::unique_ptr<EventHub> events;
  std::unique_ptr<PluginHost> plugins;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<PageProcess> page;

  ~Impl() {
    if (last_press) gdk_event_free(last_press);
  }

  void run_script(const std::string& script) {
    if (view)
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
  }

  bool tray_shown() const { return options.tray_shown && options.tray_shown(); }

  Result<void> start_dragging() {
    if (!last_press) return make_error("no mouse press to drag the window from");
    GdkEventButton* press = &last_press->button;
    gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(press->button),
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                               press->time);
    return {};
  }

  // What the plugins do on this desktop.
  ShellPlatform platform();
};

ShellPlatform GtkShell::Impl::platform() {
  ShellPlatform platform;
  platform.minimize = [this]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(window));
    return {};
  };
  // The page's close button: as a close request of the desktop.
  platform.hide = [this]() -> Result<void> {
    close_window(GTK_WINDOW(window), tray_shown());
    return {};
  };
  platform.start_dragging = [this] { return start_dragging(); };
  platform.toggle_maximize = [this]() -> Result<void> {
    if (gtk_window_is_maximized(GTK_WINDOW(window)))
      gtk_window_unmaximize(GTK_WINDOW(window));
    else
      gtk_window_maximize(GTK_WINDOW(window));
    return {};
  };
  platform.open_dialog = [this](const json& o, std::function<void(Result<ordered_json>)> done) {
    open_file_dialog(GTK_WINDOW(window), o, std::move(done));
  };
  platform.open_uri = [](const std::string& uri) { return open_with_default_handler(uri.c_str()); };
  platform.open_path = [](const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    Result<void> opened = open_with_default_handler(uri);
    g_free(uri);
    return opened;
  };
  platform.program_path = [] {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  platform.restart = options.restart;
  return platform;
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkShell::~GtkShell() = default;
EventHub& GtkShell::events() { return *impl_->events; }

Result<void> GtkShell::show() {
  gtk_widget_show(impl_->window);
  return {};
}
Result<void> GtkShell::hide() {
  gtk_widget_hide(impl_->window);
  return {};
}
Result<void> GtkShell::focus() {
  gtk_window_present(GTK_WINDOW(impl_->window));
  return {};
}
Result<bool> GtkShell::is_visible() { return static_cast<bool>(gtk_widget_get_visible(impl_->window)); }

void GtkShell::present(const std::string& startup_id) {
  present_window(GTK_WINDOW(impl_->window), startup_id);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(const Context& context, CommandRunner commands,
                                                   ShellOptions options) {
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  self->options = std::move(options);
  const WindowConfig& config = context.main_window();

  // The web context: our two schemes, automation when asked for. The page
  // keeps nothing in web storage, so the engine writes nothing to disk (it
  // would otherwise put its caches into our data folder).
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  register_uri_schemes(web_context, {context.assets, context.config.security.content_security_policy},
                       self->options.assets);
  if (self->options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &self->view);
  }

  // Events to the page; the plugins and the bridge for its requests.
  self->events =
      std::make_unique<EventHub>(post_to_main, [self](const std::string& s) { self->run_script(s); });
  self->plugins = std::make_unique<PluginHost>(context.package.version, config.label, *context.authority,
                                               *self->events, self->platform());
  self->plugins->bind(std::move(self->options.plugin_commands));
  PluginHost* plugins = self->plugins.get();
  const permissions::PermissionAuthority* authority = context.authority.get();
  self->bridge =
      std::make_unique<PageBridge>(std::make_unique<IpcRouter>(
                                       make_invoke_key(), post_to_main, std::move(commands),
                                       [plugins](const std::string& cmd, const json& args, Respond respond) {
                                         return plugins->call(cmd, args, respond);
                                       },
                                       [authority](const permissions::CallSite& site, std::string_view cmd) {
                                         return authority->refusal(site, cmd);
                                       }),
                                   config.label);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  TOVRIN_TRY(self->bridge->attach(content));

  self->view = create_web_view(
      web_context, content,
      {self->options.automation, self->options.console_to_stdout, std::move(self->options.on_first_paint)});
  self->bridge->set_view(self->view);
  // The press a drag of the window starts from.
  g_signal_connect(self->view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                     auto* impl = static_cast<Impl*>(d);
                     if (impl->last_press) gdk_event_free(impl->last_press);
                     impl->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
                     return FALSE;
                   }),
                   self);

  // The window.
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(self->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  set_minimum_page_size(GTK_WIDGET(self->view), config.min_width, config.min_height);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  if (!config.decorations) {
    // No system title bar: an empty client-side title bar keeps the shadow
    // and the resize edges while the page draws its own title bar.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(window, titlebar);
    // Without the shadow, or without a compositor to draw one: plain undecorated.
    GdkScreen* screen = gtk_window_get_screen(window);
    const bool composited = screen && gdk_screen_is_composited(screen);
    if (!config.shadow || !composited) gtk_window_set_decorated(window, FALSE);
  }
  set_window_icons(window, context.window_icon, context.window_icon_size);
  g_signal_connect(self->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                     close_window(GTK_WINDOW(w), static_cast<Impl*>(d)->tray_shown());
                     return TRUE;
                   }),
                   self);
  if (!config.zoom_hotkeys_enabled) {
    g_signal_connect(self->window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                       return (e->state & GDK_CONTROL_MASK) && is_zoom_key(e->keyval) ? TRUE : FALSE;
                     }),
                     nullptr);
  }
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  paint_page_background(self->window, self->view);

  self->page = std::make_unique<PageProcess>(self->view, self->window, content, *self->events,
                                             std::string(kPageOrigin) + config.url, page_rest_delay());
  g_object_unref(content);
  // The tray's "Check for updates…" needs the page to check.
  self->events->wake_page_for({"trigger-update-check"}, [self] { self->page->wake(); });
  // The page's process starts before the window is drawn: drawn first, the
  // view would wait for that process's first frame (up to half a second)
  // and show an empty window meanwhile.
  self->page->start();
  if (config.visible) {
    gtk_widget_show_all(self->window);
    if (config.focus) gtk_window_present(window);
  } else {
    // Shown later (the tray, a second start), when only the window is left to show.
    gtk_widget_show_all(GTK_WIDGET(self->view));
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

}  // namespace tovrin::shell
