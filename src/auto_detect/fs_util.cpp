#include "auto_detect/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.h"

namespace tovrin::fs_util {

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::optional<std::string> read_small_file(const std::string& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

std::optional<std::string> last_component(std::string_view path, std::string_view separators) {
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':' && separators.find('\\') != std::string_view::npos &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::optional<std::string> last;
  size_t i = 0;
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

namespace {

bool white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const Utf8Char ch = decode_utf8(s, 0);
    if (ch.code_point < 0 || !white_space(static_cast<std::uint32_t>(ch.code_point))) break;
    s.remove_prefix(ch.length);
  }
  while (!s.empty()) {
    // The start of the last sequence.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    const Utf8Char ch = decode_utf8(s, start);
    if (ch.code_point < 0 || start + ch.length != s.size() ||
        !white_space(static_cast<std::uint32_t>(ch.code_point)))
      break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace tovrin::fs_util
