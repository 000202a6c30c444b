/*
 * Tests the companion launcher. parse_args splits an argument text, and launch_companions runs a
 * game's enabled links in order with their delays, recording each outcome in the game's status;
 * kill_all_companions, kill_companion and kill_process close them again. LauncherTest and
 * ClosingTest start real scripts and copies of sleep through TestApp, while FakeLauncherTest uses
 * app.fake, whose spawns, live pids and refusals the tests set and read. A recording sleeper can
 * run a callback in the middle of a run, which is how tests change statuses between two links.
 * Poisoned locks check what each function does when the database or the status table cannot be
 * locked.
 */
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/launch_plan.h"
#include "support/proton_prefix.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

using namespace testing;

TEST(ParseArgs, SplitsLikeTheLauncherSays) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // Quotes group text without being kept and may start mid-word, and an unclosed quote runs to the
  // end. A quoted empty string gives no argument. A backslash stays literal and does not escape
  // the quote after it, so in a\"b c" that quote still opens a quoted part, giving the single
  // argument a\b c.
  const Case cases[] = {
      {"-a  -b", {"-a", "-b"}},
      {"--title \"Race Day\" -v", {"--title", "Race Day", "-v"}},
      {"--name=\"My App\"", {"--name=My App"}},
      {"\"it's\"", {"it's"}},
      {"'word'", {"word"}},
      {"a \"b c", {"a", "b c"}},
      {"a 'b \"c d", {"a", "b \"c d"}},
      {"x \"\" y", {"x", "y"}},
      {"\"\"", {}},
      {"", {}},
      {" \t\n ", {}},
      {"C:\\Sim\\cfg.ini", {"C:\\Sim\\cfg.ini"}},
      {"a\\\"b c\"", {"a\\b c"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      // Unicode white space: no-break space, ideographic space, line separator.
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c\xE2\x80\xA8"
       "d",
       {"a", "b", "c", "d"}},
      // Other non-ASCII text and stray bytes stay as they are.
      {"\xC3\xA9t\xC3\xA9 \xFF"
       "x",
       {"\xC3\xA9t\xC3\xA9",
        "\xFF"
        "x"}},
      {"\"\xE3\x80\x80\"", {"\xE3\x80\x80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_args(c.text), c.expected) << c.text;
}

class LauncherTest : public ::testing::Test {
 protected:
  // FakeLauncherTest passes true, and its tests read app.fake's spawns; the plain fixture checks
  // real processes through app.real().
  explicit LauncherTest(bool fake = false) : app(fake) {}

  // A companion that records its arguments and folder, then stays alive.
  Companion recorder(const std::string& name, const std::string& args = "",
                     const std::string& working_dir = "") {
    auto out = app.dir / (name + ".out");
    // The script writes each argument in brackets, then its working folder, to a .tmp file and
    // renames it, so the .out file appears only once complete. exec sleep 30 then keeps the
    // process alive so its pid can be checked.
    auto script =
        write_script(app.dir / (name + ".sh"),
                     "printf '[%s]\\n' \"$@\" > '" + out.string() + ".tmp'; pwd >> '" + out.string() +
                         ".tmp'; mv '" + out.string() + ".tmp' '" + out.string() + "'; exec sleep 30");
    return app.add_companion(name, script.string(), args, working_dir);
  }

  void start_status(int64_t game_id) {
    // Marks the game as running, with no companion entries, before a launch.
    app.state().game_statuses.lock()->put_for_test(GameStatus{game_id, true, 1, {}});
  }

  TestApp app;
};

class FakeLauncherTest : public LauncherTest {
 protected:
  FakeLauncherTest() : LauncherTest(true) {}

  // A game with companions A, B and C linked in that order, with delays 1, 2, 3.
  struct ThreeLinks {
    Game game;
    Companion a, b, c;
  };
  // Delays 1, 2 and 3 let a sleeper callback tell by its argument which link is about to start.
  ThreeLinks three_links() {
    ThreeLinks t{app.add_game("Sim", "Sim.exe"), app.add_companion("A", "/opt/a"),
                 app.add_companion("B", "/opt/b"), app.add_companion("C", "/opt/c")};
    app.link(t.game.id, t.a.id, 1);
    app.link(t.game.id, t.b.id, 2);
    app.link(t.game.id, t.c.id, 3);
    return t;
  }
};

TEST_F(LauncherTest, LaunchesEnabledLinksInOrderWithArgumentsAndFolder) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto work = app.dir / "work";
  std::filesystem::create_directory(work);
  auto a = recorder("A", "--title \"Race Day\" -v", work.string());
  auto b = recorder("B");
  auto c = recorder("C");
  // Delays are 0, 10 and -4. B's link passes false as its fifth argument, and the results show B
  // left idle and never started.
  app.link(game.id, a.id, 0);
  app.link(game.id, b.id, 10, true, false);
  app.link(game.id, c.id, -4);
  start_status(game.id);

  auto results = launch_companions(app.handle, game.id);
  app.reap_statuses();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].companion_id, a.id);
  EXPECT_EQ(results[0].status, kRunning);
  EXPECT_EQ(results[1], (CompanionStatus{b.id, std::nullopt, kIdle}));
  EXPECT_EQ(results[2].status, kRunning);
  EXPECT_TRUE(app.sleeper.sleeps().empty());  // 0 and negative delays do not wait
  EXPECT_EQ(app.status(game.id)->companion_statuses, results);

  auto out = app.dir / "A.out";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(read_file(out), "[--title]\n[Race Day]\n[-v]\n" + work.string() + "\n");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(app.dir / "C.out"); }));
  // C has no working folder, so it runs in the test's current folder. With no arguments, printf
  // runs its format once and prints [].
  EXPECT_EQ(read_file(app.dir / "C.out"), "[]\n" + std::filesystem::current_path().string() + "\n");
  EXPECT_TRUE(app.real().exists(*results[0].pid));
  EXPECT_FALSE(std::filesystem::exists(app.dir / "B.out"));

  EXPECT_TRUE(
      app.logs.contains("INFO tovrin_lib::launcher::common: Launching companion: A (" + a.exe_path + ")"));
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Companion A launched with PID " +
                                std::to_string(*results[0].pid)));
}

