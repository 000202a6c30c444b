// Installs whose names differ from the presets only in letter case, as
// Windows installers under Wine and Steam depots create them.
#include <gtest/gtest.h>

#include "auto_detect/auto_detect.h"
#include "auto_detect/fake_prefix.h"
#include "core/log.h"

namespace tovrin {
namespace {

using testing::FakePrefix;

// One install to create; each path starts with its drive's folder letter, and exe_path is what the
// scan must answer, in its on-disk case.
struct Install {
  const char* preset;
  std::vector<std::string> files;  // below the root; C: is "c", D: is "d"
  std::string exe_path;            // as on disk
  std::string exe_name;            // games only
};

// A prefix with drives C: and D:.
struct Layout {
  FakePrefix fx;
  std::string c_, d_;
  // Both drive folders are resolved once, so expected paths match the canonical form the scan
  // reports.
  Layout() {
    c_ = wine::canonical_or_self(fx.c());
    d_ = wine::canonical_or_self(fx.add_drive('d'));
  }
  std::string at(const std::string& rel) const {
    // "c/x" becomes the C: folder followed by "/x", since substr(1) keeps the slash; any other
    // path lies below the fake root.
    if (rel.rfind("c/", 0) == 0) return c_ + rel.substr(1);
    if (rel.rfind("d/", 0) == 0) return d_ + rel.substr(1);
    return fx.root() + "/" + rel;
  }
  void make(const Install& in) const {
    // Any .vdf file gets a library entry for D:\lib, in VDF's escaped backslashes; every other
    // file is empty.
    for (const auto& f : in.files)
      FakePrefix::touch(at(f), f.find(".vdf") != std::string::npos ? "\"path\" \"D:\\\\lib\"\n" : "");
  }
};

// Answers the first result carrying this preset id, or nullptr when none does.
template <typename T>
const T* find(const std::vector<T>& found, const std::string& id) {
  for (const auto& x : found)
    if (x.preset_id == id) return &x;
  return nullptr;
}

// Each test gets its own Layout, and so its own fake prefix and drives.
class CaseScan : public ::testing::Test, protected Layout {};

TEST_F(CaseScan, InstallsDifferingOnlyInCaseAreFoundWithTheirOnDiskPaths) {
  const std::string local = "c/users/player/AppData/Local/Programs/";
  const Install games[] = {
      {"ace",
       {"d/SteamLibrary/steamapps/common/Assetto Corsa EVO/AssettoCorsa2.exe"},
       "d/SteamLibrary/steamapps/common/Assetto Corsa EVO/AssettoCorsa2.exe",
       "AssettoCorsa2.exe"},
      {"rennsport",
       {"d/SteamLibrary/steamapps/common/Rennsport/rennsport.exe"},
       "d/SteamLibrary/steamapps/common/Rennsport/rennsport.exe",
       "Rennsport.exe"},
      // Pattern components: each looked up ignoring case.
      {"iracing",
       {"c/program files (x86)/IRACING/iracingsim64dx11.EXE"},
       "c/program files (x86)/IRACING/iracingsim64dx11.EXE",
       "iRacingSim64DX11.exe"},
      // An old Steam's "SteamApps", its library file naming the library in
      // another case than on disk.
      {"wrc",
       {"c/Program Files (x86)/steam/SteamApps/libraryfolders.vdf", "d/Lib/STEAMAPPS/Common/wrc/Wrc.exe"},
       "d/Lib/STEAMAPPS/Common/wrc/Wrc.exe",
       "WRC.exe"},
      // The program folders searched below each drive.
      {"f1_25", {"d/GAMES/F1 25/f1_25.exe"}, "d/GAMES/F1 25/f1_25.exe", "F1_25.exe"},
  };
  for (const auto& in : games) {
    // A new layout per install, so no other install's files can be found; a count of one then
    // shows nothing else matched.
    Layout fresh;
    fresh.make(in);
    auto found = scan_installed_games(fresh.fx.env());
    const DetectedGame* g = find(found, in.preset);
    ASSERT_NE(g, nullptr) << in.preset;
    EXPECT_EQ(g->exe_path, fresh.at(in.exe_path)) << in.preset;
    // exe_name takes the preset's spelling, not the file's: "Rennsport.exe" for a file named
    // rennsport.exe.
    EXPECT_EQ(g->exe_name, in.exe_name) << in.preset;
    EXPECT_EQ(found.size(), 1u) << in.preset;
  }

  const Install companions[] = {
      {"kapps", {local + "KAPPS/Kapps.exe"}, local + "KAPPS/Kapps.exe", ""},
      {"ioverlay", {local + "iOverlay/ioverlay.exe"}, local + "iOverlay/ioverlay.exe", ""},
      {"discord",
       {"c/users/player/AppData/Local/discord/App-1.0.9/discord.EXE"},
       "c/users/player/AppData/Local/discord/App-1.0.9/discord.EXE",
       ""},
      {"fanatec_panel",
       {"d/program files/Fanatec Tools/fanateccontrolpanel.exe"},
       "d/program files/Fanatec Tools/fanateccontrolpanel.exe",
       ""},
  };
  for (const auto& in : companions) {
    Layout fresh;
    fresh.make(in);
    // Companions are scanned like games, one fresh layout each, and must come back at their
    // on-disk paths.
    auto found = scan_installed_companions(fresh.fx.env());
    const DetectedCompanion* x = find(found, in.preset);
    ASSERT_NE(x, nullptr) << in.preset;
    EXPECT_EQ(x->exe_path, fresh.at(in.exe_path)) << in.preset;
    EXPECT_EQ(found.size(), 1u) << in.preset;
  }
}

// The spelling the preset writes wins; else the first in listing order
// (letters folded, bytes breaking ties: upper case first).
TEST_F(CaseScan, AnInstallPresentInTwoSpellings) {
  const std::string local = c_ + "/users/player/AppData/Local/Programs/";
  FakePrefix::touch(local + "KAPPS/Kapps.exe");
  FakePrefix::touch(local + "kAPPS/Kapps.exe");
  FakePrefix::touch(local + "ioverlay/iOverlay.exe");  // the fourth pattern's spelling
  FakePrefix::touch(local + "IOVERLAY/iOverlay.exe");
  FakePrefix::touch(local + "RaceLab/RACELAB.EXE");
  FakePrefix::touch(local + "RaceLab/RaceLab.exe");
  FakePrefix::touch(local + "RaceLab/racelab.exe");
  auto found = scan_installed_companions(fx.env());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& x : found) got.emplace_back(*x.preset_id, x.exe_path);
  using P = std::pair<std::string, std::string>;
  // KAPPS and kAPPS are equal once folded, so bytes decide and "K" sorts before "k".
  EXPECT_EQ(got, (std::vector<P>{{"racelab", local + "RaceLab/RaceLab.exe"},
                                 {"kapps", local + "KAPPS/Kapps.exe"},
                                 {"ioverlay", local + "IOVERLAY/iOverlay.exe"}}));

