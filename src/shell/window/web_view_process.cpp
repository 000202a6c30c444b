/*
 * Manages the page's web process across hiding, crashes and reloads. It ends the process once the
 * window has stayed hidden long enough and the page agrees, and loads the page again on the next
 * show or wake. After a crash it reloads at once or after a growing pause. It carries a small JSON
 * state, sent by the page, into every later document as window.__TOVRIN_KEPT__. PageProcess ties
 * the view's termination and load signals, the window's show and hide, and a script message
 * handler to shared state: rest_timer_ and reload_timer_ hold pending GLib sources, resting_ marks
 * a process deliberately gone, and ending_ marks one being ended for rest.
 */
#include "shell/window/web_view_process.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "shell/page/origin.h"
#include "shell/page/page_bridge.h"

namespace tovrin::shell {
namespace {

using namespace std::chrono_literals;

auto logger() { return log::get("tovrin::shell"); }

// More than the page keeps in a long run; a larger message is dropped.
constexpr size_t kMaxKeptText = 64 * 1024;

// The log's wording for each termination reason; the fallback covers any value outside the enum.
const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it passed its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended";
  }
  return "unknown reason";
}

// Allocated per timed paint and owned by the script callback, which frees it.
struct PaintTiming {
  std::chrono::steady_clock::time_point from;
  const char* cause;
};

double seconds(std::chrono::milliseconds ms) { return static_cast<double>(ms.count()) / 1000.0; }

// The page's answer to "may the process end now": no editor or dialog holds
// input. A page without the question (still loading) may not.
constexpr const char* kMayRestScript =
    "window.__TOVRIN_IPC__ && typeof window.__TOVRIN_IPC__.mayRest === 'function' ? "
    "window.__TOVRIN_IPC__.mayRest() === true : false";

// Two animation frames after a load: the page has painted once.
constexpr const char* kPaintedScript =
    "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));";

}  // namespace

// Unset or empty gives 60 s and "never" gives no rest, while "2.5" gives 2500 ms. "abc", "5s",
// "-1", values above 1e6, and NaN (which fails value >= 0) all give 60 s with a warning.
std::optional<std::chrono::milliseconds> page_rest_delay() {
  const char* text = std::getenv("TOVRIN_PAGE_REST_AFTER");
  if (!text || !*text) return 60s;
  if (std::string_view(text) == "never") return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || value > 1e6) {
    logger()->warn("TOVRIN_PAGE_REST_AFTER={} is not a number of seconds; the page rests after 60 s", text);
    return 60s;
  }
  // Truncated to whole milliseconds, so 0.0009 becomes 0 ms.
  return std::chrono::milliseconds(static_cast<long long>(value * 1000));
}

// Each death within a minute of the last load lengthens the pause: 0 ms, then 1 s, 5 s, and 30 s
// for every later one. With no recorded load, or one 60 s or more old, the count restarts at the 0
// ms step.
std::chrono::milliseconds ReloadBackoff::next(Clock::time_point now) {
  if (!last_load_ || now - *last_load_ >= 60s) deaths_ = 0;
  static constexpr std::chrono::milliseconds pauses[] = {0ms, 1000ms, 5000ms, 30000ms};
  // The index is clamped to the last entry, so a fifth or later death still waits 30 s.
  std::chrono::milliseconds pause =
      pauses[std::min<size_t>(static_cast<size_t>(deaths_), std::size(pauses) - 1)];
  ++deaths_;
  return pause;
}

PageProcess::PageProcess(WebKitWebView* view, GtkWidget* window, WebKitUserContentManager* content,
                         EventHub& events, std::string start_uri,
                         std::optional<std::chrono::milliseconds> rest_after)
    : view_(view),
      window_(window),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      events_(events),
      start_uri_(std::move(start_uri)),
      rest_after_(rest_after) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // In the world only the page's own top document reaches (page_bridge.h).
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kKeepHandler,
                                                                       kPageChannelWorld);
  // The detailed signal name connects only to this handler's messages.
  g_signal_connect(content_, (std::string("script-message-received::") + kKeepHandler).c_str(),
                   G_CALLBACK(on_kept), this);
  // Showing cancels a pending rest. If the process was resting, the new load is timed from this
  // show.
  window_handlers_[0] = g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           auto* self = static_cast<PageProcess*>(data);
                                           self->cancel(self->rest_timer_);
                                           if (!self->resting_) return;
                                           self->time_paint_after("the window was shown");
                                           self->wake();
                                         }),
                                         this);
  // Hiding arms the rest timer, which arms nothing when no delay is set or the process already
  // rests.
  window_handlers_[1] = g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           static_cast<PageProcess*>(data)->arm_rest_timer();
                                         }),
                                         this);
}

PageProcess::~PageProcess() {
  // Timers go first, then every handler that has this as its data, so nothing can call into the
  // destroyed object.
  cancel(rest_timer_);
  cancel(reload_timer_);
  // Zero entries mean the connect failed and are skipped.
  for (gulong handler : window_handlers_) {
    if (handler) g_signal_handler_disconnect(window_, handler);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  if (kept_script_) webkit_user_script_unref(kept_script_);
  g_object_unref(content_);
}

void PageProcess::start() {
  // The kept script must be in the content manager before the load, since it runs at document
  // start.
  keep_for_next_document();
  load();
}

void PageProcess::wake() {
  // Only a resting process is reloaded; a running page is left alone.
  if (!resting_) return;
  resting_ = false;
  logger()->info("loading the page again");
  load();
}

bool PageProcess::window_shown() const { return gtk_widget_get_visible(window_); }

// The next finished load logs the time since this moment under this cause; a later call overwrites
// an earlier pending one.
void PageProcess::time_paint_after(const char* cause) {
  needed_at_ = std::chrono::steady_clock::now();
  needed_by_ = cause;
}

void PageProcess::cancel(guint& source) {
  // Zero means no source; the handle is zeroed so a second cancel does nothing.
  if (source) g_source_remove(source);
  source = 0;
}

void PageProcess::keep_for_next_document() {
  // The old script is removed first, so each document gets a single assignment holding the latest
  // state.
  if (kept_script_) {
    webkit_user_content_manager_remove_script(content_, kept_script_);
    webkit_user_script_unref(kept_script_);
  }
  std::string init = "window.__TOVRIN_KEPT__=" + kept_ + ";";
  const gchar* allow[] = {"tovrin://localhost/*", nullptr};
  kept_script_ = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, kept_script_);
}

