// Windows programs inside a game's Proton prefix: which Proton build owns the
// prefix, and how a program is started with that build's own Wine, over a
// stand-in Steam installation and real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/log.h"
#include "platform/launch_plan.h"
#include "platform/linux_process_service.h"
#include "platform/prefix_run.h"
#include "platform/steam.h"
#include "support/processes.h"
#include "support/sandbox.h"
#include "support/steam_root.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The same three durations the first companion test passes to its service by hand; tests that
// start real processes build their service with these.
ProcessTimings quick() {
  return {std::chrono::milliseconds(10), std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)};
}

// Looks the prefix up from a program path under its drive_c, the way a Windows program in it would
// be named. A failed lookup is recorded with the path, and an empty ProtonPrefix is returned so
// the caller runs on to its own assertion instead of dereferencing nothing.
steam::ProtonPrefix prefix_of(const fs::path& pfx) {
  auto prefix = steam::proton_prefix_of((pfx / "drive_c" / "x.exe").string());
  EXPECT_TRUE(prefix) << pfx;
  return prefix.value_or(steam::ProtonPrefix{});
}

// Writes a one-tool compatibilitytool.vdf whose key and display name are both `name`. The trailing
// "// internal name" puts a comment inside the file, so the search has to read it past that
// comment.
void write_compat_tool(const fs::path& folder, const std::string& name, const std::string& install_path) {
  fs::create_directories(folder);
  std::ofstream(folder / "compatibilitytool.vdf")
      << "\"compatibilitytools\"\n{\n  \"compat_tools\"\n  {\n    \"" << name
      << "\" // internal name\n    {\n"
      << "      \"install_path\" \"" << install_path << "\"\n      \"display_name\" \"" << name << "\"\n"
      << "      \"from_oslist\"  \"windows\"\n      \"to_oslist\"    \"linux\"\n    }\n  }\n}\n";
}

// Order of trust, traced by case. Apps 100 and 101 name a build in config_info, and that build
// wins. Apps 102 to 105 have no config_info build, so their mapped tool is used. App 106 names a
// folder that was never created and falls back to its mapping. App 103 has no mapping of its own
// and takes app "0"'s.
TEST(ProtonBuild, IsTheOneConfigInfoNamesElseTheToolSteamMapsTheAppTo) {
  TempDir dir;
  SteamRoot steam(dir / "base");
  const fs::path record = dir / "record";
  const fs::path p8 = steam.add_build(steam.second, "Proton 8.0", record);
  const fs::path experimental = steam.add_build(steam.root, "Proton - Experimental", record);
  // The extra "dist" makes this build keep its binaries under dist rather than files, which the
  // wine path check at the end of the loop expects.
  const fs::path old = steam.add_build(steam.root, "Proton 5.0", record, "dist");
  const fs::path p9 = steam.add_build(steam.second, "Proton 9.0 (Beta)", record);
  // The folder "Proton 9.0 (Beta)" does not follow the proton_9 naming, so app 105 can only reach
  // it through this manifest's installdir.
  std::ofstream(steam.second / "steamapps" / "appmanifest_2805730.acf")
      << "\"AppState\"\n{\n\t\"appid\"\t\"2805730\"\n\t\"name\"\t\"Proton 9.0\"\n\t\"installdir\"\t\"Proton "
         "9.0 (Beta)\"\n}\n";
  const fs::path custom = dir / "base" / "Steam" / "compatibilitytools.d" / "GE-Proton9-1";
  // An install_path of "." resolves against the tool file's own folder: case 104 expects `custom`
  // itself as the root.
  write_compat_tool(custom, "GE-Proton9-1", ".");
  // A sibling folder with no tool file; the search must pass over it and still find GE-Proton9-1.
  fs::create_directories(custom.parent_path() / "A-folder-without-a-tool-file");
  fs::create_directories(custom / "files" / "bin");
  write_script(custom / "files" / "bin" / "wine", "exit 0");
  // Never created, so config_info for app 106 names a build that is gone.
  const fs::path removed = dir / "removed-build";

  // App "0" is the default mapping: app 103 has no entry and is expected to get Proton -
  // Experimental.
  steam.map_tools({{"0", "proton_experimental"},
                   {"102", "proton_8"},
                   {"104", "GE-Proton9-1"},
                   {"105", "proton_9"},
                   {"106", "proton_experimental"}});
  // Steam's root is found where Linux puts it.
  fs::create_directories(dir / "home" / ".steam");
  // The search is only given HOME, so Steam's root is reached through this link. The expected
  // steam_root is still steam.root, not the link's path.
  fs::create_directory_symlink(steam.root, dir / "home" / ".steam" / "steam");
  const wine::Env env = wine::Env::of({{"HOME", (dir / "home").string()}});

  struct Case {
    fs::path pfx;
    fs::path build;
    std::string dist;
    std::string found_by;
  };
  // found_by tells how each build was chosen: "config_info", a Valve tool name followed by "as"
  // and the folder or manifest it matched, or the path of the custom tool's vdf.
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
    // The wine binary sits under the build's dist folder: files for most builds, dist for the old
    // one.
    EXPECT_EQ(search.build->wine, (c.build / c.dist / "bin" / "wine").string()) << c.pfx;
    EXPECT_EQ(search.build->found_by, c.found_by) << c.pfx;
    EXPECT_EQ(search.steam_root, steam.root.string()) << c.pfx;
  }
}

