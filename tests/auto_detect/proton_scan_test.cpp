// The companion scan in the Proton prefixes of the Steam libraries, each one
// more Windows machine after the default prefix, and each copy of a companion
// answered with the game whose prefix holds it.
#include <gtest/gtest.h>

#include <optional>

#include "auto_detect/auto_detect.h"
#include "auto_detect/fake_prefix.h"
#include "core/log.h"
#include "support/steam_root.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::FakePrefix;
using testing::SteamRoot;

TEST(ProtonPrefixScan, AnswersEachCopyInTheGamesPrefixesAfterTheDefaultOneWithItsGame) {
  FakePrefix fx;
  const std::string c = wine::canonical_or_self(fx.c());
  // The native Steam root of XDG_DATA_HOME, holding the first library; the
  // second is named in its libraryfolders.vdf.
  SteamRoot steam(fx.root() + "/data");
  auto pfx = [&](const fs::path& library, const std::string& app) {
    return wine::canonical_or_self(steam.add_prefix(library, app).pfx.string()) + "/drive_c";
  };
  const std::string root99 = pfx(steam.root, "99"), root100 = pfx(steam.root, "100");
  const std::string lib50 = pfx(steam.second, "50"), lib2399420 = pfx(steam.second, "2399420");
  // The games of two prefixes, as their libraries' manifests name them.
  steam.add_game(steam.second, "50", "Fifty Laps", "Fifty.exe");
  steam.add_game(steam.root, "100", "Hundred", "Hundred.exe");
  // A compatdata folder moved to another disk and linked back: its programs
  // are answered through the link, whose names tell its app.
  const fs::path moved = fs::path(fx.root()) / "other-disk" / "777";
  fs::create_directories(moved.parent_path());
  steam.add_prefix(fx.root() + "/other-disk-staging", "777");
  fs::rename(fs::path(fx.root()) / "other-disk-staging" / "steamapps" / "compatdata" / "777", moved);
  fs::create_directory_symlink(moved, steam.second / "steamapps" / "compatdata" / "777");
  const std::string linked =
      wine::canonical_or_self(steam.second.string()) + "/steamapps/compatdata/777/pfx/drive_c";
  // Not prefixes: a name that is no app id, and an app without pfx/drive_c.
  fs::create_directories(steam.second / "steamapps" / "compatdata" / "abc" / "pfx" / "drive_c");
  FakePrefix::touch((steam.second / "steamapps" / "compatdata" / "abc" / "pfx" / "drive_c" /
                     "Program Files (x86)" / "FanaLEDsV2" / "FanaLEDsV2.exe")
                        .string());
  FakePrefix::touch((steam.second / "steamapps" / "compatdata" / "12345" / "version").string(), "8.0-104\n");

  // In the default prefix and in a Proton prefix: both, the default one first.
  FakePrefix::touch(c + "/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
  FakePrefix::touch(lib50 + "/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
  // In two libraries: both, the first library's first.
  FakePrefix::touch(lib50 + "/Program Files (x86)/SimHub/SimHubWPF.exe");
  FakePrefix::touch(root100 + "/Program Files (x86)/SimHub/SimHubWPF.exe");
  // Only in a game's prefix, below its own user profile.
  FakePrefix::touch(lib2399420 + "/users/steamuser/AppData/Local/Programs/RaceLab/RaceLab.exe");
  // In one library: both, app 99 before app 100.
  FakePrefix::touch(root100 + "/Program Files/Kapps/Kapps.exe");
  FakePrefix::touch(root99 + "/Program Files/Kapps/Kapps.exe");
  // Through the linked compatdata folder.
  FakePrefix::touch(linked + "/users/steamuser/Documents/irFFB/irFFB.exe");
  // By the program-folder search of a prefix's C:\Program Files.
  FakePrefix::touch(lib50 + "/Program Files/Vendor/Dash/Z1Dashboard.exe");
  // Letter case as it is on disk.
  FakePrefix::touch(lib50 + "/users/steamuser/AppData/Local/programs/teamspeak 3 client/ts3client_win64.exe");

  log::Capture cap;
  auto found = scan_installed_companions(fx.env());
  struct Hit {
    std::string preset, path;
    std::optional<std::string> app, game;
    bool operator==(const Hit&) const = default;
  };
  std::vector<Hit> got;
  for (const auto& x : found) got.push_back({*x.preset_id, x.exe_path, x.prefix_app_id, x.prefix_game});
  const std::string cc = "/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe";
  const std::string sh = "/Program Files (x86)/SimHub/SimHubWPF.exe";
  const std::vector<Hit> want{
      {"crewchief", c + cc, std::nullopt, std::nullopt},
      {"crewchief", lib50 + cc, "50", "Fifty Laps"},
      {"simhub", root100 + sh, "100", "Hundred"},
      {"simhub", lib50 + sh, "50", "Fifty Laps"},
      {"racelab", lib2399420 + "/users/steamuser/AppData/Local/Programs/RaceLab/RaceLab.exe", "2399420",
       std::nullopt},
      {"kapps", root99 + "/Program Files/Kapps/Kapps.exe", "99", std::nullopt},
      {"kapps", root100 + "/Program Files/Kapps/Kapps.exe", "100", "Hundred"},
      {"irffb", linked + "/users/steamuser/Documents/irFFB/irFFB.exe", "777", std::nullopt},
      {"z1_dashboard", lib50 + "/Program Files/Vendor/Dash/Z1Dashboard.exe", "50", "Fifty Laps"},
      {"teamspeak", lib50 + "/users/steamuser/AppData/Local/programs/teamspeak 3 client/ts3client_win64.exe",
       "50", "Fifty Laps"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << i << ": " << got[i].preset << " " << got[i].path << " "
                               << got[i].app.value_or("-") << " " << got[i].game.value_or("-");
  }
  EXPECT_TRUE(
      cap.contains("INFO tovrin_lib::auto_detect: Scanning for 18 companion preset(s) across 1 drive(s)"));
  EXPECT_TRUE(
      cap.contains("INFO tovrin_lib::auto_detect: Searching 5 Proton prefix(es) of the Steam libraries after "
                   "the default prefix"));
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Companion scan complete: found 10 companion(s)"));
}

}  // namespace
}  // namespace tovrin
