// A game's launch run waits its delays apart from the monitor's passes: real
// games and companions (copies of sleep and small scripts), the real database
// and the real, wakeable sleeper, so a 60 s delay is truly pending while the
// passes go on; the clock is fixed and moved by hand, so a session's stored
// duration is exactly the time between its two passes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

using namespace testing;

size_t count_lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class LaunchRunTest : public ::testing::Test {
 protected:
  LaunchRunTest() {
    app.handle.sleeper = nullptr;  // the real sleeper: delays truly wait
  }
  ~LaunchRunTest() override {
    for (uint32_t pid : games_) {
      if (app.real().exists(pid)) app.real().kill(pid);
    }
  }

  // A companion that writes one line per start to its log, then stays.
  Companion companion(const std::string& name) {
    auto log = app.dir / (name + ".log");
    auto script = write_script(app.dir / (name + ".sh"), "echo $$ >> '" + log.string() + "'; exec sleep 60");
    return app.add_companion(name, script.string());
  }
  size_t starts(const std::string& name) { return count_lines(read_file(app.dir / (name + ".log"))); }

  // A game's executable, unique to this test process.
  std::string game_exe(const std::string& name) {
    std::string exe_name = name + "-" + std::to_string(::getpid()) + ".exe";
    copy_program("/bin/sleep", app.dir / exe_name);
    return exe_name;
  }
  uint32_t start_game(const std::string& exe_name) {
    auto pid = app.real().spawn({(app.dir / exe_name).string(), {"60"}, "", false});
    EXPECT_TRUE(pid.ok());
    games_.push_back(*pid);
    app.reaper.add(*pid);
    EXPECT_TRUE(eventually([&] { return testing::has_name(app.real(), exe_name); }));
    return *pid;
  }
  void stop_game(uint32_t pid) {
    app.real().kill(pid);
    ASSERT_TRUE(eventually([&] { return !app.real().exists(pid); }));
  }

  bool shows_running(int64_t game_id, int64_t companion_id) {
    auto c = app.status_of(game_id, companion_id);
    return c && c->status == kRunning && c->pid;
  }

  // A game of `name`, linked to an overlay started at once and a late
  // companion after `late_delay` s.
  struct TwoLinks {
    std::string exe;
    Game game;
    Companion overlay;
    Companion late;
  };
  TwoLinks game_with_overlay_and_late(const std::string& name, int32_t late_delay = 60,
                                      bool auto_launch = true) {
    TwoLinks linked{game_exe(name), {}, companion("overlay"), companion("late")};
    linked.game = app.add_game(name, linked.exe, auto_launch);
    app.link(linked.game.id, linked.overlay.id, 0, true);
    app.link(linked.game.id, linked.late.id, late_delay, true);
    return linked;
  }

  // The overlay's pid once its status shows it running (it is reaped after
  // the test); none if it never does.
  std::optional<uint32_t> running_overlay(const TwoLinks& linked) {
    if (!eventually([&] { return shows_running(linked.game.id, linked.overlay.id); })) return std::nullopt;
    const uint32_t pid = *app.status_of(linked.game.id, linked.overlay.id)->pid;
    app.reaper.add(pid);
    return pid;
  }

  std::vector<Session> sessions(int64_t game_id) { return *app.state().db.lock()->get_sessions(game_id, -1); }

  TestApp app;
  std::vector<uint32_t> games_;
};

