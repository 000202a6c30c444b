#pragma once
// ASCII letter case, the only case folding the program does: Wine and Windows
// compare file and process names ignoring the case of A-Z alone, so every
// other byte (UTF-8 included) compares as it stands.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// A-Z to a-z; every other character as it is. Also for decoded code points.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr std::uint32_t ascii_lower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
constexpr std::uint32_t ascii_upper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The text with its ASCII letters in lower case: the key two names that
// differ only in ASCII case share.
inline std::string ascii_fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = ascii_lower(c);
  return folded;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

constexpr bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - tail.size()), tail);
}

}  // namespace tovrin
