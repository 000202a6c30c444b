#pragma once
// The "asset" scheme: asset://localhost/<percent-encoded absolute path> shows
// an image file of the disk in the page (icons of games and companions).
// Only regular files whose content is an image are answered, and only up to
// a size cap; everything else is refused with a reason and nothing is served.
#include <cstddef>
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

// asset_uri_path, then read_image_file.
Result<LocalFile> serve_asset_uri(std::string_view uri);

}  // namespace tovrin::shell