TEST_F(FakeLauncherTest, SleepsEachDelayBeforeItsLaunch) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto a = app.add_companion("A", "/opt/a");
  auto b = app.add_companion("B", "/opt/b");
  auto c = app.add_companion("C", "/opt/c");
  app.link(game.id, a.id, 5);
  app.link(game.id, b.id, 10, true, false);
  app.link(game.id, c.id, 3);
  std::vector<std::pair<uint64_t, size_t>> seen;  // delay, launches before it
  // Records each delay with the number of spawns so far, which proves every sleep comes before its
  // own launch.
  app.sleeper.on_sleep = [&](uint64_t s) { seen.emplace_back(s, app.fake.spawns.size()); };

  auto results = launch_companions(app.handle, game.id);
  // 5 is slept before A with nothing started, and 3 before C after A. B's 10 is never slept
  // because its link is skipped.
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, size_t>>{{5, 0}, {3, 1}}));
  ASSERT_EQ(app.fake.spawns.size(), 2u);
  EXPECT_EQ(app.fake.spawns[0].program, "/opt/a");
  EXPECT_EQ(app.fake.spawns[1].program, "/opt/c");
  EXPECT_TRUE(app.fake.spawns[0].detached);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].status, kIdle);
  // A "Launch all" before the game's first start keeps what it started, so
  // that the start finds it: the game's status is made, not running.
  auto status = app.status(game.id);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->companion_statuses, results);
}