// Links of delays 0 and 60 s, a game that ends 8 s in: its stop pass closes
// the session at 8 s, cancels the waiting run (the delayed companion is never
// started) and closes the first companion.
TEST_F(LaunchRunTest, AStopCancelsTheRunStillWaitingAndClosesWhatItStarted) {
  const auto linked = game_with_overlay_and_late("Endurance");
  const auto& [exe, game, overlay, late] = linked;
  Monitor monitor(app.handle);

  uint32_t game_pid = start_game(exe);
  monitor.run_pass();
  EXPECT_EQ(app.events.names(), std::vector<std::string>{"game-started"});
  const auto running = running_overlay(linked);
  ASSERT_TRUE(running);
  const uint32_t overlay_pid = *running;
  ASSERT_TRUE(eventually([&] { return starts("overlay") == 1; }));
  EXPECT_EQ(app.state().launch_runs.active(), 1u) << "the run waits for the late companion";

  app.clock.advance_secs(8);
  stop_game(game_pid);
  app.events.clear();
  monitor.run_pass();
  EXPECT_EQ(app.events.names(),
            (std::vector<std::string>{"game-stopped", "companions-closed", "status-update"}));
  ASSERT_TRUE(app.launches_settled());
  EXPECT_FALSE(app.real().exists(overlay_pid));
  EXPECT_EQ(starts("overlay"), 1u);
  EXPECT_EQ(starts("late"), 0u);
  auto stored = sessions(game.id);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].duration_secs, 8);
  EXPECT_EQ(stored[0].companions_launched, 1);
  const auto stopped = app.status(game.id);
  for (const auto& c : stopped->companion_statuses) {
    EXPECT_EQ(c.status, kIdle);
    EXPECT_FALSE(c.pid);
  }
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Auto-launch for game_id=" +
                                std::to_string(game.id) + " cancelled after 1 of 2 link(s)"));
}

// While one game's run waits a long delay, another game starts and stops:
// each is seen at the next pass, and its session is its own run.
TEST_F(LaunchRunTest, AnotherGameIsSeenWhileARunWaits) {
  auto slow_exe = game_exe("Slow");
  auto quick_exe = game_exe("Quick");
  auto slow = app.add_game("Slow", slow_exe);
  auto quick = app.add_game("Quick", quick_exe);
  auto late = companion("late");
  app.link(slow.id, late.id, 60, true);
  Monitor monitor(app.handle);

  start_game(slow_exe);
  monitor.run_pass();
  ASSERT_TRUE(app.active_session(slow.id));

  uint32_t quick_pid = start_game(quick_exe);
  app.events.clear();
  monitor.run_pass();
  EXPECT_EQ(app.events.names(), (std::vector<std::string>{"status-update", "game-started"}));
  app.clock.advance_secs(5);
  stop_game(quick_pid);
  app.events.clear();
  monitor.run_pass();
  EXPECT_EQ(app.events.names(), (std::vector<std::string>{"status-update", "game-stopped",
                                                          "companions-closed", "status-update"}));
  auto stored = sessions(quick.id);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].duration_secs, 5);
  EXPECT_EQ(starts("late"), 0u);
  EXPECT_EQ(app.state().launch_runs.active(), 1u) << "the slow game's run still waits";
}

// A game that stops and starts again while its run waits: two sessions with
// their own durations, one run each, no companion started twice by one run,
// and the first run never starts anything again.
TEST_F(LaunchRunTest, ARestartOpensANewSessionAndANewRun) {
  const auto linked = game_with_overlay_and_late("Restart");
  const auto& [exe, game, overlay, late] = linked;
  Monitor monitor(app.handle);

  uint32_t first = start_game(exe);
  monitor.run_pass();
  ASSERT_TRUE(running_overlay(linked));
  ASSERT_TRUE(eventually([&] { return starts("overlay") == 1; }));
  app.clock.advance_secs(4);
  stop_game(first);
  monitor.run_pass();

  app.clock.advance_secs(3);
  uint32_t second = start_game(exe);
  monitor.run_pass();
  ASSERT_TRUE(running_overlay(linked));
  ASSERT_TRUE(eventually([&] { return starts("overlay") == 2; }));
  EXPECT_EQ(app.state().launch_runs.active(), 1u) << "only the second start's run";
  app.clock.advance_secs(6);
  stop_game(second);
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());

  EXPECT_EQ(starts("overlay"), 2u) << "once per run";
  EXPECT_EQ(starts("late"), 0u);
  auto stored = sessions(game.id);
  ASSERT_EQ(stored.size(), 2u);
  std::vector<std::optional<int64_t>> durations{stored[0].duration_secs, stored[1].duration_secs};
  std::sort(durations.begin(), durations.end());
  EXPECT_EQ(durations, (std::vector<std::optional<int64_t>>{4, 6}));
}

