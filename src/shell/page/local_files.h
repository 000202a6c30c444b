#pragma once
// The "asset" scheme: asset://localhost/<percent-encoded absolute path> shows
// an image file of the disk in the page (icons of games and companions).
// Only files of the icon cache and the icons that stored games and companions
// name are answered, only regular files whose content is an image, and only up
// to a size cap; everything else is refused with a reason and nothing is served.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tovrin::shell {

inline constexpr size_t kMaxAssetFileBytes = 16 * 1024 * 1024;

struct LocalFile {
  std::string path;
  std::string mime;
  std::string bytes;
};

// Percent-decoding of one component. Fails on a broken escape.
Result<std::string> percent_decode(std::string_view text);

// The file path an asset URI names: the part after "asset://localhost/" up to
// any query or fragment, decoded once. Refuses a relative path, a NUL, an
// escape that decodes to another escape (double encoding) and a bad escape.
Result<std::string> asset_uri_path(std::string_view uri);

// Reads the file the path names, as the scheme answers it.
Result<LocalFile> read_image_file(const std::string& path, size_t max_bytes = kMaxAssetFileBytes);

// Which files the scheme may show.
struct AssetRules {
  // Any file directly inside this folder.
  std::filesystem::path icon_cache;
  // Whether a stored game or companion names exactly this path as its icon;
  // may block (it reads the database), so it runs off the GTK thread.
  std::function<Result<bool>(const std::string& path)> is_stored_icon;
};

// Refuses a path the rules do not name, with the reason.
Result<void> check_asset_path(const std::string& path, const AssetRules& rules);

// asset_uri_path, check_asset_path, then read_image_file. Blocks on the disk
// and the database: never call it on the GTK thread.
Result<LocalFile> serve_asset_uri(std::string_view uri, const AssetRules& rules);

}  // namespace tovrin::shell
