#pragma once
// Start with login on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tovrin.desktop (default ~/.config).
#include <filesystem>
#include <string>

#include "core/result.h"

namespace tovrin::shell::autostart {

// The entry's path; an error when neither XDG_CONFIG_HOME (absolute) nor HOME is set.
Result<std::filesystem::path> entry_path();

// The Exec= value that starts `program` (quoted and escaped as desktop entries need).
std::string exec_value(const std::string& program);

// Writes the entry (temporary file, then rename) starting `program`.
Result<void> enable(const std::string& program);
// Removes the entry; no entry is not an error.
Result<void> disable();
// True when the entry exists and is not marked Hidden=true.
Result<bool> is_enabled();

}  // namespace tovrin::shell::autostart
