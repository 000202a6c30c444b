#include "core/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin {

ssize_t read_up_to(int fd, void* buf, size_t cap) {
  char* p = static_cast<char*>(buf);
  size_t total = 0;
  while (total < cap) {
    ssize_t n = ::read(fd, p + total, cap - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(total);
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
  std::string data(static_cast<size_t>(st.st_size), '\0');
  ssize_t got = read_up_to(fd, data.data(), data.size());
  ::close(fd);
  if (got < 0) return std::nullopt;
  data.resize(static_cast<size_t>(got));
  return data;
}

}  // namespace tovrin