// The statuses a run shows are kept by the monitor and the closing as before:
// a later link's check sees what they made of the previous run's statuses.
TEST_F(FakeLauncherTest, ALaterLinkSeesThePreviousStatusesAsTheyStandAtItsTurn) {
  const ThreeLinks links = three_links();
  const Game& game = links.game;
  const Companion &b = links.b, &c = links.c;
  uint32_t old_b = app.fake.add("b");
  uint32_t old_c = app.fake.add("c");
  app.state().game_statuses.lock()->put_for_test(
      GameStatus{game.id, true, 1, {{b.id, old_b, kRunning}, {c.id, old_c, kRunning}}});
  // While the run waits for B's delay, the page stops B and C's process
  // ends, which the monitor's pass notices.
  app.sleeper.on_sleep = [&](uint64_t s) {
    // Acts only before B's launch, after A has started.
    if (s != 2) return;
    EXPECT_TRUE(kill_companion(app.handle, b.id));
    app.fake.remove(old_c);
    app.state().game_statuses.lock()->recheck_companions(game.id,
                                                         [&](uint32_t pid) { return app.fake.exists(pid); });
  };

  auto results = launch_companions(app.handle, game.id);
  ASSERT_EQ(app.fake.spawns.size(), 3u) << "B and C are started again, as their statuses hold no pid";
  ASSERT_EQ(results.size(), 3u);
  EXPECT_NE(results[1].pid, old_b);
  EXPECT_NE(results[2].pid, old_c);
  EXPECT_EQ(app.status(game.id)->companion_statuses, results);
}

// A companion stopped from the page while later links wait shows idle at
// once and stays so while the run goes on; the run's end stores its outcomes.
TEST_F(FakeLauncherTest, ACompanionStoppedDuringTheRunStaysIdleUntilItsEnd) {
  const ThreeLinks links = three_links();
  const Game& game = links.game;
  const Companion& a = links.a;
  app.state().game_statuses.lock()->put_for_test(GameStatus{game.id, true, 1, {}});
  std::vector<std::vector<CompanionStatus>> seen;
  // seen[0] is taken before A, seen[1] before B and seen[2] before C.
  app.sleeper.on_sleep = [&](uint64_t s) {
    if (s == 2) {
      EXPECT_TRUE(kill_companion(app.handle, a.id));
    }
    seen.push_back(app.status(game.id)->companion_statuses);
  };

  auto results = launch_companions(app.handle, game.id);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_EQ(seen.size(), 3u);
  // A, stopped during B's delay, shows idle at once with no pid.
  EXPECT_EQ(seen[1], (std::vector<CompanionStatus>{{a.id, std::nullopt, kIdle}}));
  // Before C, A is still idle and B's fresh result has been added: the statuses grow as the run
  // goes on.
  EXPECT_EQ(seen[2], (std::vector<CompanionStatus>{{a.id, std::nullopt, kIdle}, results[1]}));
  // At the end the run's own results replace the list.
  EXPECT_EQ(app.status(game.id)->companion_statuses, results);
}

class ThrowingSpawn : public testing::FakeProcessService {
 public:
  // Every spawn throws instead of returning a result.
  SpawnResult spawn(const SpawnRequest&) override { throw std::runtime_error("fork failed badly"); }
};

// An auto-launch runs on a thread of its own: an exception there is logged
// and ends that run alone.
TEST_F(FakeLauncherTest, AnExceptionInAnAutoLaunchIsLoggedAndEndsItsRun) {
  ThrowingSpawn processes;
  // The handle points at a local object, so it is set back to the fake before the test returns.
  app.handle.processes = &processes;
  auto game = app.add_game("Sim", "Sim.exe");
  auto a = app.add_companion("A", "/opt/a");
  app.link(game.id, a.id, 2);
  bool ended = false;
  // The auto-launch runs on its own thread, and launches_settled waits for it. The callback is not
  // called when the run ends in an exception.
  start_auto_launch(app.handle, game.id, [&](const std::vector<CompanionStatus>&) { ended = true; });
  ASSERT_TRUE(app.launches_settled());
  EXPECT_FALSE(ended);
  EXPECT_TRUE(app.logs.contains("ERROR tovrin_lib::launcher::common: Auto-launch for game_id=" +
                                std::to_string(game.id) + " failed: fork failed badly"));
  app.handle.processes = &app.fake;
}

