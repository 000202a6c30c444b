// launch_game for games of a Steam library: started through Steam, with
// stand-ins for steam, the desktop's opener and Wine that write down how
// they were called.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "platform/linux_process_service.h"
#include "support/steam_root.h"

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

// PATH holds only h.dir/bin, and HOME and the XDG data folders point into the temporary folder, so
// only the recorders written here and desktop files put under share/applications can be found.
class SteamLaunch : public ::testing::Test {
 protected:
  // h is declared first, so h.dir exists before the Steam root and the environment values built
  // from it.
  SteamLaunch()
      : steam(h.dir / "base"),
        path("PATH", (h.dir / "bin").c_str()),
        home("HOME", (h.dir / "home").c_str()),
        data_home("XDG_DATA_HOME", (h.dir / "share").c_str()),
        data_dirs("XDG_DATA_DIRS", (h.dir / "no-share").c_str()) {
    h.app.processes = &service;
    fs::create_directories(h.dir / "bin");
    fs::create_directories(h.dir / "share" / "applications");
    recorder("wine");
  }

  // A stand-in on PATH that writes "<name> <arguments>" to <name>.called.
  void recorder(const std::string& name) {
    // The line goes to a .tmp file and is then moved into place, so called() never reads a
    // half-written file.
    const std::string out = (h.dir / (name + ".called")).string();
    write_script(h.dir / "bin" / name,
                 "echo \"" + name + " $*\" > '" + out + ".tmp'; /bin/mv '" + out + ".tmp' '" + out + "'");
  }
  // Waits for the call file, returns its text and removes it, so the next case must produce a
  // fresh call.
  std::string called(const std::string& name) {
    const fs::path out = h.dir / (name + ".called");
    EXPECT_TRUE(eventually([&] { return fs::exists(out); })) << name;
    std::string text = read_file(out);
    fs::remove(out);
    return text;
  }
  int64_t add_game(const fs::path& exe) {
    h.ok("add_game", fmt::format(R"({{"game":{{"name":"G","exe_name":"{}","exe_path":"{}"}}}})",
                                 exe.filename().string(), exe.string()));
    // Game ids are assumed to count from 1 in the order games are added here.
    return ++games;
  }
  Answer launch(int64_t id) { return h.call("launch_game", fmt::format(R"({{"id":{}}})", id)); }

  CommandHarness h;
  LinuxProcessService service;
  SteamRoot steam;
  EnvScope path, home, data_home, data_dirs;
  int64_t games = 0;
};

TEST_F(SteamLaunch, ASteamGameStartsThroughSteamAndEveryOtherAsBefore) {
  recorder("steam");
  const fs::path sim = steam.add_game(steam.root, "2399420", "Sim Racer", "SimRacer.exe");
  const fs::path rally = steam.add_game(steam.second, "310560", "DiRT Rally", "bin/drt.exe");
  fs::create_directory_symlink(rally.parent_path(), h.dir / "rally-link");
  const fs::path unlisted = write_windows_program(steam.root / "steamapps" / "common" / "Unlisted" / "U.exe");
  const fs::path other = write_windows_program(h.dir / "Games" / "Other" / "Other.exe");
  // A Windows Steam inside a Wine prefix is not the native Steam's.
  const fs::path in_wine = write_windows_program(h.dir / "pfx" / "drive_c" / "Program Files (x86)" / "Steam" /
                                                 "steamapps" / "common" / "Old" / "Old.exe");
  // Three levels up from Old.exe is the prefix Steam's steamapps folder, where the manifest for
  // app 44 is written.
  std::ofstream(in_wine.parent_path().parent_path().parent_path() / "appmanifest_44.acf")
      << "\"AppState\" { \"appid\" \"44\" \"installdir\" \"Old\" }";

  struct Case {
    fs::path exe;
    std::string tool;
    std::string call;
  };
  const Case cases[] = {
      {sim, "steam", "steam steam://rungameid/2399420\n"},
      {h.dir / "rally-link" / "drt.exe", "steam", "steam steam://rungameid/310560\n"},
      {unlisted, "wine", "wine " + unlisted.string() + "\n"},
      {other, "wine", "wine " + other.string() + "\n"},
      {in_wine, "wine", "wine " + in_wine.string() + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launch(add_game(c.exe)).text, "true") << c.exe;
    EXPECT_EQ(called(c.tool), c.call) << c.exe;
  }
}

// Here steam is not on PATH: with no desktop handler the launch fails and xdg-open is never
// called; once a steam.desktop claims x-scheme-handler/steam, the Steam link goes to xdg-open and
// wine is not called.
TEST_F(SteamLaunch, WithoutSteamTheDesktopsHandlerForSteamLinksElseAClearErrorAndNothingStarts) {
  const fs::path sim = steam.add_game(steam.second, "2399420", "Sim Racer", "SimRacer.exe");
  const int64_t id = add_game(sim);
  recorder("xdg-open");

  Answer none = launch(id);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(
      none.text,
      "Failed to launch game: Steam app 2399420 starts through Steam, but Steam was not found: no steam on "
      "PATH and no handler for steam: links");
  EXPECT_FALSE(fs::exists(h.dir / "xdg-open.called"));

  std::ofstream(h.dir / "share" / "applications" / "steam.desktop")
      << "[Desktop Entry]\nName=Steam\nExec=/usr/bin/steam %U\nType=Application\n"
         "MimeType=x-scheme-handler/steam;x-scheme-handler/steamlink;\n";
  EXPECT_EQ(launch(id).text, "true");
  EXPECT_EQ(called("xdg-open"), "xdg-open steam://rungameid/2399420\n");
  EXPECT_FALSE(fs::exists(h.dir / "wine.called"));
}

}  // namespace
}  // namespace tovrin::testing
