/* The idle benchmark's anchor: the cheapest GTK + WebKitGTK program that does
 * what the program's page must do while it rests or a game runs. One window
 * of the program's size and look, one web view, a static page that asks the
 * program for the live status every 5 s (a script message answered by the
 * program), and, while a "game" runs, a text clock set every 1000 ms, one
 * 6 px dot whose opacity steps through 8 held levels per 1.5 s, and a status
 * event pushed into the page every 3 s. While the document is hidden only the
 * poll and the events go on.
 *   clock_webview [--aligned]
 * --aligned: the dot changes only when the clock does (one frame a second).
 * Commands on standard input, one a line: "window" hides or shows the
 * window, "game" starts or stops the game. The end of the input ends it.
 * (Not signals: the engine installs handlers of its own for SIGUSR1 and SIGUSR2.)
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "html,body{margin:0;height:100%;background:#14161a;color:#e8e6e1;font:13px sans-serif}"
    "body{display:flex;flex-direction:column}"
    "header{height:36px;border-bottom:1px solid #2a2d33;display:flex;align-items:center;padding:0 12px}"
    "main{flex:1;padding:16px}"
    "footer{height:28px;border-top:1px solid #3a3e46;display:flex;align-items:center;gap:12px;padding:0 12px;"
    "background:linear-gradient(to right,#e639461a,transparent 60%)}"
    "footer[hidden]{display:none}"
    "#dot{width:6px;height:6px;border-radius:50%;background:#3fb950;flex-shrink:0}"
    "#clock{font:500 12px monospace;font-feature-settings:'tnum';color:#fd7933}"
    "</style></head><body>"
    "<header>Tovrin</header>"
    "<main><h2>Bench Racer</h2><p>Companions, sessions and figures as a static page.</p></main>"
    "<footer hidden><span id=dot></span><span>Bench Racer</span><span id=clock>+00:00</span></footer>"
    "<script>"
    "const levels=[[0,1],[138,.9],[204,.8],[273,.7],[418,.6],[888,.7],[954,.8],[1023,.9],[1168,1]];"
    "const cycle=1500,aligned=location.hash==='#aligned';"
    "const bar=document.querySelector('footer'),dot=document.getElementById('dot'),"
    "clock=document.getElementById('clock');"
    "let start=null,clockTimer=0,pulseTimer=0;"
    "function level(t){const p=t%cycle;let i=0;while(i+1<levels.length&&levels[i+1][0]<=p)i++;"
    "return[levels[i][1],(i+1<levels.length?levels[i+1][0]:cycle)-p];}"
    "function two(n){return String(n).padStart(2,'0');}"
    "function tickClock(){const s=Math.max(0,Math.floor((Date.now()-start)/1000));"
    "clock.textContent='+'+two(Math.floor(s/60))+':'+two(s%60);"
    "if(aligned)dot.style.opacity=String(level(performance.now())[0]);}"
    "function tickPulse(){const[o,next]=level(performance.now());dot.style.opacity=String(o);"
    "pulseTimer=setTimeout(tickPulse,next+4);}"
    "function follow(){clearInterval(clockTimer);clearTimeout(pulseTimer);clockTimer=pulseTimer=0;"
    "bar.hidden=start===null;if(start===null||document.visibilityState==='hidden')return;"
    "tickClock();clockTimer=setInterval(tickClock,1000);if(!aligned)tickPulse();}"
    "window.onStatus=function(status){const s=status.running?status.session_start:null;"
    "if(s!==start){start=s;follow();}};"
    "document.addEventListener('visibilitychange',follow);"
    "function poll(){window.webkit.messageHandlers.bench.postMessage('get_status')"
    ".then(a=>{for(const s of JSON.parse(a))window.onStatus(s);});}"
    "poll();setInterval(poll,5000);"
    "</script></body></html>";

static GtkWidget* window;
static WebKitWebView* view;
static gboolean running;
static gint64 session_start;
static guint event_timer;

static char* status_json(void) {
  if (!running)
    return g_strdup("{\"game_id\":1,\"running\":false,\"session_start\":null,\"companion_statuses\":[]}");
  return g_strdup_printf("{\"game_id\":1,\"running\":true,\"session_start\":%" G_GINT64_FORMAT
                         ",\"companion_statuses\":[]}",
                         session_start);
}

static gboolean on_message_with_reply(WebKitUserContentManager* manager, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer unused) {
  (void)manager, (void)message, (void)unused;
  char* status = status_json();
  char* answer = g_strdup_printf("[%s]", status);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_free(answer);
  g_free(status);
  return TRUE;
}

static gboolean push_status(gpointer unused) {
  (void)unused;
  char* status = status_json();
  char* script = g_strdup_printf("window.onStatus(%s)", status);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  g_free(status);
  return G_SOURCE_CONTINUE;
}

static void toggle_window(void) {
  if (gtk_widget_get_visible(window)) {
    gtk_widget_hide(window);
  } else {
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
  }
}

/* A game starts or stops: the event comes at once, then every 3 s while it runs. */
static void toggle_game(void) {
  running = !running;
  session_start = g_get_real_time() / 1000;
  push_status(NULL);
  if (running) {
    event_timer = g_timeout_add(3000, push_status, NULL);
  } else if (event_timer) {
    g_source_remove(event_timer);
    event_timer = 0;
  }
}

/* One command a line on standard input: "window" hides or shows the window,
 * "game" starts or stops the game; the end of the input ends the program. */
static gboolean take_command(GIOChannel* input, GIOCondition condition, gpointer unused) {
  (void)condition, (void)unused;
  char* line = NULL;
  GIOStatus status = g_io_channel_read_line(input, &line, NULL, NULL, NULL);
  if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  if (status != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_strstrip(line);
  if (strcmp(line, "window") == 0)
    toggle_window();
  else if (strcmp(line, "game") == 0)
    toggle_game();
  else
    g_printerr("clock_webview: unknown command \"%s\"\n", line);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean aligned = argc == 2 && strcmp(argv[1], "--aligned") == 0;
  if (argc > 2 || (argc == 2 && !aligned)) {
    g_printerr("usage: clock_webview [--aligned]\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message_with_reply),
                   NULL);
  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 840, 560);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, page, aligned ? "bench://localhost/#aligned" : "bench://localhost/");
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, take_command, NULL);
  gtk_widget_show_all(window);
  // Shown as the program shows its window, with the input focus.
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