TEST_F(FakeLauncherTest, EqualSortOrderKeepsLinkIdOrder) {
  auto game = app.add_game("Sim", "Sim.exe");
  std::vector<int64_t> links;
  for (const char* name : {"A", "B", "C"}) {
    auto c = app.add_companion(name, std::string("/opt/") + name);
    links.push_back(app.link(game.id, c.id).id);
  }
  {
    auto db = app.state().db.lock();
    // Gives A's link a later order than B and C, which stay equal and so keep the order in which
    // their links were made.
    ASSERT_TRUE(db->update_game_companion({links[0], 0, true, true, 1}).ok());
  }
  (void)launch_companions(app.handle, game.id);
  ASSERT_EQ(app.fake.spawns.size(), 3u);
  EXPECT_EQ(app.fake.spawns[0].program, "/opt/B");
  EXPECT_EQ(app.fake.spawns[1].program, "/opt/C");
  EXPECT_EQ(app.fake.spawns[2].program, "/opt/A");
}

TEST_F(FakeLauncherTest, ReusesACompanionThatIsStillRunningAfterItsDelay) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto a = app.add_companion("A", "/opt/a");
  app.link(game.id, a.id, 4);
  uint32_t alive = app.fake.add("a");
  // Two entries for A: pid 77 is no live fake process, the second pid is, and the live one is
  // reused.
  app.state().game_statuses.lock()->put_for_test(
      GameStatus{game.id, true, 1, {{a.id, 77, kIdle}, {a.id, alive, kRunning}}});

  auto results = launch_companions(app.handle, game.id);
  EXPECT_EQ(results, (std::vector<CompanionStatus>{{a.id, alive, kRunning}}));
  EXPECT_TRUE(app.fake.spawns.empty());
  // The delay is still slept before the check that finds the running copy.
  EXPECT_EQ(app.sleeper.sleeps(), std::vector<uint64_t>{4});
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Companion A (pid " +
                                std::to_string(alive) + ") is already running, skipping launch"));
}

TEST_F(LauncherTest, ACompanionThatCannotStartIsAnErrorAndTheOthersStillRun) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto text = app.dir / "readme.txt";
  // A text file without the execute bit.
  std::ofstream(text) << "not a program";
  auto missing = app.add_companion("Missing", (app.dir / "gone.exe").string());
  auto plain = app.add_companion("Plain", text.string());
  auto good = recorder("Good");
  app.link(game.id, missing.id);
  app.link(game.id, plain.id);
  app.link(game.id, good.id);
  start_status(game.id);

  auto results = launch_companions(app.handle, game.id);
  app.reap_statuses();
  ASSERT_EQ(results.size(), 3u);
  // Beside the reason, the file the player is told about.
  EXPECT_EQ(results[0], (CompanionStatus{missing.id, std::nullopt, kError, "not_found", missing.exe_path}));
  EXPECT_EQ(results[1], (CompanionStatus{plain.id, std::nullopt, kError, "not_executable", plain.exe_path}));
  EXPECT_EQ(results[2].status, kRunning);
  EXPECT_EQ(results[2].error, std::nullopt);
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: Failed to launch companion "
                        "Missing: Failed to spawn " +
                        missing.exe_path + ": No such file or directory (not_found)"))
      << ::testing::PrintToString(app.logs.lines());
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: Failed to launch companion "
                        "Plain: Failed to spawn " +
                        plain.exe_path + ": Permission denied (not_executable)"));
  // The game's status keeps the reasons for the page.
  auto recorded = *app.state().game_statuses.lock()->companions(game.id);
  EXPECT_EQ(recorded[0].error, "not_found");
  EXPECT_EQ(recorded[1].error, "not_executable");
}

