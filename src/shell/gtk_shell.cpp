/*
 * Runs the program's single window in GTK with a WebKit view, serves the page and local files
 * through two custom URI schemes, and carries the page's calls to native code. create wires the
 * pieces in order: an ephemeral web context with the "tovrin" scheme (the embedded page, with the
 * security policy on HTML) and the "asset" scheme (local files read on a worker thread), then the
 * EventHub, the PluginHost with platform callbacks for window actions, dialogs and opening, and
 * the IpcRouter. After those come the message handler, the document-start script that hands over
 * the invoke key, the view with its signal handlers, and the window. Impl holds the state that
 * every callback reaches through the raw `self` pointer, and post_to_main brings work from other
 * threads back to the main loop.
 */
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <optional>

#include "core/log.h"
#include "shell/dialog_filters.h"
#include "shell/local_files.h"
#include "shell/main_window.h"

namespace tovrin::shell {
namespace {

auto logger() { return log::get("tovrin::shell"); }

// Runs the task once and removes the source; the heap function is freed by delete_posted, the
// destroy notify, not here.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Keys that count as zoom keys when Ctrl is held, in both main-row and keypad forms; the window's
// key handler swallows them.
bool is_zoom_key(guint key) {
  switch (key) {
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_minus: case GDK_KEY_underscore:
    case GDK_KEY_0: case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return true;
    default:
      return false;
  }
}

// Takes ownership of `error` and frees it; with no error the fallback text is used.
std::string glib_error(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// Dropped messages are never answered: WebKit answers undefined for a reply
// that is released, so the last few are held (bounded against a flood).
constexpr size_t kHeldDroppedReplies = 256;

}  // namespace

// A null context means the default main context: called on the thread that owns it, the task runs
// at once, otherwise it is queued there.
void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                             delete_posted);
}

// State shared by every signal handler and scheme callback through the raw pointer, so it has to
// live as long as the window and the view.
struct GtkShell::Impl {
  const Context* context = nullptr;
  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  // Copy of the latest button press on the view; the move-drag needs its button, root position and
  // time.
  GdkEvent* last_press = nullptr;
  std::unique_ptr<EventHub> events;
  std::unique_ptr<PluginHost> plugins;
  std::unique_ptr<IpcRouter> router;
  // Replies to messages the router refused, each holding a reference.
  std::deque<WebKitScriptMessageReply*> dropped;
  // Set once, at the first finished load, so on_first_paint is called at most once.
  bool painted = false;

  ~Impl() {
    for (auto* reply : dropped) webkit_script_message_reply_unref(reply);
    if (last_press) gdk_event_free(last_press);
  }

  void run_script(const std::string& script) {
    // Fire-and-forget: no callback, so script errors are not reported; a call before the view
    // exists does nothing.
    if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The tray callback is optional; when it is unset the tray counts as not shown.
  bool tray_shown() const { return options.tray_shown && options.tray_shown(); }

  bool page_is_local() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    // Local means the current address begins with kPageOrigin; this flag goes into each message's
    // CallSite.
    return uri && std::string_view(uri).rfind(kPageOrigin, 0) == 0;
  }

  Result<void> start_dragging() {
    // Before any press on the view there is nothing to start a drag from.
    if (!last_press) return make_error("no mouse press to drag the window from");
    GdkEventButton* press = &last_press->button;
    gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
    return {};
  }

  void open_dialog(const json& options, std::function<void(Result<ordered_json>)> done);
};

