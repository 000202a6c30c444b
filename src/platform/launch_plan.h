#pragma once
// What a spawn request runs on this machine, decided before any fork: the
// program file, Wine in front of a Windows program, and the requests that must
// never start a process at all.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/process_service.h"
#include "platform/spawn_failure.h"

namespace tovrin {

// Where Debian's wine64 package alone puts Wine (it installs no command).
inline constexpr char kPackagedWine64[] = "/usr/lib/wine/wine64";

struct LaunchPlan {
  std::string file;  // absolute; what execve runs
  std::vector<std::string> argv;
  // For a Windows program inside a Wine prefix: the folder holding its drive_c.
  std::optional<std::string> wine_prefix;
};

struct PlanOutcome {
  enum class Kind { Ready, Refused, Failed };
  Kind kind = Kind::Failed;
  LaunchPlan plan;  // Ready only
  // Refused: why the request may not run; Failed: why it cannot.
  std::string error;
  // Refused, or what kind of failure.
  SpawnFailure failure = SpawnFailure::Failed;
};

// Relative paths are taken against our own current folder and bare names are
// looked up on PATH; a file starting with "MZ" runs through Wine (`wine_fixed`
// is the last place looked at). Refused: a program path, argument or working
// folder holding a NUL byte (the system would run what precedes it), or a
// Windows program inside a Proton prefix.
PlanOutcome plan_launch(const SpawnRequest& request, const std::string& wine_fixed);

// A bare program name on the absolute entries of PATH; empty and relative
// entries are skipped, so nothing is picked from whatever the current folder
// is. The errno text when none is found. `path_list` stands in for $PATH.
Result<std::string> find_on_path(std::string_view name);
Result<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path_list);

// `wine` on PATH, then `wine64`, then `wine_fixed` when it is an executable file.
std::optional<std::string> find_wine(const std::string& wine_fixed);

// The Steam app whose Proton prefix
// (`<library>/steamapps/compatdata/<appid>/pfx/drive_c/...`) holds the path.
std::optional<std::string> proton_app_of(std::string_view path);

}  // namespace tovrin