// Input that would run something else than it shows, or harm what it touches,
// never starts a process; the others still run.
TEST_F(LauncherTest, RefusedCompanionsAreErrorsWithTheReason) {
  using namespace std::string_literals;
  auto game = app.add_game("Sim", "Sim.exe");
  testing::ProtonLibrary library(app.dir / "SteamLibrary");
  auto bin = app.dir / "bin";
  std::filesystem::create_directory(bin);
  write_script(bin / "wine", "exec sleep 30");
  // PATH gains a bin folder with a fake wine, so a Wine is found and SimHub's refusal cannot come
  // from its absence.
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  auto tool = write_script(app.dir / "tool.sh", "exec sleep 30");

  struct Case {
    Companion companion;
    std::string reason;
    std::string code;
  };
  // The \0 in these s-suffixed literals keeps the NUL and the text after it inside the string.
  const Case cases[] = {
      {app.add_companion("Hidden", tool.string() + "\0/opt/harmless-tool"s),
       "the program path holds a NUL byte", "refused"},
      {app.add_companion("Args", tool.string(), "--ok a\0b"s), "an argument holds a NUL byte", "refused"},
      {app.add_companion("Folder", tool.string(), "", app.dir.path().string() + "\0/x"s),
       "the working folder holds a NUL byte", "refused"},
      // No game runs the Proton prefix (Sim.exe is none of its programs): the
      // companion would hold up the game's start, and the system's Wine must
      // not run in it either.
      {app.add_companion("SimHub", library.program.string()),
       kGameNotRunning + library.pfx.string() +
           ": Proton waits for every program in a game's prefix to end "
           "before it starts the game, so a companion started there now would "
           "hold up the game's next start; start the game first",
       "refused"},
  };
  for (const auto& c : cases) app.link(game.id, c.companion.id);
  auto good = recorder("Good");
  app.link(game.id, good.id);
  start_status(game.id);

  auto results = launch_companions(app.handle, game.id);
  app.reap_statuses();
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(results.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    // A refusal's reason is what the player is told.
    EXPECT_EQ(results[i], (CompanionStatus{c.companion.id, std::nullopt, kError, c.code, c.reason}))
        << c.reason;
    const std::string line = "ERROR tovrin_lib::launcher::common: Failed to launch companion " +
                             c.companion.name + ": " + c.reason;
    const auto lines = app.logs.lines();
    // A log line matches exactly with the code in brackets, or, for a reason ending in a
    // semicolon, by its start and by the code at its end.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& logged) {
      return c.reason.back() == ';' ? logged.rfind(line, 0) == 0 && logged.ends_with(" (" + c.code + ")")
                                    : logged == line + " (" + c.code + ")";
    })) << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(results[4].status, kRunning);
  // The records keep the text whole.
  auto stored = app.state().db.lock()->get_game_companions(game.id);
  ASSERT_TRUE(stored.ok());
  // The stored path still holds its NUL and its tail, so the refusal happened at launch, not when
  // saving.
  EXPECT_EQ((*stored)[0].companion.exe_path, tool.string() + "\0/opt/harmless-tool"s);
}

TEST_F(FakeLauncherTest, LinksThatCannotBeReadEmptyTheStatusList) {
  auto game = app.add_game("Sim", "Sim.exe");
  // Companion 9 has no link and pid 5 is no live fake process, so nothing is launched and the
  // stale entry is dropped.
  app.state().game_statuses.lock()->put_for_test(GameStatus{game.id, true, 1, {{9, 5, kRunning}}});
  EXPECT_TRUE(launch_companions(app.handle, game.id).empty());
  EXPECT_TRUE(app.status(game.id)->companion_statuses.empty());
  // A copy that still runs stays tracked, so that Stop and the closing
  // still reach it.
  const uint32_t alive = app.fake.add("dash");
  app.state().game_statuses.lock()->put_for_test(
      GameStatus{game.id, true, 1, {{9, 5, kRunning}, {8, alive, kRunning}}});
  // An entry whose pid still runs is kept even without a link.
  EXPECT_EQ(launch_companions(app.handle, game.id), (std::vector<CompanionStatus>{{8, alive, kRunning}}));
}

