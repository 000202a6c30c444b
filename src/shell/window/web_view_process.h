#pragma once
// The page's web process over the program's life. A process that ends
// (killed for memory, crashed) is followed by the page loaded again, at once
// the first time and then after growing pauses, so a page that dies on
// arrival does not take a core. While the window stays hidden the process is
// ended on purpose: a player races with the window hidden, and a sleeping
// page still holds tens of MiB that the game wants. It starts again when the
// window is shown or something needs the page. What the page wants to find
// again (the selection, the tab, the screen, the look) it hands to the
// program, which gives it back to the next document before its scripts run
// (window.__TOVRIN_KEPT__). GTK thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/page/events.h"

namespace tovrin::shell {

// How long the window stays hidden before the page's process is ended:
// $TOVRIN_PAGE_REST_AFTER in seconds (fractions allowed; "never" keeps the
// process), otherwise 60 s. A minute passes a glance at the desktop or a
// menu between two races without a reload on return, and is short against
// a race, where the memory counts.
std::optional<std::chrono::milliseconds> page_rest_delay();

// The pause before the page is loaded again after its process ended: none
// for a death, then 1 s, 5 s and 30 s for each further death within a
// minute of the load before it; a process that lived longer starts the
// count again.
class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  // Called at a death; `now` against the load before it.
  std::chrono::milliseconds next(Clock::time_point now);
  void loaded(Clock::time_point now) { last_load_ = now; }

 private:
  std::optional<Clock::time_point> last_load_;
  int deaths_ = 0;  // in a row, each within a minute of its load
};

class PageProcess {
 public:
  // `window` holds `view`, whose user scripts are `content`'s; the page
  // lives at `start_uri`.
  PageProcess(WebKitWebView* view, GtkWidget* window, WebKitUserContentManager* content, EventHub& events,
              std::string start_uri, std::optional<std::chrono::milliseconds> rest_after);
  ~PageProcess();
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;

  // The first load.
  void start();
  // Something needs the page: loaded again if its process was ended.
  void wake();
  bool resting() const { return resting_; }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_kept(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  void load();
  // Puts the kept state into the script every next document runs first.
  void keep_for_next_document();
  void arm_rest_timer();
  void cancel(guint& source);
  void rest_if_idle();
  bool window_shown() const;
  void time_paint_after(const char* cause);

  WebKitWebView* view_;
  GtkWidget* window_;
  WebKitUserContentManager* content_;
  EventHub& events_;
  std::string start_uri_;
  std::optional<std::chrono::milliseconds> rest_after_;
  // The page's own state, as JSON text of an object.
  std::string kept_ = "{}";
  WebKitUserScript* kept_script_ = nullptr;
  ReloadBackoff backoff_;
  bool resting_ = false;  // the process is ended; the next need loads the page
  bool ending_ = false;   // we asked for the end the next termination reports
  guint rest_timer_ = 0;
  guint reload_timer_ = 0;
  gulong window_handlers_[2] = {0, 0};
  // The moment the page was needed back (the show, the death), for the log
  // line of its first paint after that.
  std::chrono::steady_clock::time_point needed_at_;
  const char* needed_by_ = nullptr;
};

}  // namespace tovrin::shell
