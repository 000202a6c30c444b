#pragma once
// Program icons as PNG files in the icon cache (`<data folder>/icons`), one per
// exact path text; a grey placeholder when no icon can be read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wine_prefix.h"

namespace tovrin {

// The cache folder, created (failure ignored) on every call: the data folder
// from `env` (XDG_DATA_HOME, else HOME) plus "/icons", else "./tovrin/icons".
std::string icons_dir(const wine::Env& env);

// SipHash-1-3 of the text (plus one 0xFF byte) in lower-case hex, then ".png".
std::string icon_file_name(std::string_view exe_path);
std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);
std::uint64_t siphash(std::string_view data, int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1);

// The 79-byte placeholder image.
const std::vector<unsigned char>& placeholder_icon_png();

// The cache file of the program's icon, made on first request; none when the
// program does not exist or no file could be written.
std::optional<std::string> get_or_extract_icon(const std::string& exe_path, const wine::Env& env);
std::optional<std::string> get_or_extract_icon(const std::string& exe_path);

// Body of the command extract_icon (process environment).
std::optional<std::string> extract_icon(const std::string& exe_path);

// Writes the program's icon to png_path as an RGBA PNG: from its PE icon
// resources or an .ico file (64x64), else from its desktop entry or the
// generic executable icon of the XDG icon folders.
bool extract_native_icon(const std::string& exe_path, const std::string& png_path, const wine::Env& env);

// Decoded image, RGBA rows top-down.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// The icon picture of a PE file or .ico file's bytes, 64x64; none when it has none.
std::optional<Rgba> icon_from_pe_or_ico(const std::string& path);
std::optional<Rgba> decode_png(const unsigned char* data, size_t size, int max_side);
// PNG bytes of an RGBA image, or the encoder's error text.
bool encode_png(const Rgba& image, std::vector<unsigned char>& out, std::string& error);

}  // namespace tovrin
