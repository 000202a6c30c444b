// One of Wine's own Windows programs as a real companion: started through
// Wine, seen by its Windows name, closed when the game stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/launch_plan.h"
#include "platform/prefix_run.h"
#include "support/process_name_hint.h"
#include "support/sandbox.h"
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

#if defined(TOVRIN_TEST_WINE) && defined(TOVRIN_TEST_WINDOWS_PROGRAMS)
// A real sim (it publishes named shared memory) and a real telemetry
// companion (it reads that memory, which only a program served by the game's
// own wineserver can open) in a real prefix made by wineboot, the game run by
// Debian's Wine while config_info names a stand-in build that only sleeps: the
// companion must start with the Wine that runs the prefix. The game runs in a
// sandbox whose /tmp is its own and which sees the prefix at another path, as
// Flatpak Steam does: the companion joins the game's server there, and once
// the game has stopped a hand start is refused, so the `wineserver -w` with
// which Proton begins the game's next start returns at once.
TEST(WineCompanion, ARealCompanionJoinsItsSandboxedGamesServerAndNeverHoldsUpTheGamesNextStart) {
  const std::string wine = TOVRIN_TEST_WINE;
  ASSERT_EQ(::access(wine.c_str(), X_OK), 0)
      << wine << " was found when the tests were configured but is gone";
  fs::path server;
  for (const char* name : {"wineserver64", "wineserver"}) {
    fs::path beside = fs::path(wine).parent_path() / name;
    if (server.empty() && fs::exists(beside)) server = beside;
  }
  if (server.empty()) server = "/usr/bin/wineserver";
  ASSERT_TRUE(fs::exists(server)) << "no wineserver beside " << wine;
  const fs::path programs = TOVRIN_TEST_WINDOWS_PROGRAMS;
  const std::string server_real = fs::canonical(server).string();

  TestApp app;
  std::string tag = std::to_string(::getpid());
  testing::SteamRoot steam(app.dir / "base");
  const std::string inside = "/tmp/game-home";
  auto in_sandbox = [&](const fs::path& host) {
    return inside + host.string().substr(app.dir.path().string().size());
  };
  const fs::path record = app.dir / "record";
  const fs::path compatdata = steam.root / "steamapps" / "compatdata" / "2399420";
  steam.write_config_info(compatdata, steam.add_build(steam.root, "Proton 8.0", record));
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
  const std::string game_name = "TovrinSim" + tag + ".exe";
  const fs::path game_exe = pfx / "drive_c" / "Games" / game_name;
  fs::create_directories(game_exe.parent_path());
  fs::copy_file(programs / "telemetry_game.exe", game_exe);
  // Named after this test run, so a run beside it on the machine is not counted.
  const std::string reader_name = "TelemetryReader" + tag + ".exe";
  const fs::path reader = pfx / "drive_c" / "Tools" / reader_name;
  fs::create_directories(reader.parent_path());
  fs::copy_file(programs / "telemetry_reader.exe", reader);

  auto game = app.add_game("Sim", game_name);
  auto companion = app.add_companion("Telemetry", reader.string());
  auto link = app.link(game.id, companion.id, 0, true);
  Monitor monitor(app.handle);
  const fs::path read = pfx / "drive_c" / "telemetry-read.txt";

  // Starts the game as `launch` says; the companion it is seen with: that
  // one started through the game's Wine, reads the game's memory and is the
  // one program of ours in the prefix's one server.
  auto play = [&](const std::string& launch, const std::string& how) {
    fs::remove(read);
    app.reaper.add(
        *app.real().spawn({testing::write_script(app.dir / "play.sh", launch).string(), {}, "", false}));
    std::optional<PrefixProcess> running;
    EXPECT_TRUE(eventually(
        [&] {
          running = running_in_prefix(pfx.string(), {}).game;
          return running && running->exe == wine;
        },
        std::chrono::seconds(60)));
    if (!running) return running;
    app.reaper.add(running->pid);
    // The game is seen by its name once Wine has loaded it, after a new
    // server has started the prefix's own services: seconds on a busy machine.
    EXPECT_TRUE(eventually(
        [&] {
          monitor.run_pass();
          auto status = app.status(game.id);
          return status && status->running;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(app.launches_settled());
    app.reap_statuses();
    auto status = app.status(game.id);
    if (!status || status->companion_statuses.size() != 1u) {
      ADD_FAILURE() << "no companion status: " << ::testing::PrintToString(app.logs.lines());
      return std::optional<PrefixProcess>();
    }
    EXPECT_EQ(status->companion_statuses[0].status, CompanionState::Running)
        << ::testing::PrintToString(app.logs.lines());
    const std::string started = "INFO tovrin_lib::platform: Starting " + reader.string() +
                                " in the Proton prefix " + pfx.string() + how;
    const std::string with = "with the Wine of the wineserver " + server_real + " (pid ";
    const auto lines = app.logs.lines();
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(),
        [&](const std::string& l) { return l.rfind(started, 0) == 0 && l.find(with) != std::string::npos; }))
        << started << "\n"
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(record)) << "the build config_info names ran";
    EXPECT_TRUE(eventually([&] { return fs::exists(read); }, std::chrono::seconds(60)));
    EXPECT_EQ(testing::read_file(read), "telemetry from the game");
    const auto now = processes_in_prefix(pfx.string());
    EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const PrefixProcess& p) { return p.server; }), 1);
    return running;
  };
  const std::string game_environment = "/usr/bin/env -i WINEDEBUG=-all PATH=/usr/bin:/bin ";

  // On the host: the companion is seen by its Windows name and closed at the game's stop.
  auto on_host = play("exec " + game_environment + testing::shell_word("WINEPREFIX=" + pfx.string()) + " " +
                          testing::shell_word(wine) + " " + testing::shell_word(game_exe.string()),
                      " with the Wine of the wineserver ");
  ASSERT_TRUE(on_host);
  const uint32_t first = *app.status(game.id)->companion_statuses[0].pid;
  EXPECT_EQ(collect_running_process_names(app.real()).count(reader_name), 1u);
  ::kill(static_cast<pid_t>(on_host->pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !app.real().exists(on_host->pid); }));
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  EXPECT_FALSE(app.real().exists(first));
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Auto-closing companion Telemetry (PID " +
                                std::to_string(first) + ") for game_id=" + std::to_string(game.id)));
  const std::string end_server =
      in_prefix + "'" + server.string() + "' -k; " + in_prefix + "'" + server.string() + "' -w";
  ASSERT_EQ(std::system(end_server.c_str()), 0);

  // Nothing runs the prefix now: a hand start would hold up the game's next start.
  auto hand_start_is_refused = [&] {
    CompanionStatus hand = launch_single_companion(app.handle, link);
    EXPECT_EQ(hand.status, CompanionState::Error);
    EXPECT_EQ(hand.error, "refused");
    const std::string wait = in_prefix + "timeout 20 '" + server.string() + "' -w";
    EXPECT_EQ(std::system(wait.c_str()), 0) << "the prefix is held: " << wait;
  };
  if (auto why = why_no_sandbox()) {
    hand_start_is_refused();
    GTEST_SKIP() << "the game on the host passed; in a sandbox it is not tried: " << *why;
  }

  // Steam's sandbox: a /tmp of its own (so a server of the game's there is
  // not ours), its own processes, the prefix at another path.
  auto sandboxed = play("exec /usr/bin/bwrap --bind / / --dev-bind /dev /dev --tmpfs /tmp --bind " +
                            testing::shell_word(app.dir.path().string()) + " " + inside + " --bind " +
                            testing::shell_word(app.dir.path().string()) + " " +
                            testing::shell_word(app.dir.path().string()) +
                            " --unshare-user --unshare-pid --unshare-ipc --proc /proc --as-pid-1 -- " +
                            game_environment + testing::shell_word("WINEPREFIX=" + in_sandbox(pfx) + "/") +
                            " " + testing::shell_word(wine) + " " + testing::shell_word(in_sandbox(game_exe)),
                        " inside the sandbox of its game (pid ");
  ASSERT_TRUE(sandboxed);
  ASSERT_TRUE(sandboxed->sandboxed);
  // The game ends, and its sandbox with everything in it.
  ::kill(static_cast<pid_t>(sandboxed->pid), SIGKILL);
  ASSERT_TRUE(
      eventually([&] { return processes_in_prefix(pfx.string()).empty(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(eventually([&] { return !app.real().exists(sandboxed->pid); }));
  EXPECT_TRUE(eventually([&] {
    monitor.run_pass();
    return !app.status(game.id)->running;
  }));
  ASSERT_TRUE(app.launches_settled());
  EXPECT_EQ(app.status(game.id)->companion_statuses[0].status, CompanionState::Idle);

  hand_start_is_refused();
}
#endif

}  // namespace
}  // namespace tovrin
