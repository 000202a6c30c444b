// One of Wine's own Windows programs as a real companion: started through
// Wine, seen by its Windows name, closed when the game stops.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/launch_plan.h"
#include "support/process_name_hint.h"
#include "support/steam_root.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Where distributions put Wine's 64-bit Windows programs.
std::optional<fs::path> wine_program(const std::string& name) {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows",
                          "/usr/lib64/wine/x86_64-windows", "/usr/local/lib/wine/x86_64-windows",
                          "/opt/wine-stable/lib/wine/x86_64-windows"}) {
    fs::path path = fs::path(dir) / name;
    if (fs::is_regular_file(path)) return path;
  }
  return std::nullopt;
}

// Ends the prefix's wineserver and the Wine system processes with it.
class WineServerStop {
 public:
  WineServerStop(const std::string& wine, const fs::path& prefix) : prefix_(prefix) {
    fs::path next_to_wine = fs::path(wine).parent_path() / "wineserver";
    server_ = fs::exists(next_to_wine) ? next_to_wine.string() : "wineserver";
  }
  ~WineServerStop() {
    std::string command = "WINEPREFIX='" + prefix_.string() + "' '" + server_ + "' -k >/dev/null 2>&1";
    (void)!std::system(command.c_str());
  }

 private:
  fs::path prefix_;
  std::string server_;
};

// A game (a copy of sleep under the game's name) with the Windows program
// as its auto-closing companion, started and seen by one monitor pass.
struct PingerRun {
  int64_t game_id = 0;
  uint32_t game_pid = 0;
  uint32_t pid = 0;  // the companion's, 0 when it is not running
};

PingerRun start_game_with_pinger(TestApp& app, Monitor& monitor, const std::string& exe_name,
                                 const fs::path& pinger) {
  PingerRun run;
  auto game = app.add_game("Wine Sim", exe_name);
  run.game_id = game.id;
  auto game_exe = copy_program("/bin/sleep", app.dir / exe_name);
  auto companion = app.add_companion("Pinger", pinger.string(), "-n 600 127.0.0.1");
  app.link(game.id, companion.id, 0, true);
  run.game_pid = app.reaper.add(*app.real().spawn({game_exe.string(), {"60"}, "", false}));
  monitor.run_pass();
  EXPECT_TRUE(app.launches_settled());
  app.reap_statuses();
  auto status = app.status(game.id);
  EXPECT_TRUE(status && status->running);
  if (!status || status->companion_statuses.size() != 1u) return run;
  EXPECT_EQ(status->companion_statuses[0].status, CompanionState::Running)
      << ::testing::PrintToString(app.logs.lines());
  run.pid = status->companion_statuses[0].pid.value_or(0);
  return run;
}

// The game ends: the next pass closes the companion.
void stop_game_expecting_pinger_closed(TestApp& app, Monitor& monitor, const PingerRun& run,
                                       const std::string& windows_name) {
  ::kill(static_cast<pid_t>(run.game_pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !app.real().exists(run.game_pid); }));
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());  // the closing runs apart from the pass
  EXPECT_FALSE(app.real().exists(run.pid));
  EXPECT_EQ(collect_running_process_names(app.real()).count(windows_name), 0u);
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Auto-closing companion Pinger (PID " +
                                std::to_string(run.pid) + ") for game_id=" + std::to_string(run.game_id)));
  EXPECT_EQ(app.status(run.game_id)->companion_statuses[0].status, CompanionState::Idle);
}

