#pragma once
// What a spawn request runs on this machine, decided before any fork: the
// program file, Wine in front of a Windows program, and the requests that must
// never start a process at all.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/prefix_run.h"
#include "platform/process_service.h"
#include "platform/spawn_failure.h"

namespace tovrin {

// Where Debian's wine64 package alone puts Wine (it installs no command).
inline constexpr char kPackagedWine64[] = "/usr/lib/wine/wine64";

struct LaunchPlan {
  std::string file;  // absolute; what execve runs
  std::vector<std::string> argv;
  // Variables set over our own environment: for a Windows program inside a
  // Wine prefix its WINEPREFIX, inside a Proton prefix what Proton sets up.
  std::vector<std::pair<std::string, std::string>> environment;
  // Variables of our own environment the program must not get: Wine and
  // Proton settings the game it joins does not have.
  std::vector<std::string> unset;
  // The folder it starts in; empty: ours, or the joined process's.
  std::string working_dir;
  // The process whose namespaces the program enters before it starts (a game
  // in a sandbox); `file`, `argv` and `working_dir` are then as the sandbox
  // names them.
  std::optional<uint32_t> join;
  // How a Windows program is started, for the log; empty for others.
  std::string note;
};

struct PlanOutcome {
  enum class Kind { Ready, Refused, Failed };
  Kind kind = Kind::Failed;
  LaunchPlan plan;  // Ready only
  // Refused: why the request may not run; Failed: why it cannot.
  std::string error;
  // Refused, or what kind of failure.
  SpawnFailure failure = SpawnFailure::Failed;
  // Refused or Failed: what the player is told of it (SpawnResult::detail).
  std::string detail;
};

struct PlanContext {
  // The last place Wine is looked for.
  std::string wine_fixed = kPackagedWine64;
  // The processes the process service started: a companion still running in
  // a prefix does not make its game run there.
  StartedHere started_here;
};

// Relative paths are taken against our own current folder and bare names are
// looked up on PATH; a file starting with "MZ" runs through Wine (`wine_fixed`
// is the last place looked at), one inside a Proton prefix never through the
// system's. While a game runs that prefix, such a program starts as a program
// of that game: with the Wine of the server that runs the prefix, the game's
// Wine and Proton settings, inside the game's sandbox when it has one
// (Failed with SpawnFailure::Sandboxed when that Wine is not to be found
// there). Otherwise it starts through the Proton build that owns the prefix
// (Failed, with a text starting with steam::kNoProtonBuild, when none is
// found). Refused: a program path, argument or working folder holding a NUL
// byte (the system would run what precedes it), and a companion (a detached
// request) in a Proton prefix that no game runs: Proton waits for every
// program of a prefix to end before it starts the prefix's game.
PlanOutcome plan_launch(const SpawnRequest& request, const PlanContext& context);
PlanOutcome plan_launch(const SpawnRequest& request, const std::string& wine_fixed);

// The start of the refusal of a companion whose game does not run its prefix.
inline constexpr char kGameNotRunning[] = "its game is not running in the Proton prefix ";

// A bare program name on the absolute entries of PATH; empty and relative
// entries are skipped, so nothing is picked from whatever the current folder
// is. The errno text when none is found. `path_list` stands in for $PATH.
Result<std::string> find_on_path(std::string_view name);
Result<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path_list);

// Whether the program file a launch of `program` would run is there: found as
// plan_launch finds it (relative to our current folder, a bare name on PATH),
// a regular file once links are followed, executable or not. Only looked at,
// never opened, so a pipe or a device in its place cannot hold the caller up;
// false for a path holding a NUL byte. The body of the command program_exists.
bool program_exists(const std::string& program);

// `wine` on PATH, then `wine64`, then `wine_fixed` when it is an executable file.
std::optional<std::string> find_wine(const std::string& wine_fixed);

// The Steam app whose Proton prefix
// (`<library>/steamapps/compatdata/<appid>/pfx/drive_c/...`) holds the path.
std::optional<std::string> proton_app_of(std::string_view path);

}  // namespace tovrin
