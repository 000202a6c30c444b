#include "icons/icons.h"

namespace tovrin {
std::string icons_dir(const wine::Env&) { return "./tovrin/icons"; }
std::string icon_file_name(std::string_view) { return "0.png"; }
std::uint64_t siphash13(std::string_view, std::uint64_t, std::uint64_t) { return 0; }
std::uint64_t siphash(std::string_view, int, int, std::uint64_t, std::uint64_t) { return 0; }
const std::vector<unsigned char>& placeholder_icon_png() {
  static const std::vector<unsigned char> bytes;
  return bytes;
}
std::optional<std::string> get_or_extract_icon(const std::string&, const wine::Env&) { return std::nullopt; }
std::optional<std::string> get_or_extract_icon(const std::string&) { return std::nullopt; }
std::optional<std::string> extract_icon(const std::string&) { return std::nullopt; }
bool extract_native_icon(const std::string&, const std::string&, const wine::Env&) { return false; }
std::optional<Rgba> icon_from_pe_or_ico(const std::string&) { return std::nullopt; }
std::optional<Rgba> decode_png(const unsigned char*, size_t, int) { return std::nullopt; }
bool encode_png(const Rgba&, std::vector<unsigned char>&, std::string&) { return false; }
}  // namespace tovrin
