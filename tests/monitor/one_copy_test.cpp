// One live copy of each companion the program started, through the races of
// stops, launches from the page and games that share a companion: real games
// and companions (copies of sleep and small scripts), the real database and
// the real monitor passes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <sstream>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

using namespace testing;

class OneCopyTest : public ::testing::Test {
 protected:
  // A companion that writes its pid at each start, then stays. `stubborn`
  // ignores the terminate request; `noting` stays a shell that notes each
  // terminate request in <name>.term and goes on.
  enum class Kind { Plain, Stubborn, Noting };
  Companion companion(const std::string& name, Kind kind = Kind::Plain) {
    const auto log = app.dir / (name + ".log");
    std::string body = "echo $$ >> '" + log.string() + "'; ";
    if (kind == Kind::Plain) body += "exec sleep 60";
    if (kind == Kind::Stubborn) body = "trap '' TERM; " + body + "exec sleep 60";
    if (kind == Kind::Noting) {
      body = "trap \"echo term >> '" + (app.dir / (name + ".term")).string() + "'\" TERM; " + body +
             "while :; do sleep 1 & wait $!; done";
    }
    return app.add_companion(name, write_script(app.dir / (name + ".sh"), body).string());
  }
  // The pids of the companion's copies still running.
  std::vector<uint32_t> copies(const std::string& name) {
    std::istringstream log(read_file(app.dir / (name + ".log")));
    std::vector<uint32_t> alive;
    for (uint32_t pid = 0; log >> pid;) {
      if (seen_.insert(pid).second) app.reaper.add(pid);
      if (process_start_time(pid)) alive.push_back(pid);
    }
    return alive;
  }
  bool noted_term(const std::string& name) { return std::filesystem::exists(app.dir / (name + ".term")); }

  Game game(const std::string& name) {
    const std::string exe = name + "-" + std::to_string(::getpid()) + ".exe";
    copy_program("/bin/sleep", app.dir / exe);
    return app.add_game(name, exe);
  }
  uint32_t start(const Game& game) {
    auto pid = app.real().spawn({(app.dir / game.exe_name).string(), {"60"}, "", false});
    EXPECT_TRUE(pid.ok());
    app.reaper.add(*pid);
    EXPECT_TRUE(eventually([&] { return has_name(app.real(), game.exe_name); }));
    return *pid;
  }
  void stop(uint32_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !app.real().exists(pid); }));
  }
  // One pass, and the launch runs it started to their end.
  void pass() {
    monitor.run_pass();
    ASSERT_TRUE(app.launches_settled());
  }

  TestApp app;
  Monitor monitor{app.handle};
  std::set<uint32_t> seen_;
};

// Two games link one companion: the second start finds the copy the first
// started, both show it, the first stop leaves it to the game still
// running, and the last game that needs it closes it. Stop reaches it from
// either game.
TEST_F(OneCopyTest, ASharedCompanionRunsOnceForBothGamesAndClosesWithTheLastOfThem) {
  const Game a = game("SharedA");
  const Game b = game("SharedB");
  const Companion dash = companion("dash");
  app.link(a.id, dash.id);
  app.link(b.id, dash.id);

  for (bool stop_from_page : {false, true}) {
    const uint32_t a_pid = start(a);
    pass();
    ASSERT_TRUE(eventually([&] { return copies("dash").size() == 1u; }));
    const uint32_t copy = copies("dash")[0];
    const uint32_t b_pid = start(b);
    pass();
    EXPECT_EQ(copies("dash"), std::vector<uint32_t>{copy});
    EXPECT_EQ(app.status_of(a.id, dash.id), (CompanionStatus{dash.id, copy, kRunning}));
    EXPECT_EQ(app.status_of(b.id, dash.id), (CompanionStatus{dash.id, copy, kRunning}));

    if (stop_from_page) {
      EXPECT_TRUE(kill_companion(app.handle, dash.id));
      EXPECT_TRUE(copies("dash").empty());
      EXPECT_EQ(app.status_of(a.id, dash.id), (CompanionStatus{dash.id, std::nullopt, kIdle}));
      EXPECT_EQ(app.status_of(b.id, dash.id), (CompanionStatus{dash.id, std::nullopt, kIdle}));
      stop(a_pid);
      stop(b_pid);
      pass();
      continue;
    }
    stop(a_pid);
    pass();
    EXPECT_EQ(copies("dash"), std::vector<uint32_t>{copy}) << "game B still runs";
    EXPECT_EQ(app.status_of(a.id, dash.id), (CompanionStatus{dash.id, copy, kRunning}));
    stop(b_pid);
    pass();
    EXPECT_TRUE(copies("dash").empty());
    EXPECT_EQ(app.status_of(a.id, dash.id), (CompanionStatus{dash.id, std::nullopt, kIdle}));
    EXPECT_EQ(app.status_of(b.id, dash.id), (CompanionStatus{dash.id, std::nullopt, kIdle}));
  }
}

