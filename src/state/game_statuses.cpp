#include "state/game_statuses.h"

#include <algorithm>

namespace tovrin {

void GameStatuses::mark_running(int64_t game_id, int64_t session_start_ms) {
  auto [it, created] = statuses_.try_emplace(game_id, GameStatus{game_id, false, std::nullopt, {}});
  it->second.running = true;
  it->second.session_start = session_start_ms;
}

void GameStatuses::mark_stopped(int64_t game_id) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return;
  it->second.running = false;
  it->second.session_start.reset();
}

const GameStatus* GameStatuses::find(int64_t game_id) const {
  auto it = statuses_.find(game_id);
  return it == statuses_.end() ? nullptr : &it->second;
}

std::vector<GameStatus> GameStatuses::all() const {
  std::vector<GameStatus> out;
  out.reserve(statuses_.size());
  for (const auto& [game_id, status] : statuses_) out.push_back(status);
  return out;
}

const std::vector<CompanionStatus>* GameStatuses::companions(int64_t game_id) const {
  const GameStatus* status = find(game_id);
  return status ? &status->companion_statuses : nullptr;
}

void GameStatuses::set_companions(int64_t game_id, std::vector<CompanionStatus> statuses) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return;
  it->second.companion_statuses = std::move(statuses);
  pids_may_have_changed();
}

const GameStatus* GameStatuses::recheck_companions(int64_t game_id, const std::function<bool(uint32_t)>& alive) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return nullptr;
  for (CompanionStatus& status : it->second.companion_statuses) {
    if (!status.pid) continue;
    if (alive(*status.pid)) {
      status.status = CompanionState::Running;
    } else {
      status.pid.reset();
      status.status = CompanionState::Idle;
    }
  }
  pids_may_have_changed();
  return &it->second;
}

int32_t GameStatuses::companions_still_running(int64_t game_id) const {
  const auto* statuses = companions(game_id);
  if (!statuses) return 0;
  return static_cast<int32_t>(std::count_if(statuses->begin(), statuses->end(), [](const CompanionStatus& s) {
    return s.status == CompanionState::Running || s.pid.has_value();
  }));
}

void GameStatuses::mark_companions_idle(int64_t game_id) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return;
  for (CompanionStatus& status : it->second.companion_statuses) {
    status.status = CompanionState::Idle;
    status.pid.reset();
    status.error.reset();
  }
  pids_may_have_changed();
}

std::optional<uint32_t> GameStatuses::pid_of(int64_t companion_id) const {
  for (const auto& [game_id, game] : statuses_) {
    for (const CompanionStatus& status : game.companion_statuses) {
      if (status.companion_id == companion_id && status.pid) return status.pid;
    }
  }
  return std::nullopt;
}

void GameStatuses::mark_companion_idle(int64_t companion_id) {
  for (auto& [game_id, game] : statuses_) {
    for (CompanionStatus& status : game.companion_statuses) {
      if (status.companion_id != companion_id) continue;
      status.status = CompanionState::Idle;
      status.pid.reset();
      status.error.reset();
    }
  }
  pids_may_have_changed();
}

void GameStatuses::adopt_companion(int64_t game_id, int64_t companion_id, uint32_t pid) {
  auto [it, created] = statuses_.try_emplace(game_id, GameStatus{game_id, false, std::nullopt, {}});
  it->second.companion_statuses.push_back(CompanionStatus{companion_id, pid, CompanionState::Running});
  pids_may_have_changed();
}

std::vector<CompanionPid> GameStatuses::companion_pids() const {
  std::vector<CompanionPid> out;
  for (const auto& [game_id, game] : statuses_) {
    for (const CompanionStatus& status : game.companion_statuses) {
      if (status.pid) out.push_back(CompanionPid{game_id, status.companion_id, *status.pid});
    }
  }
  return out;
}

void GameStatuses::watch_companion_pids(std::function<void(const std::vector<CompanionPid>&)> watcher) {
  pid_watcher_ = std::move(watcher);
  watched_pids_ = companion_pids();
}

void GameStatuses::pids_may_have_changed() {
  if (!pid_watcher_) return;
  auto now = companion_pids();
  if (now == watched_pids_) return;
  watched_pids_ = std::move(now);
  pid_watcher_(watched_pids_);
}

}  // namespace tovrin