namespace {

// ---- page assets ----------------------------------------------------------

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  // The request takes the error it is finished with, so the local copy is freed right after.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, std::string bytes, const std::string& mime,
                  const std::string* policy) {
  // The bytes move into a heap string that the GBytes frees when its last reference goes, so the
  // data lives as long as the stream needs it.
  auto* holder = new std::string(std::move(bytes));
  gsize size = holder->size();
  GBytes* data = g_bytes_new_with_free_func(holder->data(), size,
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  // Every response names the page origin as the one allowed to read it across schemes.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "tovrin://localhost");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the stream hold their own references; these unrefs drop only this function's.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // Only addresses under the page origin are served; any other host is answered with an error.
  if (uri.rfind(kPageOrigin, 0) != 0) return finish_error(request, "unknown host: " + std::string(uri));
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as "/".
  auto asset = impl->context->assets->serve(path ? path : "/");
  if (!asset) return finish_error(request, asset.error());
  // The policy header is added only to HTML responses; other asset types go out without it.
  const std::string* policy = asset->mime == "text/html" ? &impl->context->config.security.content_security_policy : nullptr;
  finish_bytes(request, std::move(asset->bytes), asset->mime, policy);
}

// Everything the worker thread needs, copied out of Impl so the worker reads nothing shared;
// `file` is empty until the worker fills it.
struct AssetJob {
  std::string uri;
  AssetRules rules;
  std::optional<Result<LocalFile>> file;
};

// The file and the database may be slow (a network folder, a busy database):
// they are read on a worker thread, and the request is answered back here.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  // The completion callback runs back on the main context; the request is referenced here so it
  // stays valid until that callback answers and releases it.
  GTask* task = g_task_new(nullptr, nullptr,
                           +[](GObject*, GAsyncResult* result, gpointer user) {
                             auto* request = static_cast<WebKitURISchemeRequest*>(user);
                             auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
                             Result<LocalFile>& file = *job->file;
                             if (!file) {
                               logger()->info("asset refused: {}", file.error());
                               finish_error(request, file.error());
                             } else {
                               finish_bytes(request, std::move(file->bytes), file->mime, nullptr);
                             }
                             g_object_unref(request);
                           },
                           g_object_ref(request));
  // The asset rules are copied into the job, so a later change to the options does not reach a
  // read already under way.
  auto* job = new AssetJob{webkit_uri_scheme_request_get_uri(request), impl->options.assets, std::nullopt};
  // The job is freed together with the task, after the completion callback has used it.
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer task_data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(task_data);
    job->file.emplace(serve_asset_uri(job->uri, job->rules));
    g_task_return_boolean(self, TRUE);
  });
  // The running task keeps its own reference until it completes; this drops only the creator's.
  g_object_unref(task);
}

// ---- the bridge -----------------------------------------------------------

