/*
 * Strict UTF-8 handling built on decode_utf8(text, pos). The checking, decoding and sanitizing
 * functions call it in a loop and advance by the length it returns. An invalid byte always
 * advances by one, so these loops always end.
 */
#include "core/utf8.h"

namespace tovrin {

Utf8Char decode_utf8(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // pos must be less than text.size(); it is not checked.
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  long cp;
  long min;
  // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF can only start overlong or out-of-range forms, so they
  // go to the invalid branch, as do stray continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (pos + length > text.size()) return {-1, 1};
  for (size_t i = 1; i < length; ++i) {
    unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return {-1, 1};
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF (F4 90 80 80) and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, length};
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    if (c.code_point < 0) return false;
    i += c.length;
  }
  return true;
}

std::optional<std::vector<std::uint32_t>> decode_utf8(std::string_view text) {
  std::vector<std::uint32_t> out;
  // Each code point takes at least one byte, so text.size() is an upper bound.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    if (c.code_point < 0) return std::nullopt;
    out.push_back(static_cast<std::uint32_t>(c.code_point));
    i += c.length;
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  // Picks the shortest form by range: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_utf8(std::uint32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    if (c.code_point < 0) {
      // One replacement per rejected byte: a truncated E2 82 at the end gives two.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

bool is_white_space(long cp) {
  // The -1 of an invalid sequence matches none of these ranges.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace tovrin
