#pragma once
// The program's data folder: `$XDG_DATA_HOME/tovrin` when XDG_DATA_HOME is set
// and absolute, else `$HOME/.local/share/tovrin`. The database, the icon cache
// and get_app_info all take it from here.
#include <filesystem>

#include "core/result.h"

namespace tovrin {

inline constexpr const char* kNoDataDirText = "Could not determine data directory";

// The folder itself (not created), or kNoDataDirText.
Result<std::filesystem::path> data_dir();

}  // namespace tovrin