TEST(WineCompanion, AWindowsProgramRunsThroughWineIsSeenByItsWindowsNameAndClosed) {
  auto wine = find_wine(kPackagedWine64);
  if (!wine) {
    GTEST_SKIP() << "Wine is not installed (no wine or wine64 on PATH, no " << kPackagedWine64
                 << "); scripts/setup installs wine64";
  }
  // A console program: it needs no display, and waits a second between its
  // attempts even where it may not send any.
  auto ping = wine_program("ping.exe");
  ASSERT_TRUE(ping) << "Wine is installed at " << *wine << " but its ping.exe was not found";

  TestApp app;
  std::string tag = std::to_string(::getpid());
  fs::path prefix = app.dir / "pfx";
  fs::path tools = prefix / "drive_c" / "Tools";
  fs::create_directories(tools);
  // Longer than the kernel keeps of a name, so argv[0] decides it.
  std::string windows_name = "TovrinPing" + tag + ".exe";
  fs::copy_file(*ping, tools / windows_name);
  WineServerStop stop_wine(*wine, prefix);
  EnvScope quiet("WINEDEBUG", "-all");
  EnvScope no_display("DISPLAY", nullptr);
  EnvScope no_wayland("WAYLAND_DISPLAY", nullptr);

  Monitor monitor(app.handle);
  PingerRun run = start_game_with_pinger(app, monitor, "WineSim-" + tag + ".exe", tools / windows_name);
  ASSERT_NE(run.pid, 0u);

  // The first start in a new prefix sets the prefix up first.
  EXPECT_TRUE(eventually([&] { return collect_running_process_names(app.real()).count(windows_name) > 0; },
                         std::chrono::seconds(90)))
      << windows_name;
  // The editor's help, followed while it runs, shows the name it is seen by.
  EXPECT_EQ(name_the_hint_shows("TovrinPing" + tag), windows_name);
  monitor.run_pass();
  EXPECT_TRUE(app.real().exists(run.pid));
  EXPECT_EQ(app.status(run.game_id)->companion_statuses[0].status, CompanionState::Running);
  stop_game_expecting_pinger_closed(app, monitor, run, windows_name);
}

#ifdef TOVRIN_TEST_WINE
// The stand-in Proton build's wine and wineserver are the system's, so a real
// PE runs in a real prefix made by wineboot, started as a companion in a
// game's Proton prefix is.
TEST(WineCompanion, ARealProgramRunsInAProtonPrefixThroughThePrefixsBuildAndIsClosed) {
  const std::string wine = TOVRIN_TEST_WINE;
  ASSERT_EQ(::access(wine.c_str(), X_OK), 0) << wine << " was found when the tests were configured but is gone";
  auto ping = wine_program("ping.exe");
  ASSERT_TRUE(ping) << "Wine is installed at " << wine << " but its ping.exe was not found";
  fs::path server = fs::path(wine).parent_path() / "wineserver";
  if (!fs::exists(server)) server = "/usr/bin/wineserver";
  ASSERT_TRUE(fs::exists(server)) << "no wineserver beside " << wine;

  TestApp app;
  std::string tag = std::to_string(::getpid());
  testing::SteamRoot steam(app.dir / "base");
  const fs::path record = app.dir / "record";
  const fs::path build = steam.add_build(steam.root, "Proton 8.0", record, "files", "exec '" + wine + "' \"$@\"");
  testing::write_script(build / "files" / "bin" / "wineserver", "exec '" + server.string() + "' \"$@\"");
  const fs::path compatdata = steam.root / "steamapps" / "compatdata" / "2399420";
  steam.write_config_info(compatdata, build);
  const fs::path pfx = compatdata / "pfx";
  WineServerStop stop_wine(wine, pfx);
  EnvScope quiet("WINEDEBUG", "-all");
  EnvScope no_display("DISPLAY", nullptr);
  EnvScope no_wayland("WAYLAND_DISPLAY", nullptr);
  EnvScope home("HOME", (app.dir / "home").c_str());
  const std::string in_prefix = "WINEPREFIX='" + pfx.string() + "' ";
  const std::string boot = in_prefix + "'" + wine + "' wineboot -i >/dev/null 2>&1 && " + in_prefix + "'" +
                           server.string() + "' -w";
  ASSERT_EQ(std::system(boot.c_str()), 0) << boot;
  ASSERT_TRUE(fs::is_directory(pfx / "drive_c" / "windows"));
  const fs::path tools = pfx / "drive_c" / "Tools";
  fs::create_directories(tools);
  std::string windows_name = "TovrinProtonPing" + tag + ".exe";
  fs::copy_file(*ping, tools / windows_name);

  Monitor monitor(app.handle);
  PingerRun run = start_game_with_pinger(app, monitor, "ProtonSim-" + tag + ".exe", tools / windows_name);
  ASSERT_NE(run.pid, 0u);
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(testing::read_file(record).rfind((build / "files" / "bin" / "wine").string() + "|" +
                                             (tools / windows_name).string() + " -n 600 127.0.0.1\n", 0),
            0u);
  EXPECT_TRUE(eventually([&] { return collect_running_process_names(app.real()).count(windows_name) > 0; },
                         std::chrono::seconds(60)))
      << windows_name;
  EXPECT_TRUE(app.real().exists(run.pid));
  stop_game_expecting_pinger_closed(app, monitor, run, windows_name);
}
#endif

}  // namespace
}  // namespace tovrin