TEST_F(FakeLauncherTest, PoisonedDatabaseLaunchesNothing) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto a = app.add_companion("A", "/opt/a");
  app.link(game.id, a.id);
  app.state().game_statuses.lock()->put_for_test(GameStatus{game.id, true, 1, {{a.id, 5, kIdle}}});
  // With the database lock poisoned the links cannot be read; nothing starts, and the status keeps
  // its single entry.
  app.state().db.poison_for_test();
  EXPECT_TRUE(launch_companions(app.handle, game.id).empty());
  EXPECT_TRUE(app.fake.spawns.empty());
  EXPECT_EQ(app.status(game.id)->companion_statuses.size(), 1u);
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: Failed to lock db in "
                        "launch_companions: poisoned lock: another task failed inside"));
}

TEST_F(FakeLauncherTest, PoisonedStatusesLaunchWithoutCheckAndStoreNothing) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto a = app.add_companion("A", "/opt/a");
  app.link(game.id, a.id);
  // Only the status lock is poisoned: the launch goes ahead without the running check, and no
  // status is stored.
  app.state().game_statuses.poison_for_test();
  auto results = launch_companions(app.handle, game.id);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, kRunning);
  EXPECT_EQ(app.fake.spawns.size(), 1u);
  EXPECT_TRUE(
      app.logs.contains("WARN tovrin_lib::launcher::common: Failed to lock game_statuses "
                        "in launch_single_companion: poisoned lock: another task failed "
                        "inside"));
  // This path logs only the warning, never a Launching companion line.
  for (const auto& line : app.logs.lines()) EXPECT_EQ(line.find("Launching companion"), std::string::npos);
  EXPECT_FALSE(app.status(game.id));
}

TEST_F(FakeLauncherTest, DisabledLinkIsIdleWithoutLocking) {
  GameCompanion link;
  link.companion_id = 4;
  link.enabled = false;
  app.state().game_statuses.poison_for_test();
  // A disabled link returns idle before touching the poisoned lock, so nothing is logged.
  EXPECT_EQ(launch_single_companion(app.handle, link), (CompanionStatus{4, std::nullopt, kIdle}));
  EXPECT_TRUE(app.logs.lines().empty());
}

class ClosingTest : public LauncherTest {
 protected:
  uint32_t start(const std::string& name) {
    // Starts a copy of sleep under the given name, detached, for 30 seconds. The reaper returns
    // the pid that statuses then hold.
    auto exe = copy_program("/bin/sleep", app.dir / name);
    auto pid = app.real().spawn({exe.string(), {"30"}, "", true});
    EXPECT_TRUE(pid.ok());
    return app.reaper.add(*pid);
  }
};

