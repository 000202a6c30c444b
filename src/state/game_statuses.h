#pragma once
// The live status of every game the monitor has seen start, by game id, and
// the operations the monitor, the sessions, the launcher and get_status
// perform on it. Not locked itself: AppState keeps it under its own mutex
// (lock order `db`, then `game_statuses`).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "model/records.h"

namespace tovrin {

// A companion process the statuses hold the pid of, under its game.
struct CompanionPid {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  uint32_t pid = 0;
  bool operator==(const CompanionPid&) const = default;
};

class GameStatuses {
 public:
  // The game runs since `session_start_ms` (Unix time in milliseconds); its
  // first start makes its status, with no companion statuses.
  void mark_running(int64_t game_id, int64_t session_start_ms);
  // The game runs no more; its companion statuses stay as they are.
  void mark_stopped(int64_t game_id);

  // The game's status; none before its first start.
  const GameStatus* find(int64_t game_id) const;
  // Every status, in ascending game id.
  std::vector<GameStatus> all() const;

  // The game's companion statuses; none without a status.
  const std::vector<CompanionStatus>* companions(int64_t game_id) const;
  // Replaces them; nothing happens to a game without a status.
  void set_companions(int64_t game_id, std::vector<CompanionStatus> statuses);
  // Looks again at each companion status holding a pid: "running" while
  // `alive(pid)`, else "idle" without the pid. The game's status after, or none.
  const GameStatus* recheck_companions(int64_t game_id, const std::function<bool(uint32_t)>& alive);
  // How many of the game's companions still run: "running", or holding a pid.
  int32_t companions_still_running(int64_t game_id) const;
  // Every companion status of the game "idle", without a pid.
  void mark_companions_idle(int64_t game_id);

  // The pid recorded for a companion: the first status holding one, games in
  // ascending id, so that a companion linked to several games can always be
  // stopped.
  std::optional<uint32_t> pid_of(int64_t companion_id) const;
  // The companion "idle", without a pid, in every game.
  void mark_companion_idle(int64_t companion_id);

  // A companion an earlier run of the program started, found still running:
  // "running" with its pid under its game, whose status is made (not
  // running) when it has none yet.
  void adopt_companion(int64_t game_id, int64_t companion_id, uint32_t pid);

  // Every companion pid the statuses hold, games in ascending id.
  std::vector<CompanionPid> companion_pids() const;
  // `watcher` hears every change of companion_pids, with the new list, while
  // the caller still holds the statuses' lock; it must not take that lock.
  void watch_companion_pids(std::function<void(const std::vector<CompanionPid>&)> watcher);

  // Tests set up a state with these.
  void put_for_test(GameStatus status) {
    statuses_[status.game_id] = std::move(status);
    pids_may_have_changed();
  }
  void clear_for_test() {
    statuses_.clear();
    pids_may_have_changed();
  }

 private:
  void pids_may_have_changed();

  std::map<int64_t, GameStatus> statuses_;
  std::function<void(const std::vector<CompanionPid>&)> pid_watcher_;
  std::vector<CompanionPid> watched_pids_;
};

}  // namespace tovrin
