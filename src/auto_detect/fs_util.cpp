#include "auto_detect/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/utf8.h"

namespace tovrin::fs_util {

bool exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

namespace {

struct Entry {
  std::string name;
  unsigned char type;
};

std::optional<std::vector<Entry>> list_raw(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::vector<Entry> entries;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || !valid_utf8(n)) continue;
    entries.push_back({std::string(n), e->d_type});
  }
  ::closedir(d);
  return entries;
}

std::string fold(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

}  // namespace

namespace {

std::optional<std::vector<Entry>> list_folded(const std::string& dir) {
  auto entries = list_raw(dir);
  if (!entries) return entries;
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries->size());
  for (auto& e : *entries) keyed.emplace_back(fold(e.name) + '\0' + e.name, std::move(e));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries->clear();
  for (auto& k : keyed) entries->push_back(std::move(k.second));
  return entries;
}

}  // namespace

std::optional<std::vector<std::string>> list_sorted(const std::string& dir) {
  auto entries = list_folded(dir);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& e : *entries) names.push_back(std::move(e.name));
  return names;
}

std::optional<std::vector<std::string>> list_bytes_sorted(const std::string& dir) {
  auto entries = list_raw(dir);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& e : *entries) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::string>> subfolders(const std::string& dir) {
  auto entries = list_folded(dir);
  if (!entries) return std::nullopt;
  std::vector<std::string> out;
  for (auto& e : *entries) {
    // A link or an unknown type is resolved with stat, so links to folders count.
    const bool folder = e.type == DT_DIR || ((e.type == DT_LNK || e.type == DT_UNKNOWN) && is_dir(join(dir, e.name)));
    if (folder) out.push_back(std::move(e.name));
  }
  return out;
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
  // Leading: decode forward.
  for (;;) {
    if (s.empty()) return s;
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (n > s.size()) break;
    auto cps = decode_utf8(s.substr(0, n));
    if (!cps || cps->size() != 1 || !white_space((*cps)[0])) break;
    s.remove_prefix(n);
  }
  // Trailing: find the start of the last sequence.
  for (;;) {
    if (s.empty()) return s;
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    auto cps = decode_utf8(s.substr(start));
    if (!cps || cps->size() != 1 || !white_space((*cps)[0])) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace tovrin::fs_util
