// One of Wine's own Windows programs as a real companion: started through
// Wine, seen by its Windows name, closed when the game stops.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/launch_plan.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::copy_program;
using testing::EnvScope;
using testing::eventually;
using testing::TestApp;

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

  std::string exe_name = "WineSim-" + tag + ".exe";
  auto game = app.add_game("Wine Sim", exe_name);
  auto game_exe = copy_program("/bin/sleep", app.dir / exe_name);
  auto pinger = app.add_companion("Pinger", (tools / windows_name).string(), "-n 600 127.0.0.1");
  app.link(game.id, pinger.id, 0, true);
  Monitor monitor(app.handle);

  auto game_pid = app.reaper.add(*app.real().spawn({game_exe.string(), {"60"}, "", false}));
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  auto status = app.status(game.id);
  ASSERT_TRUE(status && status->running);
  ASSERT_EQ(status->companion_statuses.size(), 1u);
  ASSERT_EQ(status->companion_statuses[0].status, CompanionState::Running)
      << ::testing::PrintToString(app.logs.lines());
  uint32_t pid = *status->companion_statuses[0].pid;

  // The first start in a new prefix sets the prefix up first.
  EXPECT_TRUE(eventually([&] { return collect_running_process_names(app.real()).count(windows_name) > 0; },
                         std::chrono::seconds(90)))
      << windows_name;
  monitor.run_pass();
  EXPECT_TRUE(app.real().exists(pid));
  EXPECT_EQ(app.status(game.id)->companion_statuses[0].status, CompanionState::Running);

  ::kill(static_cast<pid_t>(game_pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !app.real().exists(game_pid); }));
  monitor.run_pass();
  EXPECT_FALSE(app.real().exists(pid));
  EXPECT_EQ(collect_running_process_names(app.real()).count(windows_name), 0u);
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Auto-closing companion Pinger (PID " +
                                std::to_string(pid) + ") for game_id=" + std::to_string(game.id)));
  EXPECT_EQ(app.status(game.id)->companion_statuses[0].status, CompanionState::Idle);
}

}  // namespace
}  // namespace tovrin
