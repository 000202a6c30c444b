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

// The running names of one pass as games are matched against them. An
// exe_name matches a name byte for byte; a Windows name (ending in ".exe")
// also matches one that differs from it only in ASCII letter case, since Wine
// names a process by the spelling it was started with (a shortcut, Steam's
// launch line, a scan's on-disk spelling) while the file is one and the same.
// Native names stay case-sensitive, as Linux file names are; other letters
// compare as their bytes.
class RunningNames {
 public:
  explicit RunningNames(std::set<std::string> names);
  bool matches(const std::string& exe_name) const;

 private:
  std::set<std::string> exact_;
  std::set<std::string> windows_;  // the Windows names, ASCII letters in lower case
};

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

// After each pass: a companion left running by games that no longer run (a
// launch from the page, one no auto-close ended) is looked at as well, so
// its status does not say "running" long after it has ended.
void recheck_stopped_games(const AppHandle& app);

}  // namespace tovrin
