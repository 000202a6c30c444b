// Windows programs inside a game's Proton prefix: which Proton build owns the
// prefix, and how a program is started with that build's own Wine, over a
// stand-in Steam installation and real processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux_process_service.h"
#include "platform/steam.h"
#include "support/processes.h"
#include "support/steam_root.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

steam::ProtonPrefix prefix_of(const fs::path& pfx) {
  auto prefix = steam::proton_prefix_of((pfx / "drive_c" / "x.exe").string());
  EXPECT_TRUE(prefix) << pfx;
  return prefix.value_or(steam::ProtonPrefix{});
}

void write_compat_tool(const fs::path& folder, const std::string& name, const std::string& install_path) {
  fs::create_directories(folder);
  std::ofstream(folder / "compatibilitytool.vdf")
      << "\"compatibilitytools\"\n{\n  \"compat_tools\"\n  {\n    \"" << name
      << "\" // internal name\n    {\n"
      << "      \"install_path\" \"" << install_path << "\"\n      \"display_name\" \"" << name << "\"\n"
      << "      \"from_oslist\"  \"windows\"\n      \"to_oslist\"    \"linux\"\n    }\n  }\n}\n";
}

TEST(ProtonBuild, IsTheOneConfigInfoNamesElseTheToolSteamMapsTheAppTo) {
  TempDir dir;
  SteamRoot steam(dir / "base");
  const fs::path record = dir / "record";
  const fs::path p8 = steam.add_build(steam.second, "Proton 8.0", record);
  const fs::path experimental = steam.add_build(steam.root, "Proton - Experimental", record);
  const fs::path old = steam.add_build(steam.root, "Proton 5.0", record, "dist");
  const fs::path p9 = steam.add_build(steam.second, "Proton 9.0 (Beta)", record);
  std::ofstream(steam.second / "steamapps" / "appmanifest_2805730.acf")
      << "\"AppState\"\n{\n\t\"appid\"\t\"2805730\"\n\t\"name\"\t\"Proton 9.0\"\n\t\"installdir\"\t\"Proton "
         "9.0 (Beta)\"\n}\n";
  const fs::path custom = dir / "base" / "Steam" / "compatibilitytools.d" / "GE-Proton9-1";
  write_compat_tool(custom, "GE-Proton9-1", ".");
  fs::create_directories(custom.parent_path() / "A-folder-without-a-tool-file");
  fs::create_directories(custom / "files" / "bin");
  write_script(custom / "files" / "bin" / "wine", "exit 0");
  const fs::path removed = dir / "removed-build";

  steam.map_tools({{"0", "proton_experimental"},
                   {"102", "proton_8"},
                   {"104", "GE-Proton9-1"},
                   {"105", "proton_9"},
                   {"106", "proton_experimental"}});
  // Steam's root is found where Linux puts it.
  fs::create_directories(dir / "home" / ".steam");
  fs::create_directory_symlink(steam.root, dir / "home" / ".steam" / "steam");
  const wine::Env env = wine::Env::of({{"HOME", (dir / "home").string()}});

  struct Case {
    fs::path pfx;
    fs::path build;
    std::string dist;
    std::string found_by;
  };
  const Case cases[] = {
      {steam.add_prefix(steam.root, "100", p8).pfx, p8, "files", "config_info"},
      {steam.add_prefix(steam.root, "101", old, "dist").pfx, old, "dist", "config_info"},
      {steam.add_prefix(steam.second, "102").pfx, p8, "files", "proton_8 as steamapps/common/Proton 8.0"},
      {steam.add_prefix(steam.second, "103").pfx, experimental, "files",
       "proton_experimental as steamapps/common/Proton - Experimental"},
      {steam.add_prefix(steam.second, "104").pfx, custom, "files",
       (custom / "compatibilitytool.vdf").string()},
      {steam.add_prefix(steam.second, "105").pfx, p9, "files", "proton_9 as appmanifest_2805730.acf"},
      {steam.add_prefix(steam.second, "106", removed).pfx, experimental, "files",
       "proton_experimental as steamapps/common/Proton - Experimental"},
  };
  for (const auto& c : cases) {
    auto search = steam::find_proton_build(prefix_of(c.pfx), env);
    ASSERT_TRUE(search.build) << c.pfx << ": " << ::testing::PrintToString(search.looked_for);
    EXPECT_EQ(search.build->root, c.build.string()) << c.pfx;
    EXPECT_EQ(search.build->wine, (c.build / c.dist / "bin" / "wine").string()) << c.pfx;
    EXPECT_EQ(search.build->found_by, c.found_by) << c.pfx;
    EXPECT_EQ(search.steam_root, steam.root.string()) << c.pfx;
  }
}

