/*
 * Tests the single-instance guard of a data folder: the bus name derived from the folder, and the
 * lock taken on it. The fixture builds a per-process temporary tree with a default data folder
 * below a fake home and two other folders. Holder forks a child that takes the lock, reports back
 * through one pipe and keeps the lock until a byte arrives on the other, so a lock held by another
 * process can be seen from the test. The lock cases cover a free folder, one held elsewhere, a
 * lock file replaced by something unusable, and a folder that does not exist.
 */
#include "app/instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tovrin::app {
namespace {

namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes apart; remove_all first clears a
    // tree left by an earlier crash.
    root = fs::temp_directory_path() / ("tovrin-instance-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home" / ".local" / "share" / "tovrin");
    fs::create_directories(root / "xdg" / "tovrin");
    fs::create_directories(root / "other" / "tovrin");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(InstanceTest, TheDefaultFolderHasThePlainNameEveryOtherOneItsOwn) {
  const fs::path home_default = root / "home" / ".local" / "share" / "tovrin";
  fs::create_directory_symlink(root / "xdg", root / "xdg-link");
  const std::string plain = instance_bus_name(home_default, home_default);
  const std::string xdg = instance_bus_name(root / "xdg" / "tovrin", home_default);
  const std::string other = instance_bus_name(root / "other" / "tovrin", home_default);
  EXPECT_EQ(plain, "com.oskel.tovrin");
  // XDG_DATA_HOME spelled out as the default is still the default folder.
  EXPECT_EQ(instance_bus_name(root / "home" / ".local" / "share" / "." / "tovrin" / "", home_default), plain);
  EXPECT_EQ(xdg.rfind("com.oskel.tovrin.d", 0), 0u) << xdg;
  // A non-default folder's name is the prefix plus 16 characters, checked by length alone.
  EXPECT_EQ(xdg.size(), std::string("com.oskel.tovrin.d").size() + 16) << xdg;
  EXPECT_NE(xdg, other);
  EXPECT_NE(xdg, plain);
  // One folder, however it is written, is one program.
  EXPECT_EQ(instance_bus_name(root / "xdg-link" / "tovrin", home_default), xdg);
  EXPECT_EQ(instance_bus_name(root / "xdg" / "tovrin" / "", home_default), xdg);
  // Without a HOME there is no default folder: every folder is hashed.
  EXPECT_EQ(instance_bus_name(home_default, std::nullopt).rfind("com.oskel.tovrin.d", 0), 0u);
  for (const auto& name : {plain, xdg, other}) EXPECT_TRUE(g_dbus_is_name(name.c_str())) << name;
  // A well-known name, not a connection's unique name, which under D-Bus rules starts with a
  // colon.
  EXPECT_FALSE(g_dbus_is_unique_name(xdg.c_str()));
}

// A forked process that takes the folder and holds it until told to end.
class Holder {
 public:
  explicit Holder(const fs::path& folder) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    // In the child: take the lock, write one letter and any reason as a line, then block on the
    // release pipe so the lock lives as long as the process; _exit skips the exit handlers of the
    // forked copy of the test program.
    if (pid_ == 0) {
      auto locked = lock_data_folder(folder);
      // 'e' when lock_data_folder failed, 'n' when it did not get the lock, 'u' when it got it but
      // unusable_file holds a reason, else 'y'.
      std::string report(1, !locked ? 'e' : !locked->held ? 'n' : locked->unusable_file.empty() ? 'y' : 'u');
      if (locked) report += locked->unusable_file;
      report += '\n';
      (void)!::write(ready_[1], report.data(), report.size());
      char byte = 0;
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    // Reading up to the newline means the constructor returns only once the child has taken the
    // lock or failed to; a child that dies early makes read return 0 and leaves the report short.
    for (char c; ::read(ready_[0], &c, 1) == 1 && c != '\n';) report_ += c;
  }
  ~Holder() { end(); }
  // 'y' held, 'u' held by the folder's lock alone, 'n' held elsewhere, 'e' error.
  char answer() const { return report_.empty() ? '?' : report_[0]; }
  // Why the lock file could not serve, when it could not.
  std::string unusable_file() const { return report_.empty() ? "" : report_.substr(1); }
  void end() {
    // pid_ stays -1 when the pipes could not be made, and is set to -1 after the first call, so
    // the destructor after an explicit end() does nothing.
    if (pid_ <= 0) return;
    (void)!::write(release_[1], "x", 1);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  std::string report_;
};

TEST_F(InstanceTest, TheLockIsHeldUntilTheHolderEnds) {
  const fs::path folder = root / "xdg" / "tovrin";
  Holder holder(folder);
  ASSERT_EQ(holder.answer(), 'y') << "the first process takes the lock";
  auto second = lock_data_folder(folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->held) << "a second process finds it held";
  holder.end();
  auto after = lock_data_folder(folder);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after->held) << "free again once the holder has ended";
  EXPECT_EQ(after->unusable_file, "");
  // The lock file is made readable and writable by its owner alone.
  EXPECT_EQ(fs::status(folder / kInstanceLockFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Whatever takes the lock file's place, the folder is never left unguarded,
// not even once the file is usable again.
TEST_F(InstanceTest, ALockFileThatCannotBeUsedLeavesTheFolderLocked) {
  const fs::path folder = root / "xdg" / "tovrin";
  const fs::path file = folder / kInstanceLockFile;
  // A real file for the first link to point at; the dangling link's target is never made.
  std::ofstream(root / "elsewhere") << "";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string reason;
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(root / "elsewhere", file); },
       "Too many levels of symbolic links"},
      {"a dangling link", [&] { fs::create_symlink(root / "nowhere", file); },
       "Too many levels of symbolic links"},
      {"a folder", [&] { fs::create_directory(file); }, "Is a directory"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no lock file; remove_all also clears a folder planted by the case
    // before.
    fs::remove_all(file);
    c.plant();
    Holder first(folder);
    // The planted object cannot be opened as the lock file, yet the child still gets the lock
    // through the folder itself: 'u', with the open error as the reason.
    ASSERT_EQ(first.answer(), 'u');
    EXPECT_EQ(first.unusable_file(), "cannot open " + file.string() + ": " + c.reason);
    Holder second(folder);
    // A second process is refused while the file is still unusable, so the lock on the folder
    // alone keeps others out.
    EXPECT_EQ(second.answer(), 'n') << "held by the first one's lock on the folder";
  }
  // A holder guarded by the folder alone keeps out one that can use the file.
  fs::remove_all(file);
  fs::create_directory(file);
  Holder holder(folder);
  ASSERT_EQ(holder.answer(), 'u');
  // With the obstacle gone the file could be opened, yet this process must still find the folder
  // held by the 'u' holder.
  fs::remove_all(file);
  auto second = lock_data_folder(folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->held);
}

TEST_F(InstanceTest, AFolderThatCanBeLockedInNoWayIsAnError) {
  // On a missing folder both ways fail, and the error joins the two reasons with a semicolon: the
  // folder's first, then the lock file's inside it.
  auto missing = lock_data_folder(root / "no" / "such" / "folder");
  ASSERT_FALSE(missing.ok());
  const std::string folder = (root / "no" / "such" / "folder").string();
  EXPECT_EQ(missing.error(), "cannot open " + folder + ": No such file or directory; cannot open " + folder +
                                 "/" + kInstanceLockFile + ": No such file or directory");
}

}  // namespace
}  // namespace tovrin::app