struct PendingReply {
  // Holds a reference so the reply stays valid until the router answers, which may happen later on
  // the main loop.
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  WebKitScriptMessageReply* reply;
  // Set at the first answer; any later answer for the same message is ignored.
  bool answered = false;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  std::string text;
  // A message that is not a string is handed to the router as empty text.
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  // The window and view labels are both the main label; the third field says whether the current
  // page is the local one.
  permissions::CallSite site{kMainLabel, kMainLabel, impl->page_is_local()};
  auto pending = std::make_shared<PendingReply>(reply);
  JSCContext* js = jsc_value_get_context(value);
  // The JS context is referenced and held by the shared pointer so the answer can still build its
  // string value after this handler returns.
  g_object_ref(js);
  auto js_holder = std::shared_ptr<JSCContext>(js, [](JSCContext* c) { g_object_unref(c); });
  // The answer callback captures the pending reply and the context by shared pointer, so copies of
  // it keep both alive until the last one goes.
  bool answered = impl->router->handle(text, site, [pending, js_holder](std::string envelope) {
    if (pending->answered) return;
    pending->answered = true;
    JSCValue* result = jsc_value_new_string(js_holder.get(), envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
  // A refused message gets no answer: its reply is kept so the page's call stays pending. Past 256
  // held replies the oldest is released, so the 257th drop releases the first.
  if (!answered) {
    logger()->info("dropped a message without the invoke key");
    impl->dropped.push_back(webkit_script_message_reply_ref(reply));
    if (impl->dropped.size() > kHeldDroppedReplies) {
      webkit_script_message_reply_unref(impl->dropped.front());
      impl->dropped.pop_front();
    }
  }
  // TRUE tells WebKit the message is handled and the reply is this code's to answer.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window (window.open, target links) are always ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Navigations leave the page origin never; everything else, including navigations inside the
  // origin and response decisions, falls to WebKit's default by returning FALSE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || std::string_view(uri).rfind(kPageOrigin, 0) != 0) {
      logger()->info("navigation refused: {}", uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- the dialog -----------------------------------------------------------

gboolean executable_filter(const GtkFileFilterInfo* info, gpointer) {
  // Used by filters that list "exe": accepts a file when accepts_executable says it is one.
  return info->filename && accepts_executable(info->filename) ? TRUE : FALSE;
}

}  // namespace

void GtkShell::Impl::open_dialog(const json& options, std::function<void(Result<ordered_json>)> done) {
  // Missing options mean a single-file pick; the title falls back to "Open folder" or "Open file".
  bool directory = options.value("directory", false);
  bool multiple = options.value("multiple", false);
  std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                  : (directory ? "Open folder" : "Open file");
  // No button labels are given, so the native chooser uses its default ones.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    std::string path = options["defaultPath"].get<std::string>();
    // An existing folder becomes the folder the chooser starts in; any other path is taken as a
    // file name to preselect.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, path.c_str());
    else gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  // Filters apply only to file picks. Each object entry becomes one filter (non-objects are
  // skipped, a missing name gives "Files"), and "All files" is appended after them.
  if (!directory && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      if (!f.is_object()) continue;
      std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "Files";
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      bool exe = false;
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (!e.is_string()) continue;
          std::string ext = e.get<std::string>();
          // The match is case-insensitive, so "EXE" also adds the execute-bit check below; the
          // pattern itself comes from any_case_pattern.
          if (g_ascii_strcasecmp(ext.c_str(), "exe") == 0) exe = true;
          gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        }
      }
      // Linux programs carry no extension: the execute bit marks them.
      if (exe) gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, executable_filter, nullptr, nullptr);
      gtk_file_chooser_add_filter(chooser, filter);
    }
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
  // The callback lives on the heap until the response handler calls it and deletes it.
  auto* callback = new std::function<void(Result<ordered_json>)>(std::move(done));
  // The captureless response handler has only one data pointer, so the multiple flag travels on
  // the dialog itself.
  g_object_set_data(G_OBJECT(dialog), "tovrin-multiple", GINT_TO_POINTER(multiple ? 1 : 0));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(Result<ordered_json>)>*>(data);
                     bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "tovrin-multiple")) != 0;
                     ordered_json answer = nullptr;
                     // Cancel answers null. With multiple the answer is the array of paths;
                     // otherwise it is the first path, so two chosen files give only the first.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                       ordered_json list = ordered_json::array();
                       for (GSList* it = files; it; it = it->next) {
                         list.push_back(static_cast<char*>(it->data));
                         g_free(it->data);
                       }
                       g_slist_free(files);
                       if (many) answer = list;
                       else if (!list.empty()) answer = list.front();
                     }
                     (*cb)(answer);
                     delete cb;
                     // Drops the reference the dialog was created with, ending its life after the
                     // answer.
                     g_object_unref(self);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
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
// Reports GTK's visible flag, which show and hide set.
Result<bool> GtkShell::is_visible() { return static_cast<bool>(gtk_widget_get_visible(impl_->window)); }

// Brings the window forward using the startup id given by the caller.
void GtkShell::present(const std::string& startup_id) { present_window(GTK_WINDOW(impl_->window), startup_id); }

