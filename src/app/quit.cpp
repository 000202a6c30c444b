#include "app/quit.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/log.h"
#include "session/session.h"

namespace tovrin::app {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin::app"); }

// Dies by `signal` when one is given: its default action ends the process.
void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

// What the deadline ends with; read in a signal handler.
volatile sig_atomic_t deadline_status = 0;
volatile sig_atomic_t deadline_signal = 0;

// Only calls that are safe in a signal handler: no flushing, no locks.
extern "C" void on_deadline(int) {
  if (deadline_signal) end_by_signal(deadline_signal);
  _exit(deadline_status);
}

}  // namespace

void leave(Ending ending) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(stdout);
  std::fflush(stderr);
  if (ending.signal) end_by_signal(ending.signal);
  // No static destructor may race the monitor thread.
  std::_Exit(ending.signal ? 128 + ending.signal : ending.status);
}

void arm_quit_deadline(Ending ending, unsigned seconds) {
  deadline_status = ending.status;
  deadline_signal = ending.signal;
  struct sigaction action = {};
  action.sa_handler = on_deadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  alarm(seconds);
}

PoisonMutex<Database>::Guard end_run(const AppHandle& app, RunAliveMark& mark) {
  AppState& state = *app.state;
  mark.refresh();
  // First, so that no companion starts while the sessions close.
  state.launch_runs.cancel_all();
  end_open_sessions(app);
  // Held from here to the end of the process. A session the monitor opened
  // after the closing above is this run's too. Poisoned, the database is
  // left as it is, and the next start closes the sessions by the mark.
  auto db = state.db.lock();
  if (db.poisoned()) {
    logger()->error("Failed to lock db to end the run: {}", kPoisonedLockText);
    return db;
  }
  auto stragglers = db->close_open_sessions(mark.run_started_at(), app.clock_service().utc_timestamp());
  if (!stragglers)
    logger()->error("Failed to close the sessions opened while quitting: {}", stragglers.error());
  if (auto closed = db->close(); !closed) logger()->error("Failed to close the database: {}", closed.error());
  return db;
}

void quit(const AppHandle* app, RunAliveMark* mark, Ending ending, unsigned deadline_secs) {
  arm_quit_deadline(ending, deadline_secs);
  if (app && app->state && mark) {
    auto db = end_run(*app, *mark);
    leave(ending);
  }
  leave(ending);
}

void quit_on_signals(std::function<void(int signal)> on_signal) {
  // Lives as long as the handlers: to the end of the process.
  static std::function<void(int)>* handler = nullptr;
  if (!handler) handler = new std::function<void(int)>();
  *handler = std::move(on_signal);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          (*handler)(GPOINTER_TO_INT(data));
          return G_SOURCE_CONTINUE;
        },
        GINT_TO_POINTER(signal));
  }
}

}  // namespace tovrin::app
