#pragma once
// The program's data folder: `$XDG_DATA_HOME/tovrin` when XDG_DATA_HOME is set
// and absolute, else `$HOME/.local/share/tovrin`. The database, the icon cache,
// the instance lock and get_app_info all take it from here.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace tovrin {

inline constexpr const char* kNoDataDirText = "Could not determine data directory";
// Followed by the system's text of why the folder could not be made.
inline constexpr const char* kCannotCreateDataDirText = "Could not create app data directory: ";

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The folder itself (not created), or kNoDataDirText.
Result<std::filesystem::path> data_dir();
// The same rule over the variables `env` answers.
Result<std::filesystem::path> data_dir_from(const EnvLookup& env);

// Makes every later data_dir and data_dir_from answer `folder`, whatever the
// environment says: for a tool that works on a folder of its own. Call it once,
// before any other thread runs; none goes back to the environment.
void set_data_dir_override(std::optional<std::filesystem::path> folder);

// Creates the folder (and missing parents) with mode 0700, then checks that it
// is a folder of the user running the program that nobody else can write to.
// The error is the reason: kCannotCreateDataDirText and the system's text
// ("Not a directory", "Read-only file system", "File exists" for something
// else in its place) when it cannot be made, else e.g. "data folder /x is
// writable by others".
Result<void> prepare_data_dir(const std::filesystem::path& folder);

}  // namespace tovrin
