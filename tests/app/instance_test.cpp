#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/instance.h"

namespace tovrin::app {
namespace {

namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(xdg.size(), std::string("com.oskel.tovrin.d").size() + 16) << xdg;
  EXPECT_NE(xdg, other);
  EXPECT_NE(xdg, plain);
  // One folder, however it is written, is one program.
  EXPECT_EQ(instance_bus_name(root / "xdg-link" / "tovrin", home_default), xdg);
  EXPECT_EQ(instance_bus_name(root / "xdg" / "tovrin" / "", home_default), xdg);
  // Without a HOME there is no default folder: every folder is hashed.
  EXPECT_EQ(instance_bus_name(home_default, std::nullopt).rfind("com.oskel.tovrin.d", 0), 0u);
  for (const auto& name : {plain, xdg, other}) EXPECT_TRUE(g_dbus_is_name(name.c_str())) << name;
  EXPECT_FALSE(g_dbus_is_unique_name(xdg.c_str()));
}

TEST_F(InstanceTest, TheLockIsHeldUntilTheHolderEnds) {
  const fs::path folder = root / "xdg" / "tovrin";
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto locked = lock_data_folder(folder);
    char byte = locked && *locked ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y') << "the first process takes the lock";
  auto second = lock_data_folder(folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(*second) << "a second process finds it held";
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  auto after = lock_data_folder(folder);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(*after) << "free again once the holder has ended";
  EXPECT_EQ(fs::status(folder / kInstanceLockFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InstanceTest, ALockFileThatCannotBeOpenedIsAnError) {
  auto missing = lock_data_folder(root / "no" / "such" / "folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("cannot open " + (root / "no" / "such" / "folder" / kInstanceLockFile).string(), 0), 0u)
      << missing.error();
}

}  // namespace
}  // namespace tovrin::app