TEST(ProtonBuild, ValveNamesGiveTheFoldersSteamInstallsThemIn) {
  TempDir dir;
  SteamRoot steam(dir / "base");
  const fs::path record = dir / "record";
  const std::pair<std::string, std::string> names[] = {
      {"proton_63", "Proton 6.3"},  {"proton_513", "Proton 5.13"},      {"proton_7", "Proton 7.0"},
      {"proton_10", "Proton 10.0"}, {"proton_hotfix", "Proton Hotfix"}, {"proton_411", "Proton 4.11"},
  };
  std::map<std::string, std::string> mapping;
  int app = 300;
  for (const auto& [name, folder] : names) {
    steam.add_build(steam.root, folder, record);
    mapping[std::to_string(app++)] = name;
  }
  steam.map_tools(mapping);
  const wine::Env env = wine::Env::of({});
  app = 300;
  for (const auto& [name, folder] : names) {
    auto pfx = steam.add_prefix(steam.root, std::to_string(app++)).pfx;
    auto search = steam::find_proton_build(prefix_of(pfx), env);
    ASSERT_TRUE(search.build) << name;
    EXPECT_EQ(search.build->root, (steam.root / "steamapps" / "common" / folder).string()) << name;
  }
}

class ProtonLaunch : public ::testing::Test {
 protected:
  ProtonLaunch() : steam(dir / "base") {
    fs::create_directories(dir / "bin");
    // The system's Wine: it must never run for a program in a Proton prefix.
    write_script(dir / "bin" / "wine", "touch '" + (dir / "system-wine-ran").string() + "'");
  }
  std::map<std::string, std::string> wait_record() {
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    std::map<std::string, std::string> lines;
    std::string text = read_file(record);
    size_t at = 0;
    for (bool first = true; at < text.size(); first = false) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (first) {
        lines["call"] = line;
        continue;
      }
      size_t eq = line.find('=');
      if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return lines;
  }

  TempDir dir;
  SteamRoot steam;
  fs::path record = dir / "record";
  PidReaper reaper;
};

