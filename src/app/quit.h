#pragma once
// How the program ends on the player's word: the tray's "Quit", or SIGTERM,
// SIGINT or SIGHUP (a log-out or a shutdown, a terminal's Ctrl+C or its
// closing). Each ends the same way: no companion starts any more, the open
// play sessions close at that moment as their games' stops would close them,
// the database connection ends cleanly (SQLite writes its log back into the
// file and removes it) and the logs are flushed. A deadline bounds it all,
// whatever another thread holds meanwhile (a slow companion's closing, a
// database another program keeps busy): past it the process leaves anyway,
// and what was not closed the next start closes by the run's alive mark.
#include <functional>
#include <string>

#include "core/poison_mutex.h"
#include "db/database.h"
#include "session/alive_mark.h"
#include "state/app_handle.h"

namespace tovrin::app {

// How the process leaves: with a status, or by the signal that asked it to,
// as a shell or a service manager expects of a program a signal ended.
struct Ending {
  int status = 0;
  int signal = 0;  // none: leave with `status`
};

inline constexpr unsigned kQuitDeadlineSecs = 5;

// Flushes the logs and leaves as `ending` says. No static destructor runs:
// the monitor thread is never joined and may still be at work.
[[noreturn]] void leave(Ending ending);

// After `seconds` the process leaves as `ending` says, wherever the quit is
// then. Needs no thread: the system's alarm.
void arm_quit_deadline(Ending ending, unsigned seconds);

// What the quit does before leaving: marks the run alive (so that, should
// the quit not get further, the next start closes the sessions at this
// moment), cancels every launch run, closes the open sessions as a stop
// would (the path an update's restart takes), then, under `db`, closes any
// session of this run that opened meanwhile and ends the connection. The
// guard comes back held: no thread reaches the connection after it, and the
// caller leaves while it holds it.
PoisonMutex<Database>::Guard end_run(const AppHandle& app, RunAliveMark& mark);

// The quit: under the deadline, end_run when the program has got that far
// (`app` and `mark` may be null before), then leave.
[[noreturn]] void quit(const AppHandle* app, RunAliveMark* mark, Ending ending,
                       unsigned deadline_secs = kQuitDeadlineSecs);

// From now on SIGTERM, SIGINT and SIGHUP call `on_signal` with the signal on
// the GLib main loop (one that arrives before the loop runs waits for it). A
// signal that the program was started with ignored (nohup, a background job
// of a script) stays ignored.
void quit_on_signals(std::function<void(int signal)> on_signal);

}  // namespace tovrin::app
