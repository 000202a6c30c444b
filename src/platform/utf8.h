#pragma once
// Small UTF-8 helpers for text that comes from the system (process names) or
// from the user (argument texts).
#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

// Decodes the character at `text[pos]`: its code point and byte length.
// An invalid or truncated sequence gives code point -1 and length 1.
struct Utf8Char {
  long code_point;
  size_t length;
};
Utf8Char decode_utf8(std::string_view text, size_t pos);

// The text with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace tovrin