// Valve's internal names turn into folder names by these pairs, for example proton_63 to "Proton
// 6.3", proton_513 to "Proton 5.13", proton_7 to "Proton 7.0" and proton_hotfix to "Proton
// Hotfix".
TEST(ProtonBuild, ValveNamesGiveTheFoldersSteamInstallsThemIn) {
  TempDir dir;
  SteamRoot steam(dir / "base");
  const fs::path record = dir / "record";
  const std::pair<std::string, std::string> names[] = {
      {"proton_63", "Proton 6.3"},  {"proton_513", "Proton 5.13"},      {"proton_7", "Proton 7.0"},
      {"proton_10", "Proton 10.0"}, {"proton_hotfix", "Proton Hotfix"}, {"proton_411", "Proton 4.11"},
  };
  std::map<std::string, std::string> mapping;
  // App ids 300 and up are given out in the order of `names`; the second loop restarts at 300 so
  // that prefix i looks up mapping i.
  int app = 300;
  for (const auto& [name, folder] : names) {
    steam.add_build(steam.root, folder, record);
    mapping[std::to_string(app++)] = name;
  }
  steam.map_tools(mapping);
  // No variables at all, not even HOME: the ~/.steam link cannot be how the root is found here.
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
  // Waits for the record that a build's wine writes when it runs, then parses it. The first line
  // is kept under "call" and each later "key=value" line under its key. Lines without '=' are
  // dropped, and a repeated key keeps its last value. Example: "w|x.exe a\nPWD=/w\n" gives call
  // "w|x.exe a" and PWD "/w".
  std::map<std::string, std::string> wait_record() {
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    std::map<std::string, std::string> lines;
    std::string text = read_file(record);
    size_t at = 0;
    for (bool first = true; at < text.size(); first = false) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      // A last line with no newline is still taken whole, and the loop then ends because `at`
      // reaches the text's size.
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

  // The game running in the prefix, as processes that name no Proton build
  // (their loader is a copy of sleep outside any build).
  uint32_t run_plain_game(LinuxProcessService& service, const fs::path& pfx) {
    // The loader is a sleep copy at dir/loader, outside every build, so nothing about the running
    // game points at a Proton build; the prefix is named only through WINEPREFIX.
    GameInPrefix game;
    game.loader = copy_program("/bin/sleep", dir / "loader");
    game.environment = {"WINEPREFIX=" + pfx.string()};
    game.prefix = pfx;
    return run_game_in_prefix(service, reaper, game, dir / "game.sh");
  }

  // A build whose wineserver and loader are copies of sleep, so that a game
  // can run "with" it.
  fs::path add_runnable_build(const fs::path& library, const std::string& folder, const fs::path& to_record) {
    // With sleep copies as wineserver and wine64-preloader, processes running these paths can
    // stand for a game and its server run by this build.
    fs::path build = steam.add_build(library, folder, to_record);
    copy_program("/bin/sleep", build / "files" / "bin" / "wineserver");
    copy_program("/bin/sleep", build / "files" / "bin" / "wine64-preloader");
    return build;
  }

  // Member order matters. dir is built before steam, whose initializer uses it, and before record.
  // reaper is declared last, so it is destroyed first, while the folders its processes run from
  // still exist.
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
  // Only the stub wine is on PATH, so a start through the system's Wine would show up as
  // system-wine-ran.
  EnvScope path("PATH", (dir / "bin").c_str());
  // The service must replace this value: the record expects the build's own wineserver.
  EnvScope server("WINESERVER", "/usr/bin/wineserver");  // the system's, which cannot share the game's

  LinuxProcessService service(
      {std::chrono::milliseconds(10), std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
  // A game has to run in the prefix first; with no game running, a companion is refused (see the
  // refusal test below).
  ASSERT_NE(run_plain_game(service, prefix.pfx), 0u);
  ASSERT_TRUE(eventually([&] { return running_in_prefix(prefix.pfx.string(), {}).game.has_value(); }));
  // The last field is true for a companion and false for a program started by hand, which the
  // refusal test shows is not refused.
  auto pid = service.spawn({exe.string(), {"--fps", "a b"}, (dir / "work").string(), true});
  ASSERT_TRUE(pid.ok()) << pid.error();
  reaper.add(*pid);
  auto got = wait_record();
  // The build is found through config_info, since nothing else maps app 2399420; the call is that
  // build's wine with the program and its arguments.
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
  // Only the build's wine ran; no record with the ".proton" suffix was written beside the main
  // one.
  EXPECT_FALSE(fs::exists(record.string() + ".proton"));
}

TEST_F(ProtonLaunch,
       WithoutABuildNothingStartsTheTextNamesThePrefixAndWhatWasLookedForAndThePrefixIsUntouched) {
  // The build exists, but no mapping and no config_info names it, so nothing leads to it.
  steam.add_build(steam.root, "Proton 7.0", record);  // no mapping names it
  steam.map_tools({{"1", "proton_experimental"}});
  auto prefix = steam.add_prefix(steam.root, "805550");
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "Overlay" / "Overlay.exe");
  // A fingerprint of the whole compatdata tree, so that any file the failed start writes or
  // changes is caught.
  const std::string before = tree_fingerprint(prefix.compatdata);
  EnvScope path("PATH", (dir / "bin").c_str());
  // HOME points at a folder this test never creates, so no ~/.steam link can lead elsewhere.
  EnvScope home("HOME", (dir / "home").c_str());

  LinuxProcessService service;
  ASSERT_NE(run_plain_game(service, prefix.pfx), 0u);
  ASSERT_TRUE(eventually([&] { return running_in_prefix(prefix.pfx.string(), {}).game.has_value(); }));
  // With the game running there is nothing to refuse in advance; the failure only comes when the
  // build is looked for at spawn.
  EXPECT_EQ(service.refusal({exe.string(), {}, "", true}), std::nullopt);
  auto pid = service.spawn({exe.string(), {}, "", true});
  // If the spawn wrongly succeeds, its process is handed to the reaper before the assertion ends
  // the test.
  if (pid.ok()) reaper.add(*pid);
  ASSERT_FALSE(pid.ok());
  const std::string& text = pid.error();
  // The text opens with kNoProtonBuild, the prefix and its app id, then lists the places searched:
  // the compatdata's config_info and the tool mappings of the app and of "0".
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
  // Nothing names the build: the page words the failure by its kind alone.
  EXPECT_EQ(pid.detail(), "");
}

// config_info names Proton 8.0, but the game's processes run from the 9.0 build; the companion
// must follow the running processes.
TEST_F(ProtonLaunch, ACompanionOfARunningGameStartsWithTheWineAndTheSettingsOfTheGamesOwnProcesses) {
  // Steam was switched to Proton 9.0 for the game; config_info still names
  // the build that ran the prefix before.
  const fs::path running = add_runnable_build(steam.second, "Proton 9.0", record);
  const fs::path before = steam.add_build(steam.root, "Proton 8.0", record);
  auto prefix = steam.add_prefix(steam.root, "2399420", before);
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  EnvScope path("PATH", (dir / "bin").c_str());
  // Our own Wine settings, which the game's server does not run with.
  EnvScope fsync("WINEFSYNC", "1");
  EnvScope server("WINESERVER", "/usr/bin/wineserver");

  LinuxProcessService service(quick());
  GameInPrefix game;
  game.loader = running / "files" / "bin" / "wine64-preloader";
  game.server = running / "files" / "bin" / "wineserver";
  // As Proton sets them up for a game launched with PROTON_NO_FSYNC=1.
  game.environment = {"WINEPREFIX=" + prefix.pfx.string() + "/",
                      "PROTON_NO_FSYNC=1",
                      "WINEESYNC=1",
                      "WINEDLLOVERRIDES=dxgi,d3d11=n,b",
                      "WINESERVERSOCKET=5",
                      "SteamAppId=2399420",
                      "PATH=/usr/bin:/bin"};
  game.prefix = prefix.pfx;
  ASSERT_NE(run_game_in_prefix(service, reaper, game, dir / "game.sh"), 0u);
  // Both the game and its server have to be seen before spawning, since the server path chosen
  // comes from the running build.
  ASSERT_TRUE(eventually([&] {
    auto run = running_in_prefix(prefix.pfx.string(), {});
    return run.game && run.server;
  }));

  auto pid = service.spawn({exe.string(), {"--minimized"}, "", true});
  ASSERT_TRUE(pid.ok()) << pid.error();
  reaper.add(*pid);
  auto got = wait_record();
  EXPECT_EQ(got["call"], (running / "files" / "bin" / "wine").string() + "|" + exe.string() + " --minimized");
  EXPECT_EQ(got["WINEPREFIX"], prefix.pfx.string() + "/");
  EXPECT_EQ(got["WINESERVER"], (running / "files" / "bin" / "wineserver").string());
  EXPECT_EQ(got["WINEFSYNC"], "(unset)");
  EXPECT_EQ(got["PROTON_NO_FSYNC"], "1");
  EXPECT_EQ(got["WINEESYNC"], "1");
  EXPECT_EQ(got["WINEDLLOVERRIDES"], "dxgi,d3d11=n,b");
  // The server socket the game inherited is its own, not the companion's.
  EXPECT_EQ(got["WINESERVERSOCKET"], "(unset)");
  EXPECT_EQ(got["SteamAppId"], "2399420");
  EXPECT_EQ(got["pid"], std::to_string(*pid));
  EXPECT_FALSE(fs::exists(dir / "system-wine-ran"));
}

// Four phases, each spawning a companion. With nothing running, with only a server and
// services.exe, and with only an earlier companion left, it is refused. A program started by hand
// is not.
TEST_F(ProtonLaunch, ACompanionIsRefusedWhileNoGameRunsItsPrefixSoItNeverHoldsUpTheGamesStart) {
  const fs::path build = add_runnable_build(steam.root, "Proton 9.0", record);
  auto prefix = steam.add_prefix(steam.root, "2399420", build);
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  EnvScope path("PATH", (dir / "bin").c_str());
  LinuxProcessService service(quick());
  const std::string pfx = prefix.pfx.string();
  // Each refusal is checked three ways: refusal() gives the text ahead of time, spawn fails as
  // Refused with that same text as detail, and no wine ran.
  auto expect_refused = [&](const std::string& when) {
    const SpawnRequest request{exe.string(), {}, "", true};
    auto why = service.refusal(request);
    ASSERT_TRUE(why) << when;
    EXPECT_EQ(why->rfind(kGameNotRunning + pfx + ": Proton waits", 0), 0u) << *why;
    auto pid = service.spawn(request);
    ASSERT_FALSE(pid.ok()) << when;
    EXPECT_EQ(pid.failure(), SpawnFailure::Refused) << when;
    EXPECT_EQ(pid.detail(), *why) << when;
    EXPECT_FALSE(fs::exists(record)) << when;
  };
  expect_refused("nothing runs the prefix");

  // What lingers after a game: its server and Wine's own programs.
  GameInPrefix lingering;
  lingering.loader = build / "files" / "bin" / "wine64-preloader";
  lingering.server = build / "files" / "bin" / "wineserver";
  lingering.windows_path = "C:\\windows\\system32\\services.exe";
  lingering.environment = {"WINEPREFIX=" + pfx};
  lingering.prefix = prefix.pfx;
  uint32_t services = run_game_in_prefix(service, reaper, lingering, dir / "services.sh");
  // Two processes in the prefix, the loader standing for services.exe and the server, before
  // asking again.
  ASSERT_TRUE(eventually([&] { return processes_in_prefix(pfx).size() == 2u; }));
  expect_refused("only the server and Wine's own programs run there");

  // A companion started while its game ran does not keep the prefix "running".
  GameInPrefix game = lingering;
  // Only the lingering server is wanted, so the game itself starts none.
  game.server.clear();
  game.windows_path = "Z:\\Games\\SimRacer.exe";
  uint32_t game_pid = run_game_in_prefix(service, reaper, game, dir / "game.sh");
  ASSERT_TRUE(eventually([&] { return running_in_prefix(pfx, {}).game.has_value(); }));
  auto companion = service.spawn({exe.string(), {}, "", true});
  ASSERT_TRUE(companion.ok()) << companion.error();
  reaper.add(*companion);
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  // Removed so that the record check in the next refusal can only see what that attempt wrote.
  fs::remove(record);
  ::kill(static_cast<pid_t>(game_pid), SIGKILL);
  // The companion outlives its game, and on its own it must not count as a game.
  ASSERT_TRUE(eventually([&] { return !service.exists(game_pid); }));
  EXPECT_TRUE(service.exists(*companion));
  expect_refused("only a companion we started runs there");

  // The program itself, started by hand rather than as a companion, still starts.
  auto direct = service.spawn({exe.string(), {}, "", false});
  ASSERT_TRUE(direct.ok()) << direct.error();
  reaper.add(*direct);
  EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
  ::kill(static_cast<pid_t>(services), SIGKILL);
}

// The game in a sandbox whose /tmp is not ours, seeing the test's folder at
// another path, as Flatpak Steam sees the player's home.
class SandboxedGame : public ProtonLaunch {
 protected:
  // The test folder is bound here inside the sandbox, whose /tmp is a fresh tmpfs.
  static constexpr const char* kInside = "/tmp/game-home";
  // Swaps the test folder's prefix for kInside. Example: with dir at /tmp/t1, /tmp/t1/base/x
  // becomes /tmp/game-home/base/x. The path has to lie under dir.
  std::string inside(const fs::path& host) const {
    return kInside + host.string().substr(dir.path().string().size());
  }
  // The loader, server and WINEPREFIX are paths as seen inside the sandbox, while prefix stays the
  // host path the checks use. The wrapper gives the game its own user, pid and ipc namespaces, its
  // own /proc, and pid 1 inside.
  GameInPrefix sandboxed(const fs::path& loader, const fs::path& server, const fs::path& pfx) const {
    GameInPrefix game;
    game.loader = inside(loader);
    if (!server.empty()) game.server = inside(server);
    game.environment = {"WINEPREFIX=" + inside(pfx) + "/", "WINEESYNC=1", "PATH=/usr/bin:/bin"};
    game.prefix = pfx;
    game.wrapper = {"/usr/bin/bwrap",
                    "--bind",
                    "/",
                    "/",
                    "--dev-bind",
                    "/dev",
                    "/dev",
                    "--tmpfs",
                    "/tmp",
                    "--bind",
                    dir.path().string(),
                    kInside,
                    "--unshare-user",
                    "--unshare-pid",
                    "--unshare-ipc",
                    "--proc",
                    "/proc",
                    "--as-pid-1",
                    "--"};
    return game;
  }
  // The game's process as the host sees it.
  std::optional<PrefixProcess> game_of(const fs::path& pfx) {
    std::optional<PrefixProcess> game;
    eventually([&] {
      game = running_in_prefix(pfx.string(), {}).game;
      return game.has_value();
    });
    if (game) reaper.add(game->pid);
    return game;
  }
};

TEST_F(SandboxedGame, ACompanionStartsInsideTheSandboxOfItsGameWithItsWine) {
  if (auto why = why_no_sandbox()) GTEST_SKIP() << *why;
  // The build's wine runs inside the sandbox, so it is told the record path as seen in there.
  const fs::path build = add_runnable_build(steam.second, "Proton 9.0", inside(record));
  auto prefix = steam.add_prefix(steam.root, "2399420", steam.add_build(steam.root, "Proton 8.0", record));
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  EnvScope path("PATH", (dir / "bin").c_str());
  LinuxProcessService service(quick());
  run_game_in_prefix(service, reaper,
                     sandboxed(build / "files" / "bin" / "wine64-preloader",
                               build / "files" / "bin" / "wineserver", prefix.pfx),
                     dir / "game.sh");
  auto game = game_of(prefix.pfx);
  ASSERT_TRUE(game);
  ASSERT_TRUE(game->sandboxed);

  auto pid = service.spawn({exe.string(), {"--minimized"}, "", true});
  ASSERT_TRUE(pid.ok()) << pid.error();
  reaper.add(*pid);
  auto got = wait_record();
  // Both the wine and the program are given by their inside paths, so the companion was started
  // from within the sandbox.
  EXPECT_EQ(got["call"], inside(build / "files" / "bin" / "wine") + "|" + inside(exe) + " --minimized");
  EXPECT_EQ(got["WINEPREFIX"], inside(prefix.pfx) + "/");
  // The same mount namespace link as the game's process: the companion entered the game's sandbox.
  EXPECT_EQ(got["mnt"], fs::read_symlink("/proc/" + std::to_string(game->pid) + "/ns/mnt").string());
  EXPECT_TRUE(service.exists(*pid));
  EXPECT_EQ(service.terminate(*pid), SignalOutcome::Done);
}

TEST_F(SandboxedGame, ACompanionIsNotStartedWhenTheWineOfItsGamesSandboxIsNotFound) {
  if (auto why = why_no_sandbox()) GTEST_SKIP() << *why;
  auto prefix = steam.add_prefix(steam.root, "2399420", steam.add_build(steam.root, "Proton 8.0", record));
  auto exe = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  EnvScope path("PATH", (dir / "bin").c_str());
  LinuxProcessService service(quick());
  // The loader is a sleep copy outside any build and no server runs, so no Wine of the sandbox can
  // be told.
  run_game_in_prefix(service, reaper, sandboxed(copy_program("/bin/sleep", dir / "loader"), {}, prefix.pfx),
                     dir / "game.sh");
  ASSERT_TRUE(game_of(prefix.pfx));

  auto pid = service.spawn({exe.string(), {}, "", true});
  if (pid.ok()) reaper.add(*pid);
  ASSERT_FALSE(pid.ok());
  // Refused as Sandboxed: the error names the sandbox, and the detail names a second Wine server.
  EXPECT_EQ(pid.failure(), SpawnFailure::Sandboxed);
  EXPECT_NE(pid.error().find("runs in a sandbox"), std::string::npos) << pid.error();
  EXPECT_NE(pid.detail().find("second Wine server"), std::string::npos) << pid.detail();
  EXPECT_FALSE(fs::exists(record));
}

// The folder names differ from the ones proton_N would give, so each build can only be found
// through the manifest of its app id.
TEST_F(ProtonLaunch, ValvesToolsAreFoundThroughTheAppManifestsOfTheirAppIdsWhateverTheirFolderIsCalled) {
  struct Case {
    std::string tool, app, folder;
  };
  const Case cases[] = {
      {"proton_9", "2805730", "Proton 9.0 (Beta)"},
      {"proton_8", "2348590", "Proton 8.0 (Beta)"},
      {"proton_experimental", "1493710", "Proton Experimental Next"},
  };
  std::map<std::string, std::string> mapping;
  // Prefix app ids 500 and up map in order to the tools in `cases`.
  int app = 500;
  for (const auto& c : cases) {
    steam.add_build(steam.second, c.folder, record);
    // Steam names the app as its folder is called.
    std::ofstream(steam.second / "steamapps" / ("appmanifest_" + c.app + ".acf"))
        << "\"AppState\"\n{\n\t\"appid\"\t\"" << c.app << "\"\n\t\"name\"\t\"" << c.folder
        << "\"\n\t\"installdir\"\t\"" << c.folder << "\"\n}\n";
    mapping[std::to_string(app++)] = c.tool;
  }
  steam.map_tools(mapping);
  app = 500;
  for (const auto& c : cases) {
    auto pfx = steam.add_prefix(steam.root, std::to_string(app++)).pfx;
    auto search = steam::find_proton_build(prefix_of(pfx), wine::Env::of({}));
    ASSERT_TRUE(search.build) << c.tool << ": " << ::testing::PrintToString(search.looked_for);
    EXPECT_EQ(search.build->root, (steam.second / "steamapps" / "common" / c.folder).string()) << c.tool;
    EXPECT_EQ(search.build->found_by, c.tool + " as appmanifest_" + c.app + ".acf") << c.tool;
  }
}

// Builds named by a path nobody vouches for are skipped with a warning. For config_info, the
// search then falls back to app "0"'s proton_8. When the mapped custom tool points at such a
// build, no build is found.
TEST_F(ProtonLaunch, ABuildFolderThatNeitherThePlayerNorRootVouchesForIsSkippedAndTheLogSaysWhy) {
  const fs::path mapped = steam.add_build(steam.root, "Proton 8.0", record);
  steam.map_tools({{"0", "proton_8"}, {"104", "GE-Proton9-1"}});
  struct Case {
    std::string appid;
    fs::path build;
    std::string why;
    bool custom_tool = false;
  };
  std::vector<Case> cases;
  // A stale line under a folder anyone may write to, where another user made the build.
  fs::create_directories(dir / "shared");
  const fs::path foreign = steam.add_build(dir / "shared", "Proton 9.0", record);
  // Giving the build to user 65534 takes root, so that case only exists under root; the expected
  // text gives the player's id as 0.
  const bool root = ::geteuid() == 0;
  if (root) {
    for (auto it = fs::recursive_directory_iterator(foreign); it != fs::recursive_directory_iterator();
         ++it) {
      ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
    }
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({"101", foreign,
                     foreign.string() + " belongs to user id 65534, neither to the player (0) nor to root"});
  }
  const fs::path writable = steam.add_build(dir / "shared", "Proton 7.0", record);
  // One world-writable folder in the build is enough to skip it.
  fs::permissions(writable / "files" / "bin", fs::perms::others_write, fs::perm_options::add);
  cases.push_back(
      {"102", writable, (writable / "files" / "bin").string() + " may be changed by other users"});
  const fs::path tools = steam.root / "compatibilitytools.d" / "GE-Proton9-1";
  fs::create_directories(tools);
  // The whole vdf on one line, pointing the custom tool at the writable build.
  std::ofstream(tools / "compatibilitytool.vdf")
      << "\"compatibilitytools\" { \"compat_tools\" { \"GE-Proton9-1\" { \"install_path\" \""
      << writable.string() << "\" } } }\n";
  cases.push_back(
      {"104", writable, (writable / "files" / "bin").string() + " may be changed by other users", true});

  log::Capture logs;
  for (const auto& c : cases) {
    // The custom-tool case gets no config_info build, so only the mapping can lead to its tool.
    auto pfx = steam.add_prefix(steam.root, c.appid, c.custom_tool ? fs::path() : c.build).pfx;
    auto search = steam::find_proton_build(prefix_of(pfx), wine::Env::of({}));
    if (c.custom_tool) {
      // The tool Steam maps the game to is that build alone.
      EXPECT_FALSE(search.build) << c.appid;
    } else {
      ASSERT_TRUE(search.build) << c.appid;
      EXPECT_EQ(search.build->root, mapped.string()) << c.appid;
    }
    const std::string by = c.custom_tool ? (tools / "compatibilitytool.vdf").string() : "config_info";
    EXPECT_TRUE(logs.contains("WARN tovrin_lib::platform: Skipping the Proton build " + c.build.string() +
                              " named by " + by + ": " + c.why))
        << ::testing::PrintToString(logs.lines());
  }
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
  // find_below finds a key nested deeper than the top level.
  EXPECT_EQ(vdf->find_below("path")->value, "C:\\Games\\Steam");
  // An unclosed block and a stray closing brace are both rejected.
  EXPECT_FALSE(steam::parse_vdf("\"a\" { \"b\" \"c\""));
  EXPECT_FALSE(steam::parse_vdf("\"a\" }"));
  std::string deep;
  // A hundred nested open blocks are rejected as well.
  for (int i = 0; i < 100; ++i) deep += "\"k\" { ";
  EXPECT_FALSE(steam::parse_vdf(deep));
}

}  // namespace
}  // namespace tovrin