// A click on "Launch all" while the auto-launch run waits finds the
// companion that run started and does not start it again.
TEST_F(LaunchRunTest, ALaunchAllBesideTheAutoLaunchStartsNothingTwice) {
  const auto linked = game_with_overlay_and_late("Twice");
  const auto& [exe, game, overlay, late] = linked;
  Monitor monitor(app.handle);
  start_game(exe);
  monitor.run_pass();
  const auto running = running_overlay(linked);
  ASSERT_TRUE(running);
  const uint32_t overlay_pid = *running;

  const int64_t game_id = game.id;  // a lambda may not capture a structured binding before clang 16
  std::thread manual([&] { (void)launch_companions(app.handle, game_id); });
  EXPECT_TRUE(eventually([&] {
    return app.logs.contains("INFO tovrin_lib::launcher::common: Companion overlay (pid " +
                             std::to_string(overlay_pid) + ") is already running, skipping launch");
  }));
  cancel_all_launches(app.handle);
  manual.join();
  ASSERT_TRUE(app.launches_settled());
  EXPECT_EQ(starts("overlay"), 1u);
  EXPECT_EQ(starts("late"), 0u);
  EXPECT_EQ(app.status_of(game.id, overlay.id)->pid, overlay_pid);
}

// The program's quit cancels every run, the page's "Launch all" too, without
// starting more.
TEST_F(LaunchRunTest, QuitCancelsEveryRun) {
  auto exe = game_exe("Quit");
  auto game = app.add_game("Quit", exe);
  auto other = app.add_game("Other", "Other-never-running.exe");
  auto late = companion("late");
  auto later = companion("later");
  app.link(game.id, late.id, 60, true);
  app.link(other.id, later.id, 60, true);
  Monitor monitor(app.handle);
  start_game(exe);
  monitor.run_pass();
  std::thread manual([&] { (void)launch_companions(app.handle, other.id); });
  ASSERT_TRUE(eventually([&] { return app.state().launch_runs.active() == 2; }));

  cancel_all_launches(app.handle);
  manual.join();
  ASSERT_TRUE(app.launches_settled());
  EXPECT_EQ(starts("late"), 0u);
  EXPECT_EQ(starts("later"), 0u);
  // And none starts after.
  EXPECT_TRUE(launch_companions(app.handle, other.id).empty());
  EXPECT_EQ(starts("later"), 0u);
}

// A "Launch all" of the page goes on after the game's stop, and what it
// stores and answers is what really runs: the companion the stop closed is
// idle, not "running" with a dead pid.
TEST_F(LaunchRunTest, ALaunchAllGoesOnAfterTheStopAndShowsWhatRuns) {
  testing::FakeSleeper gate;
  std::promise<void> waiting;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  gate.on_sleep = [&](uint64_t) {
    waiting.set_value();
    released.wait();
  };
  app.handle.sleeper = &gate;
  const auto& [exe, game, overlay, late] = game_with_overlay_and_late("Manual", 20, false);
  Monitor monitor(app.handle);
  uint32_t game_pid = start_game(exe);
  monitor.run_pass();

  std::future<std::vector<CompanionStatus>> answer = std::async(
      std::launch::async, [&, game_id = game.id] { return launch_companions(app.handle, game_id); });
  waiting.get_future().wait();
  const uint32_t overlay_pid = *app.status_of(game.id, overlay.id)->pid;
  app.reaper.add(overlay_pid);
  stop_game(game_pid);
  monitor.run_pass();
  EXPECT_TRUE(eventually([&] { return !app.real().exists(overlay_pid); }));
  release.set_value();
  auto results = answer.get();
  app.reap_statuses();

  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (CompanionStatus{overlay.id, std::nullopt, kIdle}));
  EXPECT_EQ(results[1].status, kRunning);
  EXPECT_TRUE(app.real().exists(*results[1].pid));
  EXPECT_EQ(app.status(game.id)->companion_statuses, results);
  EXPECT_TRUE(eventually([&] { return starts("late") == 1; }));
  // The Stop control finds the live one.
  EXPECT_TRUE(kill_companion(app.handle, late.id));
}

}  // namespace
}  // namespace tovrin
