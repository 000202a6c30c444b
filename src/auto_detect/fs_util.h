#pragma once
// File-system and text helpers shared by the pattern resolver and the scans.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::fs_util {

// One separator between folder and name; none when the folder ends in one.
std::string join(const std::string& dir, std::string_view name);

// The last normal component of a path split at the given separators ("."
// components and trailing separators skipped; a drive prefix "X:" is none);
// none for a root or a path ending in "..".
std::optional<std::string> last_component(std::string_view path, std::string_view separators);

// Unicode White_Space trimmed from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view s);

}  // namespace tovrin::fs_util
