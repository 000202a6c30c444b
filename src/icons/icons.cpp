/*
 * Gives each executable path a cached PNG icon in an icons folder under the data directory. The
 * file name is a SipHash-1-3 of the path, so one path always maps to one file. get_or_extract_icon
 * returns a cached regular file when there is one. Otherwise it maps a Windows drive path to a
 * native one and tries extraction from the executable, then from xdg_icon. When both fail it
 * writes a fixed placeholder PNG, and later calls return that file from the cache without trying
 * again. Every write goes through write_file_atomic.
 */
#include "icons/icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/data_dir.h"
#include "core/log.h"
#include "core/small_file.h"
#include "icons/icons_internal.h"

namespace tovrin {
using namespace icons_internal;

namespace {

// Callers pass shifts from 13 to 32 only, so neither shift is ever 64.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

// Runs c_rounds rounds per 8-byte block and d_rounds rounds at the end, over little-endian words
// built byte by byte, so the result does not depend on the host's byte order.
std::uint64_t siphash(std::string_view data, int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  const size_t n = data.size();
  // Length rounded down to whole blocks; for 13 bytes, whole is 8.
  const size_t whole = n - n % 8;
  auto byte = [&](size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])); };
  for (size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= byte(i + static_cast<size_t>(k)) << (8 * k);
    v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The final word holds the length's low byte at the top and the leftover bytes below it; for 13
  // bytes that is 13 << 56 plus bytes 8 to 12.
  std::uint64_t b = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (size_t i = whole; i < n; ++i) b |= byte(i) << (8 * (i - whole));
  v3 ^= b;
  for (int r = 0; r < c_rounds; ++r) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  for (int r = 0; r < d_rounds; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
  return siphash(data, 1, 3, k0, k1);
}

std::string icon_file_name(std::string_view exe_path) {
  std::string bytes(exe_path);
  bytes += '\xFF';  // the terminator a hashed text carries
  char buf[32];
  // The name is the hash in lowercase hex without leading zeros, followed by .png.
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(siphash13(bytes)));
  return std::string(buf) + ".png";
}

// Built once on first use and shared by every later call.
const std::vector<unsigned char>& placeholder_icon_png() {
  static const std::vector<unsigned char> bytes = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0xF3, 0xFF,
      0x61, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x68, 0xA0, 0x10, 0x30,
      0x8C, 0x1A, 0x30, 0x6A, 0xC0, 0xA8, 0x01, 0xC3, 0xC5, 0x00, 0x00, 0x41, 0x00, 0x00, 0x1F, 0x61,
      0x94, 0xEB, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return bytes;
}

std::string icons_dir(const wine::Env& env) {
  auto data = data_dir_from([&env](const std::string& name) { return env.get(name); });
  // With no data directory the path is relative to the working directory.
  std::string dir = data ? (*data / "icons").string() : "./tovrin/icons";
  std::error_code ec;
  // Errors are ignored and the path is returned either way; a missing folder shows up later as a
  // failed write.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

namespace icons_internal {

bool is_regular_entry(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link never counts as regular.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace icons_internal

namespace {

bool save_png(const Rgba& image, const std::string& png_path) {
  std::vector<unsigned char> bytes;
  std::string error;
  // Encoding runs first; either failure is logged with its text and gives false.
  if (!encode_png(image, bytes, error) || !write_file_atomic(png_path, bytes.data(), bytes.size(), error)) {
    log::get(kNativeTarget)->warn("Failed to write PNG to {}: {}", png_path, error);
    return false;
  }
  return true;
}

// Only regular files are read: a FIFO or a device must not block, a folder
// has no icon of its own.
bool regular_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // fstat checks the file that was actually opened, not whatever the path names at a later moment.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

}  // namespace

bool extract_native_icon(const std::string& exe_path, const std::string& png_path, const wine::Env& env) {
  if (regular_file(exe_path)) {
    // The executable's own icon comes first; xdg_icon is tried only when that is missing or cannot
    // be saved.
    if (auto image = icon_from_pe_or_ico(exe_path); image && save_png(*image, png_path)) return true;
    if (auto image = xdg_icon(exe_path, env); image && save_png(*image, png_path)) return true;
  }
  log::get(kNativeTarget)->warn("Native icon extraction failed for {}", exe_path);
  return false;
}

std::optional<std::string> get_or_extract_icon(const std::string& exe_path, const wine::Env& env) {
  // The file system would see only the text before a NUL: another file.
  if (exe_path.find('\0') != std::string::npos) return std::nullopt;
  // The hash is taken from the path as given, before any drive mapping.
  std::string file = icons_dir(env) + "/" + icon_file_name(exe_path);
  // A link in the cache (even to a regular file) is not a cached icon: the
  // rename below replaces the link itself.
  if (is_regular_entry(file)) return file;
  std::string native = exe_path;
  if (wine::is_windows_drive_path(exe_path)) {
    auto mapped = wine::to_native(exe_path, wine::drives(env));
    // A drive path that does not map gives no icon and writes no placeholder.
    if (!mapped) return std::nullopt;
    native = *mapped;
  }
  struct stat st;
  // stat follows links; a missing target also ends without a placeholder.
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return std::nullopt;
  // Checked again after the write so the caller gets back only a regular file.
  if (extract_native_icon(native, file, env) && is_regular_entry(file)) return file;
  log::get(kCommonTarget)->info("Icon extraction failed for {}, writing placeholder", exe_path);
  const auto& ph = placeholder_icon_png();
  std::string error;
  // The placeholder stays in the cache, so the next call returns it at the cache check instead of
  // extracting again.
  if (!write_file_atomic(file, ph.data(), ph.size(), error)) return std::nullopt;
  return file;
}

std::optional<std::string> get_or_extract_icon(const std::string& exe_path) {
  // Uses the process environment for the data directory and the drive mapping.
  return get_or_extract_icon(exe_path, wine::Env::process());
}

std::optional<std::string> extract_icon(const std::string& exe_path) { return get_or_extract_icon(exe_path); }

}  // namespace tovrin
