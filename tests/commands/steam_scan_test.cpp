// The setup wizard's two scans as the page calls them, over a stand-in Steam
// installation: which libraries Steam's library list names (the same ones the
// Proton look-up reads), a game whose program lies deep in its install folder,
// and companions in the default prefix and in two games' Proton prefixes, each
// answered with the game whose prefix holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "auto_detect/fake_prefix.h"
#include "core/json.h"
#include "core/log.h"
#include "harness.h"
#include "platform/steam.h"
#include "support/steam_root.h"

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

class SteamScan : public ::testing::Test {
 protected:
  SteamScan()
      : steam(fx.root() + "/data"),
        prefix("WINEPREFIX", (fx.root() + "/prefix").c_str()),
        home("HOME", (fx.root() + "/home").c_str()),
        data_home("XDG_DATA_HOME", (fx.root() + "/data").c_str()),
        data_dirs("XDG_DATA_DIRS", (fx.root() + "/xdg-empty").c_str()),
        user("USER", "player") {}

  json scan(const char* command) { return json::parse(h.ok(command)); }

  // The Steam root's list of libraries, as one form of Steam's writes it.
  void write_library_list(const std::string& text) {
    std::ofstream(steam.root / "steamapps" / "libraryfolders.vdf", std::ios::trunc) << text;
  }

  FakePrefix fx;  // the default prefix (~/.wine), home and data folder
  SteamRoot steam;
  EnvScope prefix, home, data_home, data_dirs, user;
  CommandHarness h;
};

// A library folder as a KeyValues text writes it.
std::string escaped(const std::string& path) {
  std::string out;
  for (char ch : path) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

TEST_F(SteamScan, EveryFormOfTheLibraryListGivesTheScanAndTheProtonLookUpTheSameLibraries) {
  const std::string root = steam.root.string();
  steam.add_game(steam.root, "1066890", "Automobilista 2", "AMS2AVX.exe");
  struct Form {
    const char* what;
    std::string folder;  // the second library's name below the data folder
    std::string text;    // {root} and {lib} stand for the folders, escaped
    std::vector<std::string> listed;
  } forms[] = {
      {"entries with a path each",
       "Spiele ö",
       R"("libraryfolders"
{
  "0"
  {
    "path"    "{root}"
    "label"   ""
    "apps"
    {
      "1066890"   "4200"
    }
  }
  "1"
  {
    "path"    "{lib}"
  }
})",
       {"{root}", "{lib}"}},
      {"a quote and a backslash in a path",
       "Spiele \"2\" ö\\neu",
       R"("libraryfolders"
{
  "0" { "path" "{root}" }
  "1" { "path" "{lib}" }
})",
       {"{root}", "{lib}"}},
      {"keys in upper case, lines ending in CR LF",
       "Spiele ö",
       "\"LibraryFolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"Path\"\t\t\"{root}\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n"
       "\t\t\"PATH\"\t\t\"{lib}\"\r\n\t}\r\n}\r\n",
       {"{root}", "{lib}"}},
      {"a value on the next line",
       "Spiele ö",
       R"("libraryfolders"
{
  "0"
  {
    "path"
    "{root}"
  }
  "1"
  {
    "path"
    "{lib}"
  }
})",
       {"{root}", "{lib}"}},
      {"the old bare list",
       "Spiele ö",
       R"("LibraryFolders"
{
  "TimeNextStatsReport"   "1700000000"
  "ContentStatsID"        "-4711"
  "1"                     "{lib}"
})",
       {"{lib}"}},
      {"a path outside any entry",
       "Spiele ö",
       R"("path"    "{lib}"
"libraryfolders"
{
})",
       {"{lib}"}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    const fs::path lib = fs::path(fx.root()) / "data" / form.folder;
    const fs::path rf2 = steam.add_game(lib, "365960", "rFactor 2", "Bin64/rFactor2.exe");
    auto fill = [&](std::string text) {
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"{root}", escaped(root)}, {"{lib}", escaped(lib.string())}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
          text.replace(at, from.size(), to);
      }
      return text;
    };
    write_library_list(fill(form.text));

    // The Proton look-up and launching read the list as written.
    std::vector<std::string> listed;
    for (const auto& f : form.listed) listed.push_back(f == "{root}" ? root : lib.string());
    EXPECT_EQ(steam::library_folders(root), listed);

    // The scan searches the root and that library: a game in each is found.
    log::Capture cap;
    std::vector<std::pair<std::string, std::string>> games;
    for (const auto& g : scan("scan_installed_games")) games.emplace_back(g["preset_id"], g["exe_path"]);
    EXPECT_EQ(games,
              (std::vector<std::pair<std::string, std::string>>{
                  {"rf2", rf2.string()}, {"ams2", root + "/steamapps/common/Automobilista 2/AMS2AVX.exe"}}));
    EXPECT_TRUE(
        cap.contains("INFO tovrin_lib::auto_detect: Scanning 1 drive(s) and 2 Steam library path(s) for 16 "
                     "game preset(s)"));
    fs::remove_all(lib);
  }
}

