/*
 * Builds a throwaway Wine prefix, home, data folder and empty XDG data folder inside a TempDir,
 * and hands out the matching environment through env(). Drive C: is a relative link from
 * dosdevices to drive_c; add_drive makes further drives as links to new folders beside the prefix.
 * Tests change the variables with set and unset before calling env(), which builds the Env from
 * the map as it stands at that call.
 */
#pragma once
// A Wine prefix, home and data folder built in a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/wine_prefix.h"
#include "support/temp_dir.h"

namespace tovrin::testing {

class FakePrefix {
 public:
  FakePrefix() {
    std::filesystem::create_directories(root_ + "/prefix/dosdevices");
    std::filesystem::create_directories(root_ + "/prefix/drive_c/users/player");
    std::filesystem::create_directories(root_ + "/prefix/drive_c/users/Public");
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/data");
    std::filesystem::create_directories(root_ + "/xdg-empty");
    link_drive('c', "../drive_c");
    vars_ = {{"WINEPREFIX", root_ + "/prefix"},
             {"HOME", root_ + "/home"},
             {"USER", "player"},
             {"XDG_DATA_HOME", root_ + "/data"},
             {"XDG_DATA_DIRS", root_ + "/xdg-empty"}};
  }
  const std::string& root() const { return root_; }
  std::string c() const { return root_ + "/prefix/drive_c"; }

  // Adds drive `letter` backed by a new folder; answers its path.
  std::string add_drive(char letter) {
    std::string dir = root_ + "/drive_" + letter;
    std::filesystem::create_directories(dir);
    link_drive(letter, dir);
    return dir;
  }
  void link_drive(char letter, const std::string& target) {
    std::string link = root_ + "/prefix/dosdevices/" + letter + ":";
    ::unlink(link.c_str());
    std::filesystem::create_symlink(target, link);
  }

  // Creates the file (and its folders) below the fake root.
  static void touch(const std::string& path, const std::string& content = "") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static void mkdir(const std::string& path) { std::filesystem::create_directories(path); }

  void set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void unset(const std::string& name) { vars_.erase(name); }
  wine::Env env() const { return wine::Env::of(vars_); }

 private:
  TempDir folder_;
  // Initialised after folder_ because members are built in declaration order; with the two
  // swapped, this would read a TempDir not yet made.
  std::string root_ = folder_.path().string();
  std::map<std::string, std::string> vars_;
};

}  // namespace tovrin::testing
