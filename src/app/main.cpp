// Start-up of the program: --version and --help answered first (a command
// line it does not take with the usage and status 2), then the
// descriptor limit raised (started programs get the one it was given),
// logging, the data folder (the user's alone) and the claim on it (one
// program per folder: a later start raises the first one's window and leaves
// with 0), the database, the shared state with the companions an earlier run
// left running, the application context (on its
// own thread, see build_context), the window and its web view, then the tray
// and the monitor thread. Every fatal failure prints its text and leaves with
// status 101; the tray's "Quit" leaves with 0, and SIGTERM, SIGINT and SIGHUP
// end the program the same way (app/quit.h) and then by that signal.
#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/instance.h"
#include "app/quit.h"
#include "app/stored_icons.h"
#include "commands/command_thread.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "core/open_file_limit.h"
#include "db/database.h"
#include "monitor/monitor.h"
#include "remembered/remembered_companions.h"
#include "session/alive_mark.h"
#include "session/session.h"
#include "shell/app_context.h"
#include "shell/page/assets.h"
#include "shell/page/embedded.h"
#include "shell/plugins/updater_commands.h"
#include "shell/tray/sni_tray.h"
#include "shell/tray/tray_logic.h"
#include "shell/window/gtk_shell.h"
#include "state/app_handle.h"
#include "state/app_state.h"
#include "state/event_sink.h"

namespace {

using namespace tovrin;

// Set once the shared state and this run's alive mark exist: from then on
// the quit ends the launch runs, the sessions and the database.
const AppHandle* quitting_app = nullptr;
RunAliveMark* alive_mark = nullptr;

[[noreturn]] void leave(int code) { app::leave(app::Ending{code, 0}); }

// The tray's "Quit", a quit signal and the end of the loop all end here.
[[noreturn]] void quit(app::Ending ending) { app::quit(quitting_app, alive_mark, ending); }

[[noreturn]] void fatal(const std::string& text) {
  std::cerr << text << std::endl;
  leave(101);
}

// Events from the back end, for the page: handed to the shell's event hub.
class ShellEventSink final : public EventSink {
 public:
  Result<void> emit(std::string_view event, std::string payload_json) override {
    shell::EventHub* hub = hub_.load();
    if (!hub) return make_error("the window is not ready");
    if (auto error = hub->emit(event, payload_json)) return make_error(*error);
    return {};
  }
  void attach(shell::EventHub* hub) { hub_.store(hub); }

 private:
  std::atomic<shell::EventHub*> hub_{nullptr};
};

struct ContextJob {
  const shell::AssetSet* assets;
  std::string data_dir;
  std::optional<Result<shell::Context>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result.emplace(shell::build_app_context(*job->assets, job->data_dir));
  } catch (const std::exception& e) {
    job->result.emplace(make_error(e.what()));
  }
  return nullptr;
}

