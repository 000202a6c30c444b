#pragma once
// The companion launch runs under way. A run waits its delays apart from the
// monitor's loop and from the command thread, so a pass keeps its 3 s rhythm
// and a command is never held up by another's delay; the price is that a run
// can be overtaken by the world, which is why it can be cancelled: a game's
// stop ends its auto-launch run, and the program's quit ends every run.
//
// Cancelling is immediate and final. A run does each of its launches as one
// step (check, spawn, store) under the registry's step mutex and looks at its
// stop token inside it, so once cancel_* has returned the run starts nothing
// more and writes nothing more; its delay wait wakes at the stop request.
// The step mutex also keeps two runs of one game (the auto-launch and a
// click on "Launch all") from starting the same companion twice.
//
// The step mutex is taken with no other lock held; inside it a step takes
// `game_statuses`, the end of an auto-launch run `active_sessions`, then
// `db` (to store the count of companions it launched in the session), and a
// launch from the page `db`, then `game_statuses`.
//
// The closings of companions at a game's stop run here as well, on threads
// of their own: waiting for the companions that ignore the terminate request
// must hold up neither the monitor's pass nor the program's start, and
// waiting until no run is under way waits for them too. Nothing cancels a
// closing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tovrin {

class LaunchRuns {
 public:
  enum class Kind {
    Auto,     // started by the game's start; its stop cancels it
    Manual,   // "Launch all" from the page; goes on after the game's stop
    Closing,  // companions closed at a stop; ignores its stop token
  };

  using Body = std::function<void(std::stop_token)>;

  LaunchRuns() = default;
  // Cancels every run and waits for their threads.
  ~LaunchRuns();
  LaunchRuns(const LaunchRuns&) = delete;
  LaunchRuns& operator=(const LaunchRuns&) = delete;

  // Runs `body` on a thread of its own; an exception out of it ends only the
  // run (the body logs its failures itself). After cancel_all the body is
  // never run: false. Throws std::system_error when no thread can be made,
  // leaving no run behind.
  bool start(int64_t game_id, Kind kind, Body body);
  // Runs `body` on the calling thread, cancellable like a started run. After
  // cancel_all it runs with its stop already requested.
  void run_here(int64_t game_id, Kind kind, const Body& body);

  // Runs `step` unless the run's stop was requested; whether it ran.
  template <typename F>
  bool step(const std::stop_token& stop, F&& step_body) {
    std::lock_guard lock(step_mutex_);
    if (stop.stop_requested()) return false;
    step_body();
    return true;
  }

  // Runs `body` as a step of no run: no run's step is under way meanwhile.
  template <typename F>
  decltype(auto) exclusive(F&& body) {
    std::lock_guard lock(step_mutex_);
    return body();
  }

  // Cancels the game's auto-launch runs; when this returns none of them
  // starts a companion or stores a status again.
  void cancel_auto(int64_t game_id);
  // Cancels every run, and every later one before it starts.
  void cancel_all();
  // Cancels every run and joins the threads started here.
  void stop_all();

  // Waits until no run is under way; false when the limit passed first.
  bool wait_idle(std::chrono::milliseconds limit);
  // Launch runs under way (closings left out).
  size_t active() const;

 private:
  struct Entry {
    int64_t game_id;
    Kind kind;
    std::stop_source stop;
    bool finished = false;
    std::thread thread;  // empty for run_here
  };

  std::list<Entry>::iterator enter(int64_t game_id, Kind kind);
  void leave(std::list<Entry>::iterator entry);
  // Joins the threads of finished runs; the lock is held.
  void reap(std::unique_lock<std::mutex>& lock);
  // Waits until no step is half done.
  void wait_for_steps();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  bool quitting_ = false;
  std::mutex step_mutex_;
};

}  // namespace tovrin
