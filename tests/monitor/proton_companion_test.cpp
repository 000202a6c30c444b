// A companion installed in its game's Proton prefix, auto-launched when the
// game starts and auto-closed when it stops, over a stand-in Steam
// installation whose Proton build's wine writes down how it was called.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/launch_plan.h"
#include "platform/steam.h"
#include "support/steam_root.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class ProtonCompanion : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so `app` and its `dir` exist before `steam`,
  // `path` and `home` use them; moving `app` below them would hand those an unbuilt directory.
  ProtonCompanion()
      : steam(app.dir / "base"),
        path("PATH", (app.dir / "bin").c_str()),
        home("HOME", (app.dir / "home").c_str()) {
    fs::create_directories(app.dir / "bin");
    // The `wine` put in app.dir/bin only touches system-wine-ran, so a test that finds that file
    // absent knows no Wine reached through PATH ran.
    write_script(app.dir / "bin" / "wine", "touch '" + (app.dir / "system-wine-ran").string() + "'");
    // The pid in each game's exe name keeps a run beside this one on the machine from being
    // counted as this test's game.
    tag = std::to_string(::getpid());
  }

  // The game running in its Proton prefix, under the Windows name the
  // monitor sees, as processes that name no build of their own.
  uint32_t start_game(const std::string& exe_name, const fs::path& pfx) {
    // The loader is a copy of sleep, so the game just waits; WINEPREFIX in its environment ties it
    // to `pfx`.
    GameInPrefix game;
    game.loader = copy_program("/bin/sleep", app.dir / "loader");
    game.windows_path = "Z:\\Games\\" + exe_name;
    game.environment = {"WINEPREFIX=" + pfx.string()};
    game.prefix = pfx;
    return run_game_in_prefix(app.real(), app.reaper, game, app.dir / "game.sh");
  }
  void stop_game(uint32_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Waiting until the pid is gone makes the next pass see the game stopped rather than still
    // running.
    ASSERT_TRUE(eventually([&] { return !app.real().exists(pid); }));
  }

  // A game with the tool as its one auto-closing companion, started and seen
  // by one monitor pass: that companion's status.
  std::optional<CompanionStatus> launch_with(const std::string& companion, const fs::path& tool,
                                             const fs::path& pfx, const std::string& args = "") {
    // The name carries `tag`, so the monitor matches only this run's game.
    const std::string exe_name = "ProtonSim-" + tag + ".exe";
    game_id = app.add_game("Sim Racer", exe_name).id;
    // `link` is kept so a test can later start the companion by hand through it.
    link = app.link(game_id, app.add_companion(companion, tool.string(), args).id, 0, true);
    game_pid = start_game(exe_name, pfx);
    // The pass only begins the launch; launches_settled waits for it to finish before the status
    // is read.
    monitor.run_pass();
    EXPECT_TRUE(app.launches_settled());
    app.reap_statuses();
    auto status = app.status(game_id);
    EXPECT_TRUE(status && status->running);
    // Anything but exactly one companion status gives nullopt, which the tests' ASSERT_TRUE turns
    // into a failure.
    if (!status || status->companion_statuses.size() != 1u) return std::nullopt;
    return status->companion_statuses[0];
  }

  TestApp app;
  Monitor monitor{app.handle};
  int64_t game_id = 0;
  uint32_t game_pid = 0;
  GameCompanion link;
  SteamRoot steam;
  EnvScope path;
  EnvScope home;
  std::string tag;
  fs::path record = app.dir / "record";
};

