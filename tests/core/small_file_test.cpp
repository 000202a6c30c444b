/*
 * Tests read_small_file, which returns a whole file's bytes when it is a regular file no larger
 * than the cap and nullopt otherwise, and read_up_to, which reads from a descriptor until the
 * count is reached or input ends.
 */
#include "core/small_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SmallFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return (root / name).string();
  }
  testing::TempDir folder;
  // folder is declared before root, so it is constructed first and root can bind to its path.
  const fs::path& root = folder.path();
};

TEST_F(SmallFile, ReadsARegularFileWholeUpToTheCap) {
  // A nul and a non-UTF-8 byte show the read is binary and sized by length, not by a terminator.
  const std::string bytes = "a\0b\xFF\n"s;
  auto path = write("data", bytes);
  fs::create_symlink(path, root / "link");
  struct Case {
    std::string path;
    size_t max;
    std::optional<std::string> read;
  } cases[] = {
      {path, 5, bytes},  // exactly at the cap
      {path, 1u << 20, bytes},
      {path, 4, std::nullopt},  // one byte over
      {write("empty", ""), 0, ""},
      {(root / "link").string(), 5, bytes},  // a link is followed
      {(root / "missing").string(), 5, std::nullopt},
      {root.string(), 1u << 20, std::nullopt},  // a folder
      {"/dev/null", 1u << 20, std::nullopt},    // a device
  };
  for (const auto& c : cases) EXPECT_EQ(read_small_file(c.path, c.max), c.read) << c.path;
}

TEST_F(SmallFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  auto fifo = root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo for reading blocks until a writer appears, so returning here at all shows the
  // fifo is not opened that way.
  EXPECT_EQ(read_small_file(fifo.string(), 1u << 20), std::nullopt);
}

TEST(ReadUpTo, ReadsUntilTheCapOrTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "abcdef", 6), 6);
  ::close(fds[1]);
  char buf[16];
  // With the write end already closed, the next call stops at end of input after 2 bytes and the
  // one after that returns 0.
  EXPECT_EQ(read_up_to(fds[0], buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(read_up_to(fds[0], buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(read_up_to(fds[0], buf, sizeof buf), 0);
  ::close(fds[0]);
  // A read on the closed descriptor fails, and its -1 passes through.
  EXPECT_EQ(read_up_to(fds[0], buf, sizeof buf), -1);  // closed
}

TEST(ReadUpTo, ReadsProcFilesThatStateNoSize) {
  int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buf[1024];
  ssize_t n = read_up_to(fd, buf, sizeof buf);
  ::close(fd);
  ASSERT_GT(n, 0);
  // /proc files state a size of 0, so reading must go on until the data ends; the text must start
  // with the pid followed by " (".
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).rfind(std::to_string(::getpid()) + " (", 0), 0u);
}

}  // namespace
}  // namespace tovrin
