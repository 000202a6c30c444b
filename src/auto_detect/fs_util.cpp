/*
 * Joins paths, takes the last component of a path and trims Unicode white space from UTF-8 text;
 * these helpers work on text alone and never touch the file system.
 */
#include "auto_detect/fs_util.h"

#include "core/utf8.h"

namespace tovrin::fs_util {

std::string join(const std::string& dir, std::string_view name) {
  // An empty folder gives just the name, so joining "" and "a" yields the relative "a" and not
  // "/a".
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::optional<std::string> last_component(std::string_view path, std::string_view separators) {
  std::string_view rest = path;
  // A drive prefix is stripped only when backslash is one of the separators.
  if (rest.size() >= 2 && rest[1] == ':' && separators.find('\\') != std::string_view::npos &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::optional<std::string> last;
  size_t i = 0;
  // The `<=` bound lets the segment after the final separator be examined too. Example: "a/b/./"
  // gives the parts "a", "b", "." and "", so the answer is "b".
  while (i <= rest.size()) {
    size_t j = rest.find_first_of(separators, i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    if (!part.empty() && part != ".") last = std::string(part);
    i = j + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const Utf8Char ch = decode_utf8(s, 0);
    if (!is_white_space(ch.code_point)) break;
    s.remove_prefix(ch.length);
  }
  while (!s.empty()) {
    // The start of the last sequence.
    size_t start = s.size() - 1;
    // The loop steps back over at most three continuation bytes to reach a lead byte. If the
    // decoded sequence does not end exactly at the end of the text, trimming stops.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4)
      --start;
    const Utf8Char ch = decode_utf8(s, start);
    if (start + ch.length != s.size() || !is_white_space(ch.code_point)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace tovrin::fs_util