  const std::string common = d_ + "/SteamLibrary/steamapps/common/";
  FakePrefix::touch(common + "Assetto Corsa EVO/AssettoCorsa2.exe");
  // By listing order ACS.exe and the EVO folder would come first, so acs.exe and the Evo folder,
  // one level deeper, can only win as the preset's spellings.
  FakePrefix::touch(common + "Assetto Corsa Evo/x/AssettoCorsa2.exe");
  FakePrefix::touch(common + "assettocorsa/ACS.exe");
  FakePrefix::touch(common + "assettocorsa/acs.exe");
  auto games = scan_installed_games(fx.env());
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& g : games) names.emplace_back(*g.preset_id, g.exe_path);
  EXPECT_EQ(names, (std::vector<P>{{"ac", common + "assettocorsa/acs.exe"},
                                   {"ace", common + "Assetto Corsa Evo/x/AssettoCorsa2.exe"}}));
}

TEST_F(CaseScan, FindExeInDirAndPatternsAnswerOnDiskNames) {
  FakePrefix::touch(c_ + "/Games/Some Game/BIN/game.EXE");
  // The search goes down through subfolders, matches the name ignoring case, and answers the
  // on-disk spelling.
  EXPECT_EQ(find_exe_in_dir(c_ + "/Games", "Game.exe"), c_ + "/Games/Some Game/BIN/game.EXE");
  EXPECT_EQ(resolve_path_pattern("c:\\GAMES\\some game\\bin\\GAME.exe", fx.env()),
            c_ + "/Games/Some Game/BIN/game.EXE");
  // Wildcards act per component: "*" matches "Some Game" and "?" the "a" in "game".
  EXPECT_EQ(resolve_path_pattern("C:\\games\\*\\bin\\g?me.exe", fx.env()),
            c_ + "/Games/Some Game/BIN/game.EXE");
  // A name that no file matches, in any case, gives nullopt.
  EXPECT_EQ(resolve_path_pattern("C:\\Games\\Some Game\\BIN\\other.exe", fx.env()), std::nullopt);
}

}  // namespace
}  // namespace tovrin