// The application context is built on a thread of its own, with a stack the
// program sets (8 MiB, the usual Linux default) rather than on the main
// thread, whose stack is whatever `ulimit -s` the player's launcher left: so
// how deep the build may go does not depend on how the program was started.
// The main thread waits, since nothing can start before the context exists;
// a thread that cannot be made ends start-up like any other start-up failure.
shell::Context build_context(const shell::AssetSet& assets, const std::string& data_dir) {
  ContextJob job{&assets, data_dir, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) fatal("The generated application context failed during creation");
  return std::move(job.result->value());
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for its version or its options, the program answers and touches
  // nothing else: no display, no data folder.
  const app::CommandLine line = app::parse_command_line(argc, argv);
  if (line.request == app::Request::Version) {
    std::fputs(app::version_text().c_str(), stdout);
    leave(0);
  }
  if (line.request == app::Request::Help) {
    std::fputs(app::help_text().c_str(), stdout);
    leave(0);
  }
  if (line.request == app::Request::Mistaken) {
    std::fputs(app::mistake_text(line.mistake).c_str(), stderr);
    leave(2);
  }
  const bool automation = line.automation;
  open_file_limit::raise_to_hard();
  shell::remember_launch(argc, argv);
  log::init_from_env();
  // As early as can be: a log-out during the start still ends the program
  // as "Quit" does, once the loop runs.
  app::quit_on_signals([](int signal) { quit(app::Ending{0, signal}); });

  // The data folder, claimed for this process, then the database, before any
  // window or tray exists.
  auto dir = data_dir();
  if (!dir) fatal(std::string("Failed to initialize database: ") + dir.error());
  if (auto ready = prepare_data_dir(*dir); !ready) fatal("Failed to initialize database: " + ready.error());
  // A later start's request may come before the window exists; it is shown at
  // creation anyway.
  static shell::GtkShell* shown_window = nullptr;
  auto claim = app::claim_instance(*dir, [](const app::Activation& activation) {
    if (shown_window) shown_window->present(activation.startup_id);
  });
  auto instance_log = log::get("tovrin::app");
  switch (claim.claim) {
    case app::Claim::Raised:
      instance_log->info("{}: {}", app::kAlreadyRunningText, claim.detail);
      leave(0);
    case app::Claim::Running:
      std::cerr << app::kAlreadyRunningText << std::endl;
      instance_log->info("{}", claim.detail);
      leave(0);
    case app::Claim::NotAnswering:
      std::cerr << app::kNotAnsweringText << std::endl;
      instance_log->info("{}", claim.detail);
      leave(0);
    case app::Claim::Unguarded:
      fatal("Failed to initialize database: the data folder cannot be locked: " + claim.detail);
    case app::Claim::First:
      instance_log->info("{}", claim.detail);
      break;
  }
  auto database = Database::open(*dir);
  if (!database) fatal("Failed to initialize database: " + database.error());

  // The shared state and the real services the commands and the monitor use,
  // never freed: those threads use them until the end, and leave() runs no
  // destructors.
  auto* state = new std::shared_ptr<AppState>(std::make_shared<AppState>(std::move(database.value())));
  auto* sink = new ShellEventSink();
  auto* handle = new AppHandle();
  AppHandle& app = *handle;
  app.state = *state;
  app.events = sink;
  app.processes = &system_process_service();
  // Before the monitor's first pass opens sessions of its own: those a
  // crashed run left open close at its last known moment.
  alive_mark = new RunAliveMark(app, *dir / kAliveMarkFile);
  alive_mark->begin();
  quitting_app = handle;
  // What an earlier run started and left running is ours again before the
  // monitor's first pass can start it a second time.
  take_back_remembered_companions(app, *dir / kRememberedCompanionsFile);

  // The context points into the page's asset set, so the set comes first.
  const shell::AssetSet& assets = shell::embedded_page();
  auto* context = new shell::Context(build_context(assets, dir->string()));

  // The shell: its loop, the window "main", then the tray and the monitor.
  // The window's class is the identifier, which names the desktop entry.
  g_set_prgname(shell::kIdentifier);
  if (!gtk_init_check(&argc, &argv)) fatal("error while running the application: cannot open the display");
  gdk_set_program_class(shell::kIdentifier);
  g_set_application_name(context->config.product_name.c_str());

  CommandThread* commands = nullptr;
  try {
    commands = new CommandThread(app);
  } catch (const std::system_error& e) {
    fatal(std::string("failed to spawn thread: ") + e.what());
  }
  shell::CommandRunner runner = [commands](std::string name, std::optional<std::string> args,
                                           shell::Respond done) {
    commands->post(CommandRequest{std::move(name), std::move(args)},
                   [done](Answer answer) { done(answer.ok, std::move(answer.text)); });
  };
  shell::ShellOptions options;
  options.automation = automation;
  options.console_to_stdout = automation || std::getenv("TOVRIN_PAGE_CONSOLE") != nullptr;
  options.exit = [](int code) { quit(app::Ending{code, 0}); };
  if (shell::restart_available()) {
    // The new run opens its own sessions for the games still running, so the
    // open ones close first, as a stop would; its companions it takes back.
    // Should the restart fail, play goes on in new sessions.
    options.restart = [app] {
      const std::vector<int64_t> closed = end_open_sessions(app);
      auto restarted = shell::restart_program();
      if (!restarted) {
        for (int64_t game_id : closed) start_session(app, game_id);
      }
      return restarted;
    };
  }
  options.plugin_commands = shell::updater_commands(
      {context->updater_endpoint(), context->updater_pubkey(), context->package.version, ""},
      shell::post_to_main);
  options.assets.icon_cache = *dir / "icons";
  options.assets.is_stored_icon = [state = *state](const std::string& path) {
    return app::is_stored_icon(*state, path);
  };
  // The tray is made after the window: closing before it exists minimises.
  static shell::SniTray* tray_item = nullptr;
  options.tray_shown = [] { return tray_item && tray_item->shown(); };
  if (std::getenv("TOVRIN_STARTUP_PROBE")) {
    options.on_first_paint = [] {
      std::printf("tovrin: first paint\n");
      std::fflush(stdout);
    };
  }

  auto created = shell::GtkShell::create(*context, runner, std::move(options));
  if (!created) fatal("error while running the application: " + created.error());
  shell::GtkShell* window = created.value().release();
  shown_window = window;
  sink->attach(&window->events());

  // The tray first; without it the monitor never starts.
  shell::TrayActions actions;
  actions.main_window = [window]() -> shell::WindowControl* { return window; };
  actions.emit_null = [window](std::string_view event) { (void)window->events().emit(event, "null"); };
  // Leave from the loop, after the menu's D-Bus call has been answered.
  actions.exit = [](int code) {
    g_idle_add(
        +[](gpointer data) -> gboolean {
          if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
          }
          quit(app::Ending{GPOINTER_TO_INT(data), 0});
        },
        GINT_TO_POINTER(code));
  };
  auto tray = shell::SniTray::create(actions, shell::kTrayIconPng.data, shell::kTrayIconPng.size);
  if (!tray) fatal("error while setting up the application: " + tray.error());
  tray_item = tray.value().release();

  try {
    std::thread([app] { run_monitor_thread(app); }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("failed to spawn thread: ") + e.what());
  }
  g_timeout_add_seconds(
      kAliveMarkIntervalSecs,
      +[](gpointer) -> gboolean {
        alive_mark->refresh();
        return G_SOURCE_CONTINUE;
      },
      nullptr);

  gtk_main();
  quit(app::Ending{0, 0});
}
