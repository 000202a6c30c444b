#pragma once
// The background loop that notices games starting, running and stopping, and
// its three handlers. Log target "tovrin_lib::monitor".
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/process_service.h"
#include "state/app_handle.h"

namespace tovrin {

inline constexpr uint64_t kMonitorPollIntervalSecs = 3;

// The distinct names of the running processes (the user's own: another local
// user's process never opens a session or launches companions).
std::set<std::string> collect_running_process_names(ProcessService& processes);

class Monitor {
 public:
  explicit Monitor(AppHandle app) : app_(std::move(app)) {}

  // One pass: names, games under `db`, then the handlers in list order.
  // Never throws; an exception inside is logged and the pass ends.
  void run_pass();
  // Logs the start record, then sleeps the interval before every pass. Never
  // returns.
  [[noreturn]] void run_forever();

  const std::map<int64_t, bool>& was_running() const { return was_running_; }

 private:
  void judge_games();

  AppHandle app_;
  std::map<int64_t, bool> was_running_;
};

// Body of the monitor thread (detached by the caller).
[[noreturn]] void run_monitor_thread(AppHandle app);

void handle_game_started(const AppHandle& app, int64_t game_id, bool auto_launch);
void handle_game_running(const AppHandle& app, int64_t game_id);
void handle_game_stopped(const AppHandle& app, int64_t game_id);

}  // namespace tovrin
