/*
 * Turns an asset URI into an absolute path, checks that the path is a cached or stored icon, and
 * reads the file only if it is a regular image no larger than the cap. Each step returns an error
 * text instead of throwing. serve_asset_uri runs the steps in that order, so nothing is opened for
 * a path that was refused.
 */
#include "shell/page/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/small_file.h"
#include "shell/page/mime.h"

namespace tovrin::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Finds any %XX left after one decoding: "%2541" decodes to "%41", which this reports.
bool holds_escape(std::string_view text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) return true;
  }
  return false;
}

constexpr std::string_view kPrefix = "asset://localhost/";

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A trailing "%" or "%4", or a non-hex digit such as "%zg", fails the whole path rather than
    // passing through.
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
      return make_error("invalid percent-encoding in asset path");
    }
    // "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

Result<std::string> asset_uri_path(std::string_view uri) {
  if (uri.substr(0, kPrefix.size()) != kPrefix)
    return make_error("asset address is not under asset://localhost/");
  std::string_view encoded = uri.substr(kPrefix.size());
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the file name.
  size_t end = encoded.find_first_of("?#");
  if (end != std::string_view::npos) encoded = encoded.substr(0, end);
  std::string path = TOVRIN_TRY(percent_decode(encoded));
  if (path.find('\0') != std::string::npos) return make_error("asset path holds a NUL character");
  if (holds_escape(path)) return make_error("asset path is encoded twice");
  if (path.empty() || path.front() != '/') return make_error("asset path is not absolute: " + path);
  return path;
}

Result<LocalFile> read_image_file(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat refuses it next.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return make_error("cannot open " + path + ": " + std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return make_error("cannot read " + path + ": " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error("not a regular file: " + path);
  }
  // The size is checked before any byte is read, so an oversized file is never loaded.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return make_error("file too large to show: " + path);
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  const ssize_t got = read_up_to(fd, bytes.data(), bytes.size());
  if (got < 0) {
    int err = errno;
    ::close(fd);
    return make_error("cannot read " + path + ": " + std::strerror(err));
  }
  ::close(fd);
  // The buffer is trimmed to what was actually read, in case the file shrank after fstat.
  bytes.resize(static_cast<size_t>(got));
  if (!is_image_signature(bytes)) return make_error("not an image file: " + path);
  LocalFile file;
  file.path = path;
  file.mime = mime_type(bytes, path);
  file.bytes = std::move(bytes);
  return file;
}

Result<void> check_asset_path(const std::string& path, const AssetRules& rules) {
  namespace fs = std::filesystem;
  if (!rules.icon_cache.empty()) {
    fs::path cache = rules.icon_cache.lexically_normal();
    // "/x/cache/" normalizes with an empty file name, so its parent "/x/cache" is the directory
    // compared.
    if (!cache.has_filename()) cache = cache.parent_path();  // a trailing "/"
    fs::path file = fs::path(path).lexically_normal();
    // Only files directly inside the cache directory match: "/x/cache/../a.png" normalizes to
    // "/x/a.png" and does not.
    if (file.has_filename() && file.parent_path() == cache) return {};
  }
  if (rules.is_stored_icon) {
    auto stored = rules.is_stored_icon(path);
    // A failed lookup is an error of its own. A lookup that answers false falls through to the
    // refusal below.
    if (!stored) return make_error("cannot look up stored icons: " + stored.error());
    if (*stored) return {};
  }
  return make_error("not a cached or stored icon: " + path);
}

Result<LocalFile> serve_asset_uri(std::string_view uri, const AssetRules& rules) {
  const std::string path = TOVRIN_TRY(asset_uri_path(uri));
  TOVRIN_TRY(check_asset_path(path, rules));
  return read_image_file(path);
}

}  // namespace tovrin::shell
