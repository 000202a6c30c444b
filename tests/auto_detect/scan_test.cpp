/*
 * Runs the full game and companion scans over a FakePrefix with drives C to F and checks which
 * executable each preset resolves to, the order of the results, the counts in the log lines and
 * the JSON form of the results. The game scan combines drives, Steam library paths gathered from
 * libraryfolders.vdf files, and pattern rules. Most tests probe how library paths are found,
 * deduplicated or rejected, using the logged library count as the measure. The companion tests
 * check the pattern search, the program-folder search and companion-specific fields. Expected
 * paths are built from canonical_or_self roots to match what the scan reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auto_detect/auto_detect.h"
#include "auto_detect/fake_prefix.h"
#include "core/log.h"
#include "model/json_writer.h"

namespace tovrin {
namespace {

using testing::FakePrefix;

// Every test gets drives C, D, E and F. The members hold their canonical roots so expected paths
// compare equal to scan output.
class GameScan : public ::testing::Test {
 protected:
  FakePrefix fx;
  std::string c_, d_, e_, f_;
  void SetUp() override {
    c_ = wine::canonical_or_self(fx.c());
    d_ = wine::canonical_or_self(fx.add_drive('d'));
    e_ = wine::canonical_or_self(fx.add_drive('e'));
    f_ = wine::canonical_or_self(fx.add_drive('f'));
  }
  // Reduces results to preset id and path pairs for one comparison. '?' stands for a result with
  // no preset id.
  std::vector<std::pair<std::string, std::string>> ids_and_paths(const std::vector<DetectedGame>& games) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& g : games) out.emplace_back(g.preset_id.value_or("?"), g.exe_path);
    return out;
  }
};

// Each preset stops at the first rule that finds a file, and presets without a hit are absent. The
// expected list fixes both the file chosen and the order of the results.
TEST_F(GameScan, FindsEachPresetByTheFirstRuleThatHits) {
  // iracing: first pattern.
  FakePrefix::touch(c_ + "/Program Files (x86)/iRacing/iRacingSim64DX11.exe");
  // ac: Steam folder of D:\SteamLibrary; the first name wins even when deeper.
  FakePrefix::touch(d_ + "/SteamLibrary/steamapps/common/assettocorsa/acs.exe");
  // Trace: acs.exe lies at the top of the folder, yet AssettoCorsa.exe two levels down is
  // returned.
  FakePrefix::touch(d_ + "/SteamLibrary/steamapps/common/assettocorsa/x/y/AssettoCorsa.exe");
  // ams2: a library named in the library file of a Steam root.
  FakePrefix::touch(
      c_ + "/Program Files (x86)/Steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"E:\\\\Lib\"\r\n"
      "\t\t\"label\"\t\t\"\"\r\n\t\t\"path\"\r\n\t\t\"path\"\t\t\"E:\\\\Missing\"\r\n\t}\r\n}\r\n");
  // Of the entries in the list above, only E:\Lib counts. The empty label, the 'path' key with no
  // value and the path to a folder that does not exist add nothing.
  FakePrefix::touch(e_ + "/Lib/steamapps/common/Automobilista 2/AMS2.exe");
  // lmu: only in a library named by a library (not read in turn).
  FakePrefix::touch(e_ + "/Lib/steamapps/libraryfolders.vdf", "\"path\" \"F:\\\\Other\"\n");
  // F:\Other is named only in E:\Lib's own list, which is not read, so the lmu preset gets no
  // result.
  FakePrefix::touch(f_ + "/Other/steamapps/common/Le Mans Ultimate/LMU.exe");
  // rf2: three levels below X:\Games; wrc four levels (not found).
  FakePrefix::touch(d_ + "/Games/a/b/c/rFactor2.exe");
  FakePrefix::touch(d_ + "/Games/w/x/y/z/WRC.exe");
  // f1_25: the earlier sub-folder wins over the earlier name.
  FakePrefix::touch(f_ + "/Program Files/b/F1_25.exe");
  // F1Manager25.exe in 'a' is returned over F1_25.exe in 'b'.
  FakePrefix::touch(f_ + "/Program Files/a/F1Manager25.exe");

  log::Capture cap;
  auto games = scan_installed_games(fx.env());
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(ids_and_paths(games),
            (std::vector<P>{{"iracing", c_ + "/Program Files (x86)/iRacing/iRacingSim64DX11.exe"},
                            {"ac", d_ + "/SteamLibrary/steamapps/common/assettocorsa/x/y/AssettoCorsa.exe"},
                            {"rf2", d_ + "/Games/a/b/c/rFactor2.exe"},
                            {"ams2", e_ + "/Lib/steamapps/common/Automobilista 2/AMS2.exe"},
                            {"f1_25", f_ + "/Program Files/a/F1Manager25.exe"}}));
  ASSERT_FALSE(games.empty());
  // The first result also carries the preset's display name, file name and colour.
  const auto& ir = games[0];
  EXPECT_EQ(ir.name, "iRacing");
  EXPECT_EQ(ir.exe_name, "iRacingSim64DX11.exe");
  EXPECT_EQ(ir.color, "#e63946");
  // exe_name is the name of the file actually found, not a fixed name from the preset.
  EXPECT_EQ(games[4].exe_name, "F1Manager25.exe");
  // Steam list: C:\...\Steam, D:\SteamLibrary, E:\Lib.
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 3 Steam library path(s) for 16 game preset(s)"));
  // Each hit is logged with its full path.
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Found iRacing at " + ir.exe_path));
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Auto-detect scan complete: found 5 game(s)"));
  // Every game gets an icon file in the data folder (here the placeholder).
  for (const auto& g : games) {
    // An rfind at position 0 checks that the icon path starts with the data folder.
    EXPECT_EQ(g.icon.rfind(fx.root() + "/data/tovrin/icons/", 0), 0u) << g.icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(g.icon));
  }
  // json_text writes the fields in this fixed order, with steam_app_id as null when it is absent.
  EXPECT_EQ(
      json_text(ir),
      "{\"preset_id\":\"iracing\",\"name\":\"iRacing\",\"exe_name\":\"iRacingSim64DX11.exe\",\"exe_path\":" +
          quote_json(ir.exe_path) + ",\"icon\":" + quote_json(ir.icon) +
          ",\"color\":\"#e63946\",\"steam_app_id\":null}");
}

// D:\Lib listed in two files counts once. D:\lib is a separate folder beside it on disk, so it
// counts again.
TEST_F(GameScan, LibraryListedTwiceCountsOnceButOtherCaseTwice) {
  std::string vdf = "\"path\" \"D:\\\\Lib\"\n\"path\" \"D:\\\\lib\"\n";
  FakePrefix::touch(c_ + "/Steam/steamapps/libraryfolders.vdf", vdf);
  FakePrefix::touch(d_ + "/Steam/steamapps/libraryfolders.vdf", vdf);
  FakePrefix::mkdir(d_ + "/Lib");
  FakePrefix::mkdir(d_ + "/lib");
  log::Capture cap;
  scan_installed_games(fx.env());
  // Four paths: the Steam folders on C and D whose lists were read, plus D:\Lib and D:\lib.
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 4 Steam library path(s) for 16 game preset(s)"));
}

// A native Steam root reached both by its folder and by the .steam/steam link, and named again in
// its own list, counts as one library. Results use its canonical path.
TEST_F(GameScan, NativeSteamRootsAreCanonicalAndListedOnce) {
  std::string steam = fx.root() + "/home/.local/share/Steam";
  FakePrefix::mkdir(steam + "/steamapps/common/WRC");
  FakePrefix::mkdir(fx.root() + "/home/.steam");
  std::filesystem::create_symlink(steam, fx.root() + "/home/.steam/steam");
  // Without XDG_DATA_HOME, the scan must reach this root through the home-folder locations built
  // here, which both lead to one folder.
  fx.unset("XDG_DATA_HOME");
  // Steam's own list names the root itself again.
  FakePrefix::touch(steam + "/steamapps/libraryfolders.vdf", "\"path\"\t\t\"" + steam + "\"\n");
  FakePrefix::touch(steam + "/steamapps/common/WRC/WRC.exe");
  log::Capture cap;
  auto games = scan_installed_games(fx.env());
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 1 Steam library path(s) for 16 game preset(s)"));
  // Only the WRC preset has a file, and it is reported once despite the three ways to the root.
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].exe_path, wine::canonical_or_self(steam) + "/steamapps/common/WRC/WRC.exe");
}

// A FIFO in place of a library file must not block the scan.
TEST_F(GameScan, BadLibraryFilesAreSkipped) {
  FakePrefix::mkdir(d_ + "/Lib/steamapps/common/WRC");
  FakePrefix::touch(d_ + "/Lib/steamapps/common/WRC/WRC.exe");
  // Not UTF-8, malformed, a folder and a FIFO in place of the file.
  FakePrefix::touch(c_ + "/Program Files (x86)/Steam/steamapps/libraryfolders.vdf",
                    "\"path\" \"D:\\\\Lib\"\n\xff");
  FakePrefix::touch(c_ + "/Program Files/Steam/steamapps/libraryfolders.vdf", "\"path\n\"path\" \"\n{{{");
  FakePrefix::mkdir(c_ + "/Steam/steamapps/libraryfolders.vdf");
  FakePrefix::mkdir(d_ + "/Steam/steamapps");
  // A named pipe at the vdf path would make a plain open for reading wait for a writer, so the
  // scan returning at all is part of the check.
  ASSERT_EQ(::mkfifo((d_ + "/Steam/steamapps/libraryfolders.vdf").c_str(), 0600), 0);
  log::Capture cap;
  auto games = scan_installed_games(fx.env());
  EXPECT_TRUE(games.empty());
  // The four logged paths are the Steam folders themselves; none of their lists adds a library.
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 4 Steam library path(s) for 16 game preset(s)"));
}

// Files in a prefix are written by whatever runs there.
TEST_F(GameScan, LibraryPathsHoldingNulOrRelativeNameNothing) {
  // Each entry below would reach this WRC.exe if read loosely: text cut short by a NUL, a NUL
  // after a valid path, or a relative or drive-relative form resolved against the current folder.
  // Every one must be rejected, leaving only the Steam folder as a library path.
  FakePrefix::mkdir(c_ + "/cwd/Lib/steamapps/common/WRC");
  FakePrefix::touch(c_ + "/cwd/Lib/steamapps/common/WRC/WRC.exe");
  const std::string vdf = c_ + "/Steam/steamapps/libraryfolders.vdf";
  struct Case {
    std::string value;  // as the file holds it
  } cases[] = {{std::string("C:\\\\\0", 5)},
               {std::string("C:\\\\cwd\\\\Lib\0junk", 17)},
               {c_ + "/cwd/Lib" + std::string(1, '\0')},
               {"Lib"},
               {"./Lib"},
               {"C:cwd\\\\Lib"}};
  // The current folder is set to C:\cwd around each scan so that relative entries would land on
  // the Lib folder there. It is restored before the checks run.
  auto old = std::filesystem::current_path();
  for (const auto& c : cases) {
    FakePrefix::touch(vdf, "\"libraryfolders\"\n{\n\t\"path\"\t\t\"" + c.value + "\"\n}\n");
    std::filesystem::current_path(c_ + "/cwd");
    log::Capture cap;
    auto games = scan_installed_games(fx.env());
    std::filesystem::current_path(old);
    EXPECT_TRUE(games.empty()) << c.value << " found "
                               << (games.empty() ? std::string() : games.front().exe_path);
    EXPECT_TRUE(
        cap.contains("INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 1 Steam library path(s) for 16 "
                     "game preset(s)"))
        << c.value;
  }
}

// Trace: 2 drive cases × 4 name cases × 4 lead separators × 5 tails give 160 spellings. Each is
// repeated 50 times, 8000 entries in all. All of them reduce to D:\Lib, so with the C:\Steam root
// two paths are logged.
TEST_F(GameScan, SpellingsOfOneLibraryCountOnce) {
  FakePrefix::touch(d_ + "/Lib/steamapps/common/WRC/WRC.exe");
  std::string vdf = "\"libraryfolders\"\n{\n";
  const char* lead[] = {"\\\\", "/", "\\\\\\\\", "//"};
  const char* tail[] = {"", "\\\\", "/", "\\\\.", "/./"};
  for (const char* drive : {"D:", "d:"})
    for (const char* name : {"Lib", "lib", "LIB", "lIb"})
      for (const char* l : lead)
        for (const char* t : tail)
          for (int repeat = 0; repeat < 50; ++repeat)
            vdf += std::string("\t\"path\"\t\t\"") + drive + l + name + t + "\"\n";
  vdf += "}\n";
  FakePrefix::touch(c_ + "/Steam/steamapps/libraryfolders.vdf", vdf);
  log::Capture cap;
  auto games = scan_installed_games(fx.env());
  ASSERT_EQ(games.size(), 1u);
  // The answer uses the on-disk spelling Lib, not any spelling from the list.
  EXPECT_EQ(games[0].exe_path, d_ + "/Lib/steamapps/common/WRC/WRC.exe");
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 4 drive(s) and 2 Steam library path(s) for 16 game preset(s)"));
}

// With no prefix there are no drives and no libraries, yet pattern rules still run, here through a
// USERPROFILE value that is a native path.
TEST_F(GameScan, NoDrivesLeavesOnlyThePatterns) {
  fx.set("WINEPREFIX", fx.root() + "/none");
  fx.set("USERPROFILE", fx.root() + "/profile");
  FakePrefix::touch(fx.root() + "/profile/iRacing/iRacingSim64DX11.exe");
  log::Capture cap;
  auto games = scan_installed_games(fx.env());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].exe_path, fx.root() + "/profile/iRacing/iRacingSim64DX11.exe");
  EXPECT_TRUE(cap.contains(
      "INFO tovrin_lib::auto_detect: Scanning 0 drive(s) and 0 Steam library path(s) for 16 game preset(s)"));
}

// A file where the data folder should be stops the icon file from being written, so the icon field
// holds a fixed emoji text instead of a path.
TEST_F(GameScan, EmojiStandsInWhenNoIconFileCanBeWritten) {
  FakePrefix::touch(c_ + "/RBR/RichardBurnsRally_SSE.exe");
  FakePrefix::touch(fx.root() + "/data/tovrin", "a file where the folder should be");
  auto games = scan_installed_games(fx.env());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].preset_id, "rbr");
  EXPECT_EQ(games[0].icon, "\xF0\x9F\x8C\x84");
}

// Companion presets are tried by their patterns and then by a search of each drive's program
// folders. Games is not such a folder, and a file four levels below Program Files is too deep to
// be found.
TEST(CompanionScanTest, PatternsThenProgramFolders) {
  FakePrefix fx;
  std::string c = wine::canonical_or_self(fx.c());
  std::string d = wine::canonical_or_self(fx.add_drive('d'));
  FakePrefix::touch(c + "/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
  FakePrefix::touch(c + "/users/player/AppData/Local/Programs/RaceLab/RaceLab.exe");
  FakePrefix::touch(d + "/Program Files (x86)/Simagic/Any/SimPro Manager 3.exe");
  FakePrefix::touch(d + "/Program Files/Some App/Update.exe");      // taken for Discord
  FakePrefix::touch(d + "/Games/VRS/VRS.exe");                      // not a program folder
  FakePrefix::touch(d + "/Program Files/a/b/c/d/Z1Dashboard.exe");  // too deep
  log::Capture cap;
  auto found = scan_installed_companions(fx.env());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& x : found) got.emplace_back(*x.preset_id, x.exe_path);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(got, (std::vector<P>{
                     {"crewchief", c + "/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe"},
                     {"simpro_manager", d + "/Program Files (x86)/Simagic/Any/SimPro Manager 3.exe"},
                     {"racelab", c + "/users/player/AppData/Local/Programs/RaceLab/RaceLab.exe"},
                     {"discord", d + "/Program Files/Some App/Update.exe"}}));
  // Delay and auto-close come from the preset: 0 and true for the first result, 2 for the third.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].recommended_delay, 0);
  EXPECT_TRUE(found[0].recommended_auto_close);
  EXPECT_EQ(found[2].recommended_delay, 2);
  // The companion scan logs the preset count and the drive count, here C and D.
  EXPECT_TRUE(
      cap.contains("INFO tovrin_lib::auto_detect: Scanning for 18 companion preset(s) across 2 drive(s)"));
  EXPECT_TRUE(
      cap.contains("INFO tovrin_lib::auto_detect: Found companion Crew Chief at " + found[0].exe_path));
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Companion scan complete: found 4 companion(s)"));
  // Companion JSON has a fixed field order, with prefix_app_id and prefix_game as null when the
  // hit has neither.
  EXPECT_EQ(json_text(found[0]), "{\"preset_id\":\"crewchief\",\"name\":\"Crew Chief\",\"exe_path\":" +
                                     quote_json(found[0].exe_path) +
                                     ",\"icon\":" + quote_json(found[0].icon) +
                                     ",\"recommended_delay\":0,\"recommended_auto_close\":true,\"prefix_app_"
                                     "id\":null,\"prefix_game\":null}");
}

// The only copy sits two folders below D:\Program Files, and the program-folder search still
// reaches it.
TEST(CompanionScanTest, ProgramFolderSearchReachesTwoLevelsBelowTheRoot) {
  FakePrefix fx;
  std::string d = wine::canonical_or_self(fx.add_drive('d'));
  FakePrefix::touch(d + "/Program Files/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
  auto found = scan_installed_companions(fx.env());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].exe_path, d + "/Program Files/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe");
}

// Optional fields are written as null when absent and as quoted strings when set. Backslashes in
// paths are escaped, and a negative delay is written as given.
TEST(DetectedJson, AbsentValuesAreNull) {
  DetectedGame g{std::nullopt, "n", "e", "p\\q", "i", "#000000", std::nullopt};
  EXPECT_EQ(json_text(g),
            "{\"preset_id\":null,\"name\":\"n\",\"exe_name\":\"e\",\"exe_path\":\"p\\\\q\",\"icon\":\"i\","
            "\"color\":\"#000000\",\"steam_app_id\":null}");
  g.steam_app_id = "805550";
  // Only the tail from steam_app_id on is compared, showing that the id is written as a quoted
  // string.
  EXPECT_EQ(json_text(g).substr(json_text(g).find("\"steam_app_id\"")), "\"steam_app_id\":\"805550\"}");
  DetectedCompanion c{std::nullopt, "n", "p", "i", -3, false, std::nullopt, std::nullopt};
  EXPECT_EQ(json_text(std::vector<DetectedCompanion>{c}),
            "[{\"preset_id\":null,\"name\":\"n\",\"exe_path\":\"p\",\"icon\":\"i\",\"recommended_delay\":-3,"
            "\"recommended_auto_close\":false,\"prefix_app_id\":null,\"prefix_game\":null}]");
}

}  // namespace
}  // namespace tovrin