void PageProcess::load() {
  // Each load is recorded, so the backoff measures a later death from this time.
  backoff_.loaded(std::chrono::steady_clock::now());
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  // Woken while hidden (the tray's update check): it rests again later.
  if (!window_shown()) arm_rest_timer();
}

// A termination that rest_if_idle asked for (ending_ with TERMINATED_BY_API) becomes rest. Any
// other ending while hidden also becomes rest, reloaded on the next show. While shown, the page
// reloads now or after the backoff pause.
void PageProcess::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<PageProcess*>(data);
  self->events_.forget_listeners();
  self->cancel(self->rest_timer_);
  // Both are needed: a crash while an ending is pending still counts as a crash.
  if (self->ending_ && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    self->ending_ = false;
    self->resting_ = true;
    logger()->info(
        "the page's process ended: the window stayed hidden for {} s; the page comes back when needed",
        seconds(*self->rest_after_));
    return;
  }
  self->ending_ = false;
  // The pause is taken even when hidden, so this death still counts toward the backoff.
  std::chrono::milliseconds pause = self->backoff_.next(std::chrono::steady_clock::now());
  self->time_paint_after("its process ended");
  if (!self->window_shown()) {
    self->resting_ = true;
    logger()->warn("the page's process ended ({}); the page is loaded again when the window is shown",
                   reason_text(reason));
    return;
  }
  if (pause == 0ms) {
    logger()->warn("the page's process ended ({}); loading the page again", reason_text(reason));
    self->load();
    return;
  }
  logger()->warn("the page's process ended ({}) again soon after its load; loading the page again in {} s",
                 reason_text(reason), seconds(pause));
  // A pending reload is replaced by the new one.
  self->cancel(self->reload_timer_);
  self->reload_timer_ = g_timeout_add(
      static_cast<guint>(pause.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageProcess*>(data);
        self->reload_timer_ = 0;
        // The window may have been hidden during the pause; the process then rests and reloads on
        // the next show.
        if (self->window_shown())
          self->load();
        else
          self->resting_ = true;
        return G_SOURCE_REMOVE;
      },
      self);
}

void PageProcess::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageProcess*>(data);
  // The old document's listeners went with it.
  if (event == WEBKIT_LOAD_COMMITTED) self->events_.forget_listeners();
  if (event != WEBKIT_LOAD_FINISHED || !self->needed_by_) return;
  // Clearing the cause means only the first finished load after it is timed.
  const char* cause = std::exchange(self->needed_by_, nullptr);
  webkit_web_view_call_async_javascript_function(
      view, kPaintedScript, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) g_object_unref(value);
        std::unique_ptr<PaintTiming> timing(static_cast<PaintTiming*>(data));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        timing->from);
        logger()->info("the page painted again {} ms after {}", ms.count(), timing->cause);
      },
      new PaintTiming{self->needed_at_, cause});
}

void PageProcess::on_kept(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<PageProcess*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const char* uri = webkit_web_view_get_uri(self->view_);
  // Accepts only a string, and only while the view shows a document of the page's origin.
  if (!uri || std::string_view(uri).rfind(kPageOrigin, 0) != 0 || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string_view view = text ? text : "";
  // The string must be at most kMaxKeptText bytes and parse as a JSON object; otherwise the
  // earlier kept state stays.
  if (view.size() <= kMaxKeptText) {
    JsonFault fault = JsonFault::None;
    ordered_json kept = parse_json<ordered_json>(view, &fault);
    // Whatever starts the next document (a reload, a new process) finds it.
    if (fault == JsonFault::None && kept.is_object()) {
      // The state is serialised again rather than kept as received, so the injected script carries
      // only JSON that write_json produced.
      self->kept_ = write_json(kept);
      self->keep_for_next_document();
    }
  }
  g_free(text);
}

void PageProcess::arm_rest_timer() {
  // Each call restarts the full delay.
  cancel(rest_timer_);
  if (!rest_after_ || resting_) return;
  rest_timer_ = g_timeout_add(
      static_cast<guint>(rest_after_->count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageProcess*>(data);
        self->rest_timer_ = 0;
        self->rest_if_idle();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageProcess::rest_if_idle() {
  // A shown window, a process already resting, or a pending crash reload leaves the process
  // running.
  if (window_shown() || resting_ || reload_timer_) return;
  webkit_web_view_evaluate_javascript(
      view_, kMayRestScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<PageProcess*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // Anything but a true boolean counts as "no", including an error (null value).
        bool may = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        // The window may have been shown, or the process may have ended, while the page was
        // answering.
        if (self->window_shown() || self->resting_) return;
        if (!may) {
          // An editor or a dialog holds the player's input: asked again later.
          logger()->info("the page stays: an editor or a dialog is open");
          self->arm_rest_timer();
          return;
        }
        // ending_ lets on_terminated tell this termination from a crash.
        self->ending_ = true;
        webkit_web_view_terminate_web_process(self->view_);
      },
      this);
}

}  // namespace tovrin::shell