Result<std::unique_ptr<GtkShell>> GtkShell::create(const Context& context, CommandRunner commands,
                                                   ShellOptions options) {
  // The Impl stays on the heap when its unique_ptr moves into the GtkShell, so the `self` pointer
  // handed to every callback below stays valid.
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  self->context = &context;
  self->options = std::move(options);
  const WindowConfig& config = context.main_window();

  // The web context: our two schemes, automation when asked for. The page
  // keeps nothing in web storage, so the engine writes nothing to disk (it
  // would otherwise put its caches into our data folder).
  self->web_context = webkit_web_context_new_ephemeral();
  // Both scheme handlers get `self` with no destroy notify; Impl outlives the web context's use of
  // them.
  webkit_web_context_register_uri_scheme(self->web_context, "tovrin", serve_page, self, nullptr);
  webkit_web_context_register_uri_scheme(self->web_context, "asset", serve_asset, self, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tovrin");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovrin");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
  // Automation is only allowed when the option asks for it; a session's request for a view is
  // answered with the existing view rather than a new one.
  if (self->options.automation) {
    webkit_web_context_set_automation_allowed(self->web_context, TRUE);
    g_signal_connect(self->web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, kProductName);
                       webkit_application_info_set_version(info, 0, 4, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          return static_cast<Impl*>(d)->view;
                                        }),
                                        data);
                     }),
                     self);
  }

  // Bridge: message handler and the document-start script with the key.
  self->events = std::make_unique<EventHub>(post_to_main, [self](const std::string& s) { self->run_script(s); });
  ShellPlatform platform;
  // Every platform callback captures `self` and acts on the one window.
  platform.minimize = [self]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(self->window));
    return {};
  };
  // The page's close button: as a close request of the desktop.
  platform.hide = [self]() -> Result<void> {
    // The page's close button takes the same path as the desktop's close request at delete-event,
    // with the tray state deciding what closing does.
    close_window(GTK_WINDOW(self->window), self->tray_shown());
    return {};
  };
  // Dragging starts from the last press the view saw.
  platform.start_dragging = [self] { return self->start_dragging(); };
  platform.toggle_maximize = [self]() -> Result<void> {
    if (gtk_window_is_maximized(GTK_WINDOW(self->window))) gtk_window_unmaximize(GTK_WINDOW(self->window));
    else gtk_window_maximize(GTK_WINDOW(self->window));
    return {};
  };
  platform.open_dialog = [self](const json& o, std::function<void(Result<ordered_json>)> done) {
    self->open_dialog(o, std::move(done));
  };
  platform.open_uri = [](const std::string& uri) -> Result<void> {
    GError* error = nullptr;
    // GLib's error message becomes the error text, with "cannot open" when none is given.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return make_error(glib_error(error, "cannot open"));
    return {};
  };
  platform.open_path = [](const std::string& path) -> Result<void> {
    // The path is turned into a file URI so the desktop's default handler for it opens the folder
    // or file.
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!ok) return make_error(glib_error(error, "cannot open"));
    return {};
  };
  platform.program_path = [] {
    char buffer[4096];
    // readlink does not add a terminator; the string is built from the returned length, and a
    // failure (n of -1) or empty result gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  // The restart callback is passed through from the options unchanged.
  platform.restart = self->options.restart;
  self->plugins = std::make_unique<PluginHost>(context.package.version, config.label, *context.authority,
                                               *self->events, std::move(platform), self->options.updater);
  PluginHost* plugins = self->plugins.get();
  const permissions::PermissionAuthority* authority = context.authority.get();
  // The router gets a freshly made invoke key, post_to_main for its answers, the commands, a
  // fallback that hands other commands to the plugins, and the authority's refusal check for each
  // call site.
  self->router = std::make_unique<IpcRouter>(
      make_invoke_key(), post_to_main, std::move(commands),
      [plugins](const std::string& cmd, const json& args, Respond respond) { return plugins->call(cmd, args, respond); },
      [authority](const permissions::CallSite& site, std::string_view cmd) { return authority->refusal(site, cmd); });

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler name "tovrin" must match the detail of the signal connected below; registration
  // failure ends creation with an error.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "tovrin", nullptr)) {
    return make_error("cannot register the page's message handler");
  }
  g_signal_connect(content, "script-message-with-reply-received::tovrin", G_CALLBACK(on_script_message), self);
  // The key and label are frozen into a non-writable, non-configurable window property, so page
  // script cannot replace them.
  ordered_json internals = {{"invokeKey", self->router->invoke_key()}, {"label", config.label}};
  std::string init = "Object.defineProperty(window,'__TOVRIN_INTERNALS__',{value:Object.freeze(" +
                     write_json(internals) + "),writable:false,configurable:false});";
  const gchar* allow[] = {"tovrin://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  // No inspector, no script-opened windows and no back/forward swipe; console output goes to
  // stdout only when the option asks.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, self->options.console_to_stdout);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The web context, content manager and settings are construct properties, so the view is made
  // with g_object_new; the view keeps its own references, which is why the two unrefs follow.
  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", self->options.automation ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  // The zoom stays at 1.0: the page sizes itself through its font-size setting.
  g_signal_connect(self->view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     // Any change of zoom, whatever its source, is set straight back to 1.0.
                     if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  g_signal_connect(self->view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer) -> gboolean {
                     // Ctrl with the wheel is swallowed so it cannot zoom; plain scrolling passes
                     // through.
                     return (e->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
                   }),
                   nullptr);
  g_signal_connect(self->view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                     auto* impl = static_cast<Impl*>(d);
                     // Each press replaces the stored copy; FALSE lets the page still receive the
                     // click.
                     if (impl->last_press) gdk_event_free(impl->last_press);
                     impl->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
                     return FALSE;
                   }),
                   self);
  // Returning TRUE suppresses WebKit's context menu everywhere.
  g_signal_connect(self->view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                              WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(self->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                     auto* impl = static_cast<Impl*>(d);
                     // Acts only on the first finished load and only when a callback is set;
                     // painted is set before the async call so a later load does not start it
                     // again.
                     if (event != WEBKIT_LOAD_FINISHED || impl->painted || !impl->options.on_first_paint) return;
                     impl->painted = true;
                     // Two animation frames after the load: the page has painted once.
                     webkit_web_view_call_async_javascript_function(
                         impl->view,
                         "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer data) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, nullptr);
                           if (value) g_object_unref(value);
                           // The callback is called even when the script failed and value is null,
                           // so a failed wait still reports the first paint.
                           static_cast<Impl*>(data)->options.on_first_paint();
                         },
                         impl);
                   }),
                   self);

  // The window.
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Window size comes from the config; the minimum is applied to the view by
  // set_minimum_page_size.
  GtkWindow* window = GTK_WINDOW(self->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  set_minimum_page_size(GTK_WIDGET(self->view), config.min_width, config.min_height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  // No system title bar: an empty client-side title bar keeps the shadow and
  // the resize edges while the page draws its own title bar.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // The empty box replaces the system title bar; no_show_all keeps show_all at the end from
  // showing it.
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(window, titlebar);
  // Without a compositor there is no shadow to keep: plain undecorated.
  GdkScreen* screen = gtk_window_get_screen(window);
  // With no compositor, or no screen, the window drops decorations entirely.
  if (!screen || !gdk_screen_is_composited(screen)) gtk_window_set_decorated(window, FALSE);
  set_window_icons(window, context.window_icon, context.window_icon_size);
  // TRUE stops GTK from destroying the window; close_window alone decides what a close does, given
  // whether the tray is shown.
  g_signal_connect(self->window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                     close_window(GTK_WINDOW(w), static_cast<Impl*>(d)->tray_shown());
                     return TRUE;
                   }),
                   self);
  g_signal_connect(self->window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     // Ctrl with a zoom key is swallowed at the window, before the view sees it.
                     return (e->state & GDK_CONTROL_MASK) && is_zoom_key(e->keyval) ? TRUE : FALSE;
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));

  // The start page is the config URL under the page origin, "index.html" by default.
  std::string start = std::string(kPageOrigin) + config.url;
  webkit_web_view_load_uri(self->view, start.c_str());
  gtk_widget_show_all(self->window);
  // Presenting after show_all raises the window and gives it the focus at start.
  gtk_window_present(window);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

}  // namespace tovrin::shell