// The stop closes what closes with the game, and marks only that idle: a
// companion without auto-close runs on and stays tracked, a failed start
// keeps its reason. The closing itself runs apart from the caller.
TEST_F(ClosingTest, StopClosesWhatClosesWithTheGameAndMarksOnlyThatIdle) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto overlay = app.add_companion("Overlay", "/opt/overlay");
  auto voice = app.add_companion("Voice", "/opt/voice");
  auto wheel = app.add_companion("Wheel", "/opt/wheel");
  // A program left running in a Proton prefix holds up the game's next
  // start, so it closes with the game whatever its link says.
  auto dash = app.add_companion(
      "Dash", (app.dir / "library/steamapps/compatdata/4711/pfx/drive_c/Dash/dash.exe").string());
  // The fourth argument is auto-close. Overlay closes and Voice does not. Wheel's link is the
  // disabled one, and Dash closes only because of its prefix path.
  app.link(game.id, overlay.id, 0, true);
  app.link(game.id, voice.id, 0, false);
  app.link(game.id, wheel.id, 0, true, false);
  app.link(game.id, dash.id, 0, false);
  // Ignores SIGTERM, so closing it takes the SIGKILL path; the marker says the trap is set.
  auto stubborn = write_script(app.dir / "stubborn.sh",
                               "trap '' TERM; touch '" + (app.dir / "trapped").string() + "'; exec sleep 30");
  auto overlay_pid = app.reaper.add(*app.real().spawn({stubborn.string(), {}, "", true}));
  auto voice_pid = start("voice");
  auto dash_pid = start("dash");
  // The game is not running, and Wheel has no pid but does have an error reason.
  app.state().game_statuses.lock()->put_for_test(GameStatus{game.id,
                                                            false,
                                                            std::nullopt,
                                                            {{overlay.id, overlay_pid, kRunning},
                                                             {voice.id, voice_pid, kRunning},
                                                             {wheel.id, std::nullopt, kError, "not_found"},
                                                             {dash.id, dash_pid, kRunning}}});
  // Waits until the trap is set; a TERM sent earlier could end the script before it learns to
  // ignore TERM.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(app.dir / "trapped"); }));

  EXPECT_EQ(kill_all_companions(app.handle, game.id), std::vector<int64_t>{game.id});
  // The status is updated at once, before the closing finishes; launches_settled then waits for
  // the closing.
  EXPECT_EQ(app.status(game.id)->companion_statuses,
            (std::vector<CompanionStatus>{{overlay.id, std::nullopt, kIdle},
                                          {voice.id, voice_pid, kRunning},
                                          {wheel.id, std::nullopt, kError, "not_found"},
                                          {dash.id, std::nullopt, kIdle}}));
  ASSERT_TRUE(app.launches_settled());
  EXPECT_FALSE(app.real().exists(overlay_pid));
  EXPECT_FALSE(app.real().exists(dash_pid));
  EXPECT_TRUE(app.real().exists(voice_pid));
  EXPECT_TRUE(
      app.logs.contains("INFO tovrin_lib::launcher::common: Auto-closing companion Overlay "
                        "(PID " +
                        std::to_string(overlay_pid) + ") for game_id=" + std::to_string(game.id)));
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Closing companion Dash (PID " +
                                std::to_string(dash_pid) + ") for game_id=" + std::to_string(game.id) +
                                ": it runs in a Proton prefix, which Proton waits to see empty before the "
                                "game starts again"));
  // Voice is left alone, without any log line.
  for (const auto& line : app.logs.lines()) EXPECT_EQ(line.find("companion Voice"), std::string::npos);
}

// A refusal of the system is no closing: the log says so.
TEST_F(FakeLauncherTest, AClosingTheSystemRefusesIsLoggedAsRefused) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto overlay = app.add_companion("Overlay", "/opt/overlay");
  app.link(game.id, overlay.id, 0, true);
  const uint32_t pid = app.fake.add("overlay");
  // The fake refuses to end this pid.
  app.fake.refusing.insert(pid);
  app.state().game_statuses.lock()->put_for_test(
      GameStatus{game.id, false, std::nullopt, {{overlay.id, pid, kRunning}}});

  kill_all_companions(app.handle, game.id);
  ASSERT_TRUE(app.launches_settled());
  EXPECT_TRUE(app.fake.exists(pid));
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: The system refused to close companion "
                        "Overlay (PID " +
                        std::to_string(pid) + ") for game_id=" + std::to_string(game.id)));
}

TEST_F(ClosingTest, PoisonedLocksCloseNothing) {
  auto game = app.add_game("Sim", "Sim.exe");
  auto overlay = app.add_companion("Overlay", "/opt/overlay");
  app.link(game.id, overlay.id, 0, true);
  auto pid = start("overlay");
  GameStatus status{game.id, false, std::nullopt, {{overlay.id, pid, kRunning}}};
  app.state().game_statuses.lock()->put_for_test(status);

  app.state().db.poison_for_test();
  kill_all_companions(app.handle, game.id);
  EXPECT_TRUE(app.real().exists(pid));
  // The status is untouched, pid included.
  EXPECT_EQ(*app.status(game.id), status);
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: Failed to lock db in "
                        "kill_all_companions: poisoned lock: another task failed inside"));

  // A second app, with its status lock poisoned, holds the same live pid and must not close it
  // either.
  TestApp other;
  auto g2 = other.add_game("Sim", "Sim.exe");
  auto c2 = other.add_companion("Overlay", "/opt/overlay");
  other.link(g2.id, c2.id, 0, true);
  other.state().game_statuses.lock()->put_for_test(
      GameStatus{g2.id, false, std::nullopt, {{c2.id, pid, kRunning}}});
  other.state().game_statuses.poison_for_test();
  kill_all_companions(other.handle, g2.id);
  EXPECT_TRUE(app.real().exists(pid));
  EXPECT_EQ(other.status(g2.id)->companion_statuses[0].pid, pid);
}

