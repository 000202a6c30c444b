#pragma once
// The state shared by the monitor thread and the command thread for the life of
// the process. Each member has its own mutex.
//
// Lock order: `db` before `game_statuses`, never the other way round. A launch
// step of `launch_runs` is taken before any of them. `active_sessions` is
// never held together with another member. The mutexes are not recursive.
#include <cstdint>
#include <map>
#include <utility>

#include "core/poison_mutex.h"
#include "db/database.h"
#include "state/game_statuses.h"
#include "state/launch_runs.h"

namespace tovrin {

// Game id to the id of its open session; the session code's alone.
using ActiveSessionMap = std::map<int64_t, int64_t>;

class AppState {
 public:
  explicit AppState(Database database) : db(std::move(database)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  PoisonMutex<Database> db;
  PoisonMutex<GameStatuses> game_statuses;
  PoisonMutex<ActiveSessionMap> active_sessions;
  LaunchRuns launch_runs;
};

}  // namespace tovrin
