#pragma once
// Content types by file signature, then by extension.
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::shell {

// The type a file's first bytes announce (images, fonts, HTML), if any.
std::optional<std::string> mime_from_signature(std::string_view bytes);

// Signature first, then the path's extension, last "application/octet-stream".
std::string mime_type(std::string_view bytes, std::string_view path);

// True for the image formats the "asset" scheme serves (PNG, JPEG, GIF, WebP,
// BMP, ICO), judged by content only.
bool is_image_signature(std::string_view bytes);

}  // namespace tovrin::shell
