/*
 * Keeps the map from game id to GameStatus, and changes it so that one companion copy (companion
 * id plus pid) reads the same in every game that lists it. Most changes end in
 * pids_may_have_changed, which rebuilds companion_pids and calls the watcher only when that list
 * differs from the last one it was given. add_once and set_entry let callers return just the ids
 * of games whose statuses actually changed, each once.
 */
#include "state/game_statuses.h"

#include <algorithm>
#include <set>

namespace tovrin {
namespace {

// A linear search keeps the changed lists free of duplicates, in the order games were first added.
void add_once(std::vector<int64_t>& ids, int64_t id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Sets the entry as it is and tells whether that changed it.
bool set_entry(CompanionStatus& entry, const CompanionStatus& to) {
  // Returning false for an equal entry keeps a game out of the changed list when nothing about it
  // moved.
  if (entry == to) return false;
  entry = to;
  return true;
}

CompanionStatus idle(int64_t companion_id) {
  return CompanionStatus{companion_id, std::nullopt, CompanionState::Idle};
}

}  // namespace

GameStatus& GameStatuses::made(int64_t game_id) {
  // try_emplace builds a status only when none exists (not running, no start, empty list); an
  // existing status comes back untouched.
  return statuses_.try_emplace(game_id, GameStatus{game_id, false, std::nullopt, {}}).first->second;
}

bool GameStatuses::put_entry(GameStatus& game, const CompanionStatus& entry) {
  auto& list = game.companion_statuses;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const CompanionStatus& s) { return s.companion_id == entry.companion_id; });
  // A companion not yet listed is appended, which always counts as a change.
  if (it == list.end()) {
    list.push_back(entry);
    return true;
  }
  return set_entry(*it, entry);
}

void GameStatuses::mark_running(int64_t game_id, int64_t session_start_ms) {
  GameStatus& game = made(game_id);
  game.running = true;
  game.session_start = session_start_ms;
  pids_may_have_changed();
}

void GameStatuses::mark_stopped(int64_t game_id) {
  auto it = statuses_.find(game_id);
  // An unknown game is left alone, and the watcher is not called.
  if (it == statuses_.end()) return;
  it->second.running = false;
  it->second.session_start.reset();
  pids_may_have_changed();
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

const GameStatus* GameStatuses::recheck_companions(int64_t game_id,
                                                   const std::function<bool(uint32_t)>& alive) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return nullptr;
  // Gone copies are forgotten after the loop, so forget_copy, which rewrites entries in every
  // game, does not change this list while it is being walked.
  std::vector<std::pair<int64_t, uint32_t>> gone;
  for (CompanionStatus& status : it->second.companion_statuses) {
    // Entries without a pid keep whatever state they have.
    if (!status.pid) continue;
    if (alive(*status.pid)) {
      status.status = CompanionState::Running;
    } else {
      gone.emplace_back(status.companion_id, *status.pid);
    }
  }
  for (const auto& [companion_id, pid] : gone) forget_copy(companion_id, pid);
  pids_may_have_changed();
  return &it->second;
}

std::vector<int64_t> GameStatuses::recheck_stopped_games(const std::function<bool(uint32_t)>& alive) {
  // The set asks alive once per copy: companion 7 with pid 400 under stopped games 2 and 5 gives
  // one alive(400) call.
  std::set<std::pair<int64_t, uint32_t>> copies;
  for (const auto& [game_id, game] : statuses_) {
    if (game.running) continue;
    for (const CompanionStatus& status : game.companion_statuses) {
      if (status.pid) copies.emplace(status.companion_id, *status.pid);
    }
  }
  std::vector<int64_t> changed;
  for (const auto& [companion_id, pid] : copies) {
    if (alive(pid)) continue;
    // Every game listing a dead copy is reported, running or not, since forget_copy idles it in
    // all of them.
    for (const auto& [game_id, game] : statuses_) {
      for (const CompanionStatus& status : game.companion_statuses) {
        if (status.companion_id == companion_id && status.pid == pid) add_once(changed, game_id);
      }
    }
    forget_copy(companion_id, pid);
  }
  return changed;
}

int32_t GameStatuses::companions_still_running(int64_t game_id) const {
  const auto* statuses = companions(game_id);
  if (!statuses) return 0;
  // An entry counts if it is Running or holds a pid, so an entry with a pid counts whatever its
  // state.
  return static_cast<int32_t>(std::count_if(statuses->begin(), statuses->end(), [](const CompanionStatus& s) {
    return s.status == CompanionState::Running || s.pid.has_value();
  }));
}

std::optional<uint32_t> GameStatuses::pid_of(int64_t companion_id) const {
  for (const auto& [game_id, game] : statuses_) {
    for (const CompanionStatus& status : game.companion_statuses) {
      // std::map walks ascending game ids, so the lowest game holding a pid wins.
      if (status.companion_id == companion_id && status.pid) return status.pid;
    }
  }
  return std::nullopt;
}

std::vector<int64_t> GameStatuses::mark_companion_idle(int64_t companion_id) {
  std::vector<int64_t> changed;
  for (auto& [game_id, game] : statuses_) {
    for (CompanionStatus& status : game.companion_statuses) {
      // Only entries that set_entry really changed mark their game; an entry already idle without
      // a pid does not.
      if (status.companion_id == companion_id && set_entry(status, idle(companion_id)))
        add_once(changed, game_id);
    }
  }
  pids_may_have_changed();
  return changed;
}