// "Launch all" before the game's first start: its start finds what that
// started, and its stop closes it.
TEST_F(OneCopyTest, ALaunchAllBeforeTheFirstStartIsTheCopyTheStartFinds) {
  const Game a = game("EarlyA");
  const Companion dash = companion("dash");
  app.link(a.id, dash.id);

  const auto launched = launch_companions(app.handle, a.id);
  ASSERT_EQ(launched.size(), 1u);
  ASSERT_TRUE(launched[0].pid);
  EXPECT_TRUE(eventually([&] { return copies("dash") == std::vector<uint32_t>{*launched[0].pid}; }));
  const uint32_t a_pid = start(a);
  pass();
  EXPECT_EQ(copies("dash"), std::vector<uint32_t>{*launched[0].pid});
  EXPECT_EQ(app.status_of(a.id, dash.id), launched[0]);
  stop(a_pid);
  pass();
  EXPECT_TRUE(copies("dash").empty());
}

// A "Launch all" while the stop closes the game's companions: what it
// starts is the game's again, shown with its pid, and Stop reaches it.
TEST_F(OneCopyTest, ACompanionStartedWhileTheStopClosesItsCopyIsTrackedAndStoppable) {
  const Game a = game("RaceA");
  const Companion dash = companion("dash", Kind::Noting);
  app.link(a.id, dash.id);
  const uint32_t a_pid = start(a);
  pass();
  ASSERT_TRUE(eventually([&] { return copies("dash").size() == 1u; }));
  const uint32_t closed = copies("dash")[0];

  stop(a_pid);
  auto stop_pass = std::async(std::launch::async, [&] { monitor.run_pass(); });
  ASSERT_TRUE(eventually([&] { return noted_term("dash"); }));
  const auto launched = launch_companions(app.handle, a.id);
  stop_pass.get();
  ASSERT_TRUE(app.launches_settled());
  ASSERT_EQ(launched.size(), 1u);
  ASSERT_TRUE(launched[0].pid);
  EXPECT_NE(*launched[0].pid, closed);
  EXPECT_TRUE(eventually([&] { return copies("dash") == std::vector<uint32_t>{*launched[0].pid}; }));
  EXPECT_EQ(app.status_of(a.id, dash.id), launched[0]);
  EXPECT_TRUE(kill_companion(app.handle, dash.id));
  EXPECT_TRUE(copies("dash").empty());
}

// Companions that ignore the terminate request hold up neither the stop's
// pass nor each other: they are closed together, apart from the pass.
TEST_F(OneCopyTest, CompanionsIgnoringTheTerminateRequestAreClosedTogetherApartFromThePass) {
  const std::chrono::milliseconds terminate_wait(1000);
  LinuxProcessService processes(
      ProcessTimings{std::chrono::milliseconds(10), terminate_wait, std::chrono::milliseconds(1000)});
  app.handle.processes = &processes;
  monitor = Monitor(app.handle);
  const Game a = game("StubbornA");
  std::vector<std::string> names{"stub1", "stub2", "stub3"};
  for (const auto& name : names) app.link(a.id, companion(name, Kind::Stubborn).id);
  const uint32_t a_pid = start(a);
  pass();
  for (const auto& name : names) ASSERT_TRUE(eventually([&] { return copies(name).size() == 1u; })) << name;

  stop(a_pid);
  const auto began = std::chrono::steady_clock::now();
  monitor.run_pass();
  for (const auto& name : names)
    EXPECT_EQ(copies(name).size(), 1u) << name << ": the pass waits for no closing";
  ASSERT_TRUE(app.launches_settled());
  const auto took = std::chrono::steady_clock::now() - began;
  for (const auto& name : names) EXPECT_TRUE(copies(name).empty()) << name;
  // One after another they would take three terminate waits at least.
  EXPECT_LT(took, 2.5 * terminate_wait)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace tovrin
