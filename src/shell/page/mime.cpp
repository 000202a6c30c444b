/*
 * Picks a content type for served bytes. The first bytes are matched against fixed image, font and
 * HTML signatures, and only when none matches does the path's extension choose from a fixed table,
 * with application/octet-stream as the last answer. is_image_signature uses the image part of the
 * same check alone, so the image signatures live in one place.
 */
#include "shell/page/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tovrin::shell {
namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// Prefix tests are tried in order, and the size guards keep every substr and index inside the
// input. For example, WebP reads offsets 8 to 11, so it needs at least 12 bytes; a buffer too
// short for a signature gets no type.
std::optional<std::string> image_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "image/gif";
  if (b.size() >= 12 && starts_with(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (b.size() >= 14 && starts_with(b, "BM"sv)) return "image/bmp";
  if (b.size() >= 6 && starts_with(b, "\0\0\1\0"sv) && (b[4] != 0 || b[5] != 0)) return "image/x-icon";
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast through unsigned char keeps tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool is_image_signature(std::string_view bytes) { return image_type(bytes).has_value(); }

std::optional<std::string> mime_from_signature(std::string_view b) {
  using namespace std::string_view_literals;
  if (auto image = image_type(b)) return image;
  if (starts_with(b, "wOF2"sv) || starts_with(b, "wOFF"sv)) return "application/font-woff";
  // HTML: optional BOM and white space, then a doctype or an html element.
  size_t i = starts_with(b, "\xef\xbb\xbf"sv) ? 3 : 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
  // Fourteen characters cover "<!doctype html" exactly, and lowering them makes the test
  // case-insensitive: two spaces then "<HTML>" skips two characters and matches "<html".
  std::string head = lower(b.substr(i, 14));
  if (head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0) return "text/html";
  return std::nullopt;
}

std::string mime_type(std::string_view bytes, std::string_view path) {
  if (auto sniffed = mime_from_signature(bytes)) return *sniffed;
  static const std::array<std::pair<std::string_view, std::string_view>, 16> by_extension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  // Only the last path segment is searched for a dot, so "a.d/readme" has no extension, and
  // "x.TAR.GZ" gives "gz", which is not in the table and falls through to octet-stream.
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string ext = lower(name.substr(dot + 1));
    for (const auto& [e, type] : by_extension) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace tovrin::shell