TEST_F(ProtonLaunch, ACompanionInTheGamesPrefixStartsWithThePrefixsOwnWineAsTheProgramItself) {
  const fs::path build = steam.add_build(steam.second, "Proton 8.0", record);
  auto prefix = steam.add_prefix(steam.root, "2399420", build);
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  fs::create_directories(dir / "work");
  EnvScope path("PATH", (dir / "bin").c_str());
  EnvScope server("WINESERVER", "/usr/bin/wineserver");  // the system's, which cannot share the game's

  LinuxProcessService service(
      {std::chrono::milliseconds(10), std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
  auto pid = service.spawn({exe.string(), {"--fps", "a b"}, (dir / "work").string(), true});
  ASSERT_TRUE(pid.ok()) << pid.error();
  reaper.add(*pid);
  auto got = wait_record();
  EXPECT_EQ(got["call"], (build / "files" / "bin" / "wine").string() + "|" + exe.string() + " --fps a b");
  EXPECT_EQ(got["WINEPREFIX"], prefix.pfx.string());
  EXPECT_EQ(got["WINESERVER"], (build / "files" / "bin" / "wineserver").string());
  EXPECT_EQ(got["STEAM_COMPAT_DATA_PATH"], prefix.compatdata.string());
  EXPECT_EQ(got["STEAM_COMPAT_CLIENT_INSTALL_PATH"], steam.root.string());
  EXPECT_EQ(got["SteamAppId"], "2399420");
  EXPECT_EQ(got["SteamGameId"], "2399420");
  EXPECT_EQ(got["WINEDLLPATH"], (build / "files" / "lib" / "wine").string());
  EXPECT_EQ(got["PWD"], (dir / "work").string());
  // No wrapper waits in between: the pid we hold is the program's, so
  // stopping it ends the program.
  EXPECT_EQ(got["pid"], std::to_string(*pid));
  EXPECT_TRUE(service.exists(*pid));
  EXPECT_EQ(service.terminate(*pid), SignalOutcome::Done);
  EXPECT_FALSE(service.exists(*pid));
  EXPECT_FALSE(fs::exists(dir / "system-wine-ran"));
  EXPECT_FALSE(fs::exists(record.string() + ".proton"));
}

TEST_F(ProtonLaunch,
       WithoutABuildNothingStartsTheTextNamesThePrefixAndWhatWasLookedForAndThePrefixIsUntouched) {
  steam.add_build(steam.root, "Proton 7.0", record);  // no mapping names it
  steam.map_tools({{"1", "proton_experimental"}});
  auto prefix = steam.add_prefix(steam.root, "805550");
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "Overlay" / "Overlay.exe");
  const std::string before = tree_fingerprint(prefix.compatdata);
  EnvScope path("PATH", (dir / "bin").c_str());
  EnvScope home("HOME", (dir / "home").c_str());

  LinuxProcessService service;
  EXPECT_EQ(service.refusal({exe.string(), {}, "", true}), std::nullopt);
  auto pid = service.spawn({exe.string(), {}, "", true});
  if (pid.ok()) reaper.add(*pid);
  ASSERT_FALSE(pid.ok());
  const std::string& text = pid.error();
  EXPECT_EQ(
      text.rfind(std::string(steam::kNoProtonBuild) + prefix.pfx.string() + " of Steam app 805550; ", 0), 0u)
      << text;
  EXPECT_NE(text.find((prefix.compatdata / "config_info").string()), std::string::npos) << text;
  EXPECT_NE(
      text.find("CompatToolMapping of app 805550 or 0 in " + (steam.root / "config" / "config.vdf").string()),
      std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(dir / "system-wine-ran"));
  EXPECT_EQ(tree_fingerprint(prefix.compatdata), before);
}

TEST(SteamVdf, ReadsQuotedAndBareKeysCommentsEscapesAndConditions) {
  auto vdf = steam::parse_vdf(
      "// written by Steam\n\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"C:\\\\Games\\\\Steam\" }\n"
      "\tBare value [$LINUX]\n\t\"quoted\" \"say \\\"hi\\\"\"\n}\n");
  ASSERT_TRUE(vdf);
  const steam::Vdf* top = vdf->find("LibraryFolders");
  ASSERT_TRUE(top);
  ASSERT_TRUE(top->find("0") && top->find("0")->find("path"));
  EXPECT_EQ(top->find("0")->find("path")->value, "C:\\Games\\Steam");
  ASSERT_TRUE(top->find("bare"));
  EXPECT_EQ(top->find("bare")->value, "value");
  EXPECT_EQ(top->find("quoted")->value, "say \"hi\"");
  EXPECT_EQ(vdf->find_below("path")->value, "C:\\Games\\Steam");
  EXPECT_FALSE(steam::parse_vdf("\"a\" { \"b\" \"c\""));
  EXPECT_FALSE(steam::parse_vdf("\"a\" }"));
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "\"k\" { ";
  EXPECT_FALSE(steam::parse_vdf(deep));
}

}  // namespace
}  // namespace tovrin
