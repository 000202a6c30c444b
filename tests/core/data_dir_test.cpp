/*
 * Tests how the data folder is chosen and prepared. prepare_data_dir must create the folder and
 * any missing parents with mode 0700, and accept an existing folder that only its owner can write.
 * It must refuse, with exact error text, a folder that others can write, one owned by another
 * user, or one that cannot be created. data_dir_from maps an environment lookup to a path, and
 * set_data_dir_override replaces that choice for the whole process until it is reset with nullopt.
 */
#include "core/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Builds an EnvLookup that answers from a fixed map, so data_dir_from is tested without touching
// the real environment; a name missing from the map reads as unset (nullopt), unlike a name set to
// the empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  // EXPECT rather than ASSERT because ASSERT only works in functions returning void; on failure st
  // stays zeroed and 0 comes back.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only the low twelve bits (permissions plus setuid, setgid and sticky), dropping the
  // file-type bits so a directory made with 0700 compares equal to 0700u.
  return st.st_mode & 07777;
}

class PrepareDataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps test processes running side by side apart; remove_all first clears
    // anything left under the same name by an earlier run.
    root = fs::temp_directory_path() / ("tovrin-data-dir-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(PrepareDataDir, CreatesTheFolderAndMissingParentsForTheUserAlone) {
  ::umask(022);
  // Under the umask of 022 a plain mkdir would give 0755, so 0700 below shows prepare_data_dir
  // sets the mode itself.
  fs::path folder = root / "xdg" / "share" / "tovrin";
  ASSERT_TRUE(prepare_data_dir(folder).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  // The intermediate parent is checked too: folders created on the way get 0700, not only the last
  // one.
  EXPECT_EQ(mode_of(root / "xdg"), 0700u);
  // A second start finds it as it left it.
  EXPECT_TRUE(prepare_data_dir(folder).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(PrepareDataDir, RefusesAFolderOthersCanWrite) {
  struct Case {
    std::string name;
    mode_t mode;  // 0 = a plain file
    std::string error;
  } cases[] = {
      {"group", 0770, "is writable by others (mode 0770)"},
      {"world", 0757, "is writable by others (mode 0757)"},
      {"sticky", 01777, "is writable by others (mode 1777)"},
  };
  // Each mode has a group or world write bit; 01777 also has the sticky bit, and the message
  // prints four octal digits, so it shows as 1777.
  for (const auto& c : cases) {
    fs::path folder = root / c.name;
    fs::create_directory(folder);
    // chmod after creation so the umask cannot strip the group and world bits being tested.
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    auto result = prepare_data_dir(folder);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), "data folder " + folder.string() + " " + c.error) << c.name;
  }
  // Read access for others is left as it was: only writing is refused.
  fs::create_directory(root / "readable");
  ::chmod((root / "readable").c_str(), 0755);
  EXPECT_TRUE(prepare_data_dir(root / "readable").ok());
}

TEST_F(PrepareDataDir, RefusesAFolderOfAnotherUser) {
  // Handing a folder to another uid needs root, so other users skip the test instead of failing
  // it.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  fs::path folder = root / "theirs";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto result = prepare_data_dir(folder);
  ASSERT_FALSE(result.ok());
  // The test runs as root here, hence the id 0 in the expected text.
  EXPECT_EQ(result.error(), "data folder " + folder.string() +
                                " belongs to user id 65534, not to the user running Tovrin (0)");
}

TEST_F(PrepareDataDir, SaysWhyTheFolderCannotBeMade) {
  std::ofstream(root / "plain") << "x";
  fs::create_symlink(root / "nowhere", root / "dangling");
  // A link pointing at itself: following it fails with ELOOP, whose text is the reason expected
  // below.
  fs::create_symlink(root / "loop", root / "loop");
  struct Case {
    fs::path folder;
    std::string reason;
  } cases[] = {
      {root / "plain" / "tovrin", "Not a directory"},  // a parent is a file
      {root / "plain", "File exists"},                 // the folder's name is taken by a file
      {root / "dangling", "File exists"},              // ... or by a link to nothing
      {root / "loop", "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto result = prepare_data_dir(c.folder);
    ASSERT_FALSE(result.ok()) << c.folder;
    // The message is a fixed prefix followed by the system's error text for the failed creation.
    EXPECT_EQ(result.error(), "Could not create app data directory: " + c.reason) << c.folder;
  }
  // Root ignores directory permissions, so this case runs only for other users; mode 0500 allows
  // entering the folder but not creating in it.
  if (::geteuid() != 0) {
    fs::create_directory(root / "closed");
    ::chmod((root / "closed").c_str(), 0500);
    EXPECT_EQ(prepare_data_dir(root / "closed" / "tovrin").error(),
              "Could not create app data directory: Permission denied");
  }
}

// An empty XDG_DATA_HOME counts as unset and falls back to HOME plus .local/share; with neither
// variable the result is an error holding kNoDataDirText.
TEST(DataDirFrom, SameRuleOverAnyEnvironment) {
  EXPECT_EQ(data_dir_from(env_of({{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}})).value(), "/x/tovrin");
  EXPECT_EQ(data_dir_from(env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/h"}})).value(), "/h/.local/share/tovrin");
  EXPECT_EQ(data_dir_from(env_of({})).error(), kNoDataDirText);
}

// The override is process-wide state: once set it wins even over an empty environment, and it is
// cleared with nullopt so the env rule applies again afterwards.
TEST(DataDirOverride, WinsOverEveryEnvironmentUntilCleared) {
  set_data_dir_override(fs::path("/srv/try"));
  EXPECT_EQ(data_dir().value(), "/srv/try");
  EXPECT_EQ(data_dir_from(env_of({{"XDG_DATA_HOME", "/x"}})).value(), "/srv/try");
  EXPECT_EQ(data_dir_from(env_of({})).value(), "/srv/try");
  set_data_dir_override(std::nullopt);
  EXPECT_EQ(data_dir_from(env_of({{"XDG_DATA_HOME", "/x"}})).value(), "/x/tovrin");
}

}  // namespace
}  // namespace tovrin
