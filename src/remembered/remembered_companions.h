#pragma once
// The companions this program started, remembered in the data folder across
// its own end (an update's restart, a crash, a log-out), so that the next run
// takes those still running as its own again instead of starting them a
// second time. A process is known by its pid and its start time together: a
// pid the system has given to another process meanwhile is never taken, so a
// program the player opened by hand is never adopted, nor ever closed. Log
// target "tovrin_lib::launcher::remembered".
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "state/app_handle.h"

namespace tovrin {

// The file in the data folder.
inline constexpr const char* kRememberedCompanionsFile = "companions.json";

struct RememberedCompanion {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  uint32_t pid = 0;
  uint64_t start_time = 0;  // as the process service tells it
  bool operator==(const RememberedCompanion&) const = default;
};

// The entries of the file; none when it is missing, and none (with a warning)
// when it is not what write_remembered_companions writes.
std::vector<RememberedCompanion> read_remembered_companions(const std::filesystem::path& file);

// Replaces the file's content with these entries, whole: a reader (or the
// next run after a crash) finds the old list or the new one.
Result<void> write_remembered_companions(const std::filesystem::path& file,
                                         const std::vector<RememberedCompanion>& entries);

// At start, before the monitor's first pass: every remembered companion whose
// pid still has its start time, and whose companion is still linked to its
// game, is ours again. While its game runs it is "running" with its pid under
// the game, so the game's start does not launch it twice and its stop closes
// it as any other; when the game stopped meanwhile, the stop's closing is
// done now (auto-close links) and it is forgotten. From then on the file
// follows every companion pid game_statuses holds. Takes `db`, then (after
// releasing it) `game_statuses`. The companions taken back.
std::vector<RememberedCompanion> take_back_remembered_companions(const AppHandle& app,
                                                                 const std::filesystem::path& file);

}  // namespace tovrin