void GameStatuses::forget_copy(int64_t companion_id, uint32_t pid) {
  for (auto& [game_id, game] : statuses_) {
    for (CompanionStatus& status : game.companion_statuses) {
      if (status.companion_id == companion_id && status.pid == pid) status = idle(companion_id);
    }
  }
  pids_may_have_changed();
}

std::vector<int64_t> GameStatuses::show_running(int64_t game_id, int64_t companion_id, uint32_t pid) {
  const CompanionStatus running{companion_id, pid, CompanionState::Running};
  std::vector<int64_t> changed;
  // The game's own entry comes first, then every entry of this companion in any game is rewritten
  // with this pid, an older pid included. With companion 3 listed in games 1 and 4,
  // show_running(4, 3, 900) sets both. The loop meets game 4's entry again, but set_entry then
  // reports no change.
  if (put_entry(made(game_id), running)) changed.push_back(game_id);
  for (auto& [id, game] : statuses_) {
    for (CompanionStatus& status : game.companion_statuses) {
      if (status.companion_id == companion_id && set_entry(status, running)) add_once(changed, id);
    }
  }
  pids_may_have_changed();
  return changed;
}

std::vector<int64_t> GameStatuses::show(int64_t game_id, const CompanionStatus& outcome) {
  if (outcome.pid) return show_running(game_id, outcome.companion_id, *outcome.pid);
  // An outcome without a pid yields to a live copy anywhere, which is shown running instead.
  if (auto live = pid_of(outcome.companion_id)) return show_running(game_id, outcome.companion_id, *live);
  std::vector<int64_t> changed;
  // No entry holds a pid for this companion here (pid_of found none), so the pid list cannot
  // change and the watcher is not called.
  if (put_entry(made(game_id), outcome)) changed.push_back(game_id);
  return changed;
}

void GameStatuses::arrange(int64_t game_id, const std::vector<int64_t>& order, bool drop_others) {
  auto it = statuses_.find(game_id);
  if (it == statuses_.end()) return;
  const auto& list = it->second.companion_statuses;
  std::vector<CompanionStatus> arranged;
  arranged.reserve(list.size());
  for (int64_t companion_id : order) {
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const CompanionStatus& s) { return s.companion_id == companion_id; });
    // The placed check ignores a companion id repeated in `order`, so each entry appears once.
    const bool placed = std::any_of(arranged.begin(), arranged.end(),
                                    [&](const CompanionStatus& s) { return s.companion_id == companion_id; });
    if (entry != list.end() && !placed) arranged.push_back(*entry);
  }
  for (const CompanionStatus& status : list) {
    // With list [A idle, B pid 50, C idle], order [C] and drop_others, the result is [C, B].
    if ((status.pid || !drop_others) &&
        std::find(order.begin(), order.end(), status.companion_id) == order.end()) {
      arranged.push_back(status);
    }
  }
  it->second.companion_statuses = std::move(arranged);
  pids_may_have_changed();
}

std::vector<CompanionPid> GameStatuses::take_for_closing(int64_t game_id,
                                                         const std::function<bool(int64_t)>& closes_with_game,
                                                         std::vector<int64_t>& changed) {
  std::vector<CompanionPid> closing;
  const GameStatus* stopped = find(game_id);
  // A game without a status closes nothing, and `changed` is left as it was.
  if (!stopped) return closing;
  for (const CompanionStatus& status : stopped->companion_statuses) {
    if (!status.pid || !closes_with_game(status.companion_id)) continue;
    bool needed_elsewhere = false;
    for (const auto& [id, game] : statuses_) {
      // Only other running games keep a copy open; a stopped game still listing it does not.
      if (id == game_id || !game.running) continue;
      needed_elsewhere = needed_elsewhere ||
                         std::any_of(game.companion_statuses.begin(), game.companion_statuses.end(),
                                     [&](const CompanionStatus& s) {
                                       return s.companion_id == status.companion_id && s.pid == status.pid;
                                     });
    }
    if (!needed_elsewhere) closing.push_back(CompanionPid{game_id, status.companion_id, *status.pid, false});
  }
  // Idling happens in a second pass, so every needed_elsewhere check above saw the statuses before
  // any were cleared.
  for (const CompanionPid& copy : closing) {
    for (auto& [id, game] : statuses_) {
      for (CompanionStatus& status : game.companion_statuses) {
        if (status.companion_id == copy.companion_id && status.pid == copy.pid) {
          status = idle(copy.companion_id);
          add_once(changed, id);
        }
      }
    }
  }
  pids_may_have_changed();
  return closing;
}

std::vector<CompanionPid> GameStatuses::companion_pids() const {
  std::vector<CompanionPid> out;
  for (const auto& [game_id, game] : statuses_) {
    for (const CompanionStatus& status : game.companion_statuses) {
      if (status.pid) out.push_back(CompanionPid{game_id, status.companion_id, *status.pid, game.running});
    }
  }
  return out;
}

void GameStatuses::watch_companion_pids(std::function<void(const std::vector<CompanionPid>&)> watcher) {
  pid_watcher_ = std::move(watcher);
  // The baseline is taken without calling the watcher, so it first hears only a later change.
  watched_pids_ = companion_pids();
}

void GameStatuses::pids_may_have_changed() {
  if (!pid_watcher_) return;
  auto now = companion_pids();
  // Equality also compares order and game_running, so a start or stop of a game showing a pid
  // reaches the watcher even with the same pids.
  if (now == watched_pids_) return;
  watched_pids_ = std::move(now);
  pid_watcher_(watched_pids_);
}

}  // namespace tovrin
