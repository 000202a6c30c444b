/*
 * Reads small regular files with one allocation fixed in advance, and replaces files by writing a
 * temporary file beside them and renaming it over them. read_up_to is the loop that copes with
 * short reads and EINTR.
 */
#include "core/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tovrin {

ssize_t read_up_to(int fd, void* buf, size_t cap) {
  char* p = static_cast<char*>(buf);
  size_t total = 0;
  // read may return fewer bytes than asked, so it is called again until cap is reached or it
  // returns 0 at end of file.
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
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; fstat then turns away
  // anything that is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  // The buffer is sized from fstat before reading. A file that shrinks in the meantime is trimmed
  // by resize; bytes added past st_size are not read.
  std::string data(static_cast<size_t>(st.st_size), '\0');
  ssize_t got = read_up_to(fd, data.data(), data.size());
  ::close(fd);
  if (got < 0) return std::nullopt;
  data.resize(static_cast<size_t>(got));
  return data;
}

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string& error) {
  static std::atomic<unsigned> counter{0};
  // The pid and a per-process counter make the name differ across processes and threads; O_EXCL
  // fails instead of reusing a file that is already there.
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The close result is checked as well, since a write error can first show there. rename replaces
  // path in one step.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tovrin