TEST_F(ClosingTest, KillCompanionTakesTheFirstRecordedPidAndMarksEveryGame) {
  auto g1 = app.add_game("One", "One.exe");
  auto g2 = app.add_game("Two", "Two.exe");
  auto c = app.add_companion("Overlay", "/opt/overlay");
  auto pid = start("overlay");
  {
    // g1 lists the companion without a pid and g2 holds the pid. The first recorded pid is
    // therefore found in g2, and the entries in both games become idle.
    auto statuses = app.state().game_statuses.lock();
    statuses->put_for_test(GameStatus{g1.id, true, 1, {{c.id, std::nullopt, kError}}});
    statuses->put_for_test(GameStatus{g2.id, true, 1, {{c.id, pid, kRunning}}});
  }
  EXPECT_TRUE(kill_companion(app.handle, c.id));
  EXPECT_FALSE(app.real().exists(pid));
  EXPECT_EQ(app.status(g1.id)->companion_statuses[0], (CompanionStatus{c.id, std::nullopt, kIdle}));
  EXPECT_EQ(app.status(g2.id)->companion_statuses[0], (CompanionStatus{c.id, std::nullopt, kIdle}));
  EXPECT_TRUE(app.logs.contains("INFO tovrin_lib::launcher::common: Killing companion_id=" +
                                std::to_string(c.id) + " (PID " + std::to_string(pid) + ")"));

  // Now nothing holds a pid.
  EXPECT_FALSE(kill_companion(app.handle, c.id));
  EXPECT_TRUE(app.logs.contains("WARN tovrin_lib::launcher::common: No PID found for companion_id=" +
                                std::to_string(c.id) + ", cannot kill"));
  // An unknown companion id also gives false.
  EXPECT_FALSE(kill_companion(app.handle, 999));
}

TEST_F(ClosingTest, KillCompanionWhoseProcessEndedStillMarksIdle) {
  auto g = app.add_game("One", "One.exe");
  auto pid = start("overlay");
  app.real().kill(pid);
  app.state().game_statuses.lock()->put_for_test(GameStatus{g.id, true, 1, {{3, pid, kRunning}}});
  // The process is already gone, so the result is false, yet the entry still turns idle.
  EXPECT_FALSE(kill_companion(app.handle, 3));
  EXPECT_EQ(app.status(g.id)->companion_statuses[0], (CompanionStatus{3, std::nullopt, kIdle}));

  app.state().game_statuses.poison_for_test();
  // A poisoned status lock gives false and an error line.
  EXPECT_FALSE(kill_companion(app.handle, 3));
  EXPECT_TRUE(
      app.logs.contains("ERROR tovrin_lib::launcher::common: Failed to lock game_statuses "
                        "in kill_companion: poisoned lock: another task failed inside"));
}

TEST_F(ClosingTest, KillProcessWaitsUntilTheProcessHasEnded) {
  auto stubborn = write_script(app.dir / "stubborn.sh",
                               "trap '' TERM; touch '" + (app.dir / "ready").string() + "'; exec sleep 30");
  auto pid = app.reaper.add(*app.real().spawn({stubborn.string(), {}, "", true}));
  // TERM is ignored, so kill_process must go further and still returns true only after the process
  // is gone.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(app.dir / "ready"); }));
  EXPECT_TRUE(kill_process(app.real(), pid));
  EXPECT_FALSE(app.real().exists(pid));
  // A second call on the ended pid gives false.
  EXPECT_FALSE(kill_process(app.real(), pid));
  // A pid far above any started here gives false too.
  EXPECT_FALSE(kill_process(app.real(), 4194304 + 3));
}

}  // namespace
}  // namespace tovrin
