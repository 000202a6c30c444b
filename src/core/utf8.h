#pragma once
// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)
// for text that comes from the file system, /proc, the database or the user.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The character at `text[pos]`: its code point and byte length. An invalid or
// truncated sequence gives code point -1 and length 1.
struct Utf8Char {
  long code_point;
  size_t length;
};
Utf8Char decode_utf8(std::string_view text, size_t pos);

bool valid_utf8(std::string_view text);

// The code points of valid text; none when it is not valid.
std::optional<std::vector<std::uint32_t>> decode_utf8(std::string_view text);

void append_utf8(std::string& out, std::uint32_t code_point);
std::string encode_utf8(std::uint32_t code_point);

// The text with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

// Whether the code point has the Unicode White_Space property; false for the
// -1 of an invalid sequence.
bool is_white_space(long code_point);

}  // namespace tovrin