TEST_F(ProtonCompanion, StartsThroughThePrefixsBuildIsRunningWithTheProgramsPidAndClosesAtTheGamesStop) {
  const fs::path build = steam.add_build(steam.root, "Proton 8.0", record);
  steam.add_game(steam.root, "2399420", "Sim Racer", "SimRacer.exe");
  auto prefix = steam.add_prefix(steam.root, "2399420", build);
  auto tool = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");

  auto status = launch_with("SimHub", tool, prefix.pfx, "--minimized");
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, CompanionState::Running) << ::testing::PrintToString(app.logs.lines());
  const uint32_t pid = *status->pid;

  // The companion writes the record after its launch returns, so the test polls for it.
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  const std::string got = read_file(record);
  // The record's first line is the wine path, a bar, then the program and its arguments, e.g.
  // "<build>/files/bin/wine|<tool> --minimized".
  EXPECT_EQ(got.substr(0, got.find('\n')),
            (build / "files" / "bin" / "wine").string() + "|" + tool.string() + " --minimized");
  EXPECT_NE(got.find("\nWINEPREFIX=" + prefix.pfx.string() + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\nSteamAppId=2399420\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\nSTEAM_COMPAT_DATA_PATH=" + prefix.compatdata.string() + "\n"), std::string::npos)
      << got;
  // The pid written by the launched program equals the one in the companion's status, so the
  // status tracks the process that actually runs.
  EXPECT_NE(got.find("\npid=" + std::to_string(pid) + "\n"), std::string::npos) << got;
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::platform: Starting " + tool.string() +
                                " in the Proton prefix " + prefix.pfx.string() + " with the Proton build " +
                                build.string() +
                                " (found by config_info), and the Wine and Proton settings of "
                                "the game's process (pid " +
                                std::to_string(game_pid) + ")"))
      << ::testing::PrintToString(app.logs.lines());

  monitor.run_pass();
  // A pass while the game still runs leaves the companion alone.
  EXPECT_TRUE(app.real().exists(pid));
  stop_game(game_pid);
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());  // the closing runs apart from the pass
  EXPECT_FALSE(app.real().exists(pid));
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Auto-closing companion SimHub (PID " +
                                std::to_string(pid) + ") for game_id=" + std::to_string(game_id)));
  EXPECT_EQ(app.status(game_id)->companion_statuses[0].status, CompanionState::Idle);
  // Only the build's wine may run; the one on PATH must not.
  EXPECT_FALSE(fs::exists(app.dir / "system-wine-ran"));
}

TEST_F(ProtonCompanion, WithoutABuildTheCompanionIsAnErrorThatNamesThePrefixAndNothingTouchesIt) {
  // The prefix is added with no build, so config_info names nothing to find.
  auto prefix = steam.add_prefix(steam.second, "805550");
  auto tool = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "Spotter" / "Spotter.exe");
  // The fingerprint taken before is compared at the end to show the failed launch changed nothing
  // under compatdata.
  const std::string before = tree_fingerprint(prefix.compatdata);

  auto status = launch_with("Spotter", tool, prefix.pfx);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, CompanionState::Error);
  EXPECT_FALSE(status->pid);
  const std::string failure =
      "ERROR tovrin_lib::launcher::common: Failed to launch companion Spotter: Failed to spawn " +
      tool.string() + ": " + steam::kNoProtonBuild + prefix.pfx.string() +
      " of Steam app 805550; looked for the build named in " + (prefix.compatdata / "config_info").string() +
      ";";
  const auto lines = app.logs.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    // Only the start of the line is compared, so anything after the final ';' is not checked.
    return line.rfind(failure, 0) == 0;
  })) << ::testing::PrintToString(lines);
  stop_game(game_pid);
  monitor.run_pass();
  // No record means no build's wine ran, even after the stop pass.
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists(app.dir / "system-wine-ran"));
  EXPECT_EQ(tree_fingerprint(prefix.compatdata), before);
}

TEST_F(ProtonCompanion, AHandStartWhileItsGameIsStoppedIsRefusedWithTheReasonAndStartsNothing) {
  const fs::path build = steam.add_build(steam.root, "Proton 8.0", record);
  auto prefix = steam.add_prefix(steam.root, "2399420", build);
  auto tool = write_windows_program(prefix.pfx / "drive_c" / "Program Files" / "SimHub" / "SimHubWPF.exe");
  auto status = launch_with("SimHub", tool, prefix.pfx);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, CompanionState::Running);
  stop_game(game_pid);
  monitor.run_pass();
  // The auto-close must finish before the hand start, or the old copy could count as the game
  // still holding the prefix.
  ASSERT_TRUE(eventually([&] { return !app.real().exists(*status->pid); }));
  // With the record gone, any file found later can only come from the hand start.
  fs::remove(record);

  // The hand start goes through the saved link while no game process runs in the prefix.
  CompanionStatus hand = launch_single_companion(app.handle, link);
  EXPECT_EQ(hand.status, CompanionState::Error);
  EXPECT_FALSE(hand.pid);
  EXPECT_EQ(hand.error, "refused");
  const std::string reason =
      kGameNotRunning + prefix.pfx.string() +
      ": Proton waits for every program in a game's prefix to end before it starts the "
      "game, so a companion started there now would hold up the game's next start; start "
      "the game first";
  EXPECT_EQ(hand.detail, reason);
  EXPECT_TRUE(app.logs.contains(
      "ERROR tovrin_lib::launcher::common: Failed to launch companion SimHub: " + reason + " (refused)"))
      << ::testing::PrintToString(app.logs.lines());
  // The refusal happens before any spawn: the build's wine wrote nothing.
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace tovrin
