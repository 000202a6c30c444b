#pragma once
// The companions this program started, remembered in the data folder across
// its own end (an update's restart, a quit, a crash, a log-out), so that the
// next run takes those still running as its own again instead of starting
// them a second time, and closes those whose game stopped while it was away.
//
// A process is taken back only when every sign agrees that it is still the
// one this program started: the same boot of the system, the same pid with
// the same start time, still running the companion's program, for the
// player. So a program the player (or anyone else) runs is never adopted,
// nor ever signalled. Log target "tovrin_lib::launcher::remembered".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "state/app_handle.h"

namespace tovrin {

// The file in the data folder.
inline constexpr const char* kRememberedCompanionsFile = "companions.json";
// Where a file that cannot be read as a whole is kept, beside it, for a look.
inline constexpr const char* kUnreadableSuffix = ".bad";

// One game showing a companion's copy.
struct RememberedCompanion {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  uint32_t pid = 0;
  uint64_t start_time = 0;  // as the process service tells it
  // Whether the game ran when the file was written: a companion launched from
  // the page while its game did not run owes its game no stop.
  bool game_running = true;
  bool operator==(const RememberedCompanion&) const = default;
};

struct RememberedList {
  // The boot the start times count from; empty when the file names none.
  std::string boot_id;
  std::vector<RememberedCompanion> companions;
  // Entries that were not what write_remembered_companions writes.
  size_t skipped = 0;
  // Why the file as a whole could not be read; none when it is missing.
  std::optional<std::string> unreadable;
};

// The file's entries; a bad entry is skipped alone.
RememberedList read_remembered_companions(const std::filesystem::path& file);

// Replaces the file's content with these entries, whole: a reader (or the
// next run after a crash) finds the old list or the new one.
Result<void> write_remembered_companions(const std::filesystem::path& file, const std::string& boot_id,
                                         const std::vector<RememberedCompanion>& entries);

// At start, before the monitor's first pass. A remembered copy that is still
// the companion's (see above), still linked to a game that showed it, is
// ours again: shown running under those games, so a game's start does not
// launch it twice and its stop closes it as any other. When a game that
// showed it ran then and runs no more, its stop is owed: the copy closes
// (in the background, as a stop's closing) if that stop would close it.
// A file that cannot be read is kept aside with an error record. From then
// on the file follows every companion pid game_statuses holds. Takes `db`,
// then (after releasing it) `game_statuses`. The entries taken back.
std::vector<RememberedCompanion> take_back_remembered_companions(const AppHandle& app,
                                                                 const std::filesystem::path& file);

}  // namespace tovrin