TEST_F(SteamScan, ASteamGameIsFoundWhereItsEngineKeepsItsProgramWhenItsManifestNamesItsFolder) {
  const std::string acc = "Assetto Corsa Competizione/AC2/Binaries/Win64/AC2-Win64-Shipping.exe";
  struct Case {
    const char* what;
    std::string program;  // below steamapps/common of the second library
    bool manifest;
    bool found;
  } cases[] = {
      {"ACC as Steam installs it", acc, true, true},
      {"a 32-bit build", "Assetto Corsa Competizione/AC2/Binaries/Win32/AC2-Win64-Shipping.exe", true, true},
      {"letters in another case", "assetto corsa competizione/ac2/binaries/WIN64/ac2-win64-shipping.exe",
       true, true},
      {"no manifest names the folder", acc, false, false},
      {"another folder at that depth", "Assetto Corsa Competizione/AC2/Content/Win64/AC2-Win64-Shipping.exe",
       true, false},
      {"a level deeper", "Assetto Corsa Competizione/AC2/Binaries/Win64/x/AC2-Win64-Shipping.exe", true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path program = write_windows_program(steam.second / "steamapps" / "common" / c.program);
    const fs::path manifest = steam.second / "steamapps" / "appmanifest_805550.acf";
    if (c.manifest) {
      std::ofstream(manifest) << "\"AppState\"\n{\n\t\"appid\"\t\t\"805550\"\n\t\"name\"\t\t\"Assetto Corsa "
                                 "Competizione\"\n\t\"installdir\"\t\t\"Assetto Corsa Competizione\"\n}\n";
    }
    const json games = scan("scan_installed_games");
    if (c.found) {
      ASSERT_EQ(games.size(), 1u);
      EXPECT_EQ(games[0]["preset_id"], "acc");
      EXPECT_EQ(games[0]["exe_path"], program.string());
      EXPECT_EQ(games[0]["exe_name"], "AC2-Win64-Shipping.exe");
      EXPECT_EQ(games[0]["steam_app_id"], "805550");
    } else {
      EXPECT_EQ(games, json::array());
    }
    fs::remove_all(steam.second / "steamapps" / "common");
    fs::remove(manifest);
  }
}

TEST_F(SteamScan, ACompanionIsAnsweredOncePerPrefixWithTheGameWhosePrefixHoldsIt) {
  const std::string cc = "drive_c/Program Files (x86)/Britton IT Ltd/CrewChiefV4/CrewChiefV4.exe";
  // AMS2 in the Steam root's library, ACC in the second one, each with its
  // prefix, and Crew Chief in both prefixes and in the default one.
  const fs::path ams2 = steam.add_game(steam.root, "1066890", "Automobilista 2", "AMS2AVX.exe");
  const fs::path acc = steam.add_game(steam.second, "805550", "Assetto Corsa Competizione",
                                      "AC2/Binaries/Win64/AC2-Win64-Shipping.exe");
  const fs::path ams2_pfx = steam.add_prefix(steam.root, "1066890").pfx;
  const fs::path acc_pfx = steam.add_prefix(steam.second, "805550").pfx;
  FakePrefix::touch(fx.root() + "/prefix/" + cc);
  write_windows_program(ams2_pfx / cc);
  write_windows_program(acc_pfx / cc);
  // A prefix whose game's manifest is gone is still its app's.
  const fs::path left_pfx = steam.add_prefix(steam.second, "244210").pfx;
  write_windows_program(left_pfx / "drive_c/Program Files/SimHub/SimHubWPF.exe");

  using Row = std::tuple<std::string, json, json>;
  std::vector<Row> games;
  for (const auto& g : scan("scan_installed_games"))
    games.emplace_back(g["exe_path"], g["preset_id"], g["steam_app_id"]);
  EXPECT_EQ(games, (std::vector<Row>{{acc.string(), "acc", "805550"}, {ams2.string(), "ams2", "1066890"}}));

  std::vector<std::tuple<std::string, json, json, json>> companions;
  for (const auto& c : scan("scan_installed_companions"))
    companions.emplace_back(c["exe_path"], c["preset_id"], c["prefix_app_id"], c["prefix_game"]);
  EXPECT_EQ(
      companions,
      (std::vector<std::tuple<std::string, json, json, json>>{
          {wine::canonical_or_self(fx.root() + "/prefix") + "/" + cc, "crewchief", nullptr, nullptr},
          {(ams2_pfx / cc).string(), "crewchief", "1066890", "Automobilista 2"},
          {(acc_pfx / cc).string(), "crewchief", "805550", "Assetto Corsa Competizione"},
          {(left_pfx / "drive_c/Program Files/SimHub/SimHubWPF.exe").string(), "simhub", "244210", nullptr},
      }));
}

}  // namespace
}  // namespace tovrin::testing
