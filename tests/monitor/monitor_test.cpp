/*
 * Tests for the process monitor. Each pass compares running process names with every stored game's
 * exe name. On a change it runs the start, running or stop handler, which opens or closes a
 * session, launches or closes companions, and emits events. The MonitorFlow tests drive real child
 * processes. The fixture tests use a fake process service, clock, sleeper and event sink to walk
 * the decision table, the name rules and the failure paths: poisoned locks, an unreadable table,
 * throwing services and failing emits. `was_running()` is read after passes to see the verdict per
 * game id.
 */
#include "monitor/monitor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "model/json_writer.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

using namespace testing;

// Expected tail of every lock-failure log, whether the lock was poisoned by `poison_for_test` or
// by a throw while it was held.
constexpr const char* kPoison = "poisoned lock: another task failed inside";

// JSON body expected for game-started, game-stopped and companions-closed events, e.g. id 7 gives
// {"game_id":7}.
std::string payload(int64_t id) { return "{\"game_id\":" + std::to_string(id) + "}"; }

// Expected log line: level, the monitor's target, then the text, e.g. mon("WARN", "x") gives "WARN
// tovrin_lib::monitor: x".
std::string mon(const std::string& level, const std::string& text) {
  return level + " tovrin_lib::monitor: " + text;
}

// A real game and its real companions, from start to stop.
TEST(MonitorFlow, AGameStartedByHandRunsItsCompanionsAndClosesThem) {
  TestApp app;
  // Unique per test process, so parallel tests never see each other's game;
  // longer than the kernel's 15 bytes.
  std::string exe_name = "FakeGame-" + std::to_string(::getpid()) + ".exe";
  auto game = app.add_game("Fake Game", exe_name);
  // The game is a copy of sleep under the game's exe name, so the process carries that name while
  // it runs for 30 seconds.
  auto exe = copy_program("/bin/sleep", app.dir / exe_name);
  auto work = app.dir / "overlay folder";
  std::filesystem::create_directory(work);
  auto out = app.dir / "overlay.out";
  // The overlay writes each argument in brackets on its own line, then its working directory, to a
  // temporary file that is renamed into place, so the test never reads a half-written file; it
  // then execs sleep to stay alive as a companion.
  auto overlay_exe =
      write_script(app.dir / "overlay.sh", "printf '[%s]\\n' \"$@\" > '" + out.string() + ".tmp'; pwd >> '" +
                                               out.string() + ".tmp'; mv '" + out.string() + ".tmp' '" +
                                               out.string() + "'; exec sleep 30");
  // Ignoring SIGTERM forces closing to escalate to a kill, which the stop section checks.
  auto stubborn_exe = write_script(app.dir / "stubborn.sh", "trap '' TERM; exec sleep 30");
  auto voice_exe = copy_program("/bin/sleep", app.dir / "voice");
  // The argument string is expected to split as a shell would, into "--hud" and "Race Day"; the
  // working folder's name also holds a space.
  auto overlay = app.add_companion("Overlay", overlay_exe.string(), "--hud 'Race Day'", work.string());
  auto stubborn = app.add_companion("Telemetry", stubborn_exe.string());
  auto voice = app.add_companion("Voice", voice_exe.string(), "30");
  auto disabled = app.add_companion("Wheel", "/nonexistent/wheel");
  // The third argument appears as the recorded sleeps before launches: 2 and 1 are slept, 0 adds
  // no sleep. The Wheel link, whose last argument is false, is never launched and stays idle at
  // index 3.
  app.link(game.id, overlay.id, 2, true);
  app.link(game.id, stubborn.id, 1, true);
  app.link(game.id, voice.id, 0, false);
  app.link(game.id, disabled.id, 5, true, false);
  Monitor monitor(app.handle);

  // Nothing runs yet, so the pass emits nothing and records the game as not running.
  monitor.run_pass();
  EXPECT_TRUE(app.events.events().empty());
  EXPECT_EQ(monitor.was_running().at(game.id), false);

  auto game_pid = app.reaper.add(*app.real().spawn({exe.string(), {"30"}, "", false}));
  monitor.run_pass();
  // Launches run apart from the pass, so sleeps, statuses and the launch count are checked only
  // once they have settled.
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  EXPECT_EQ(app.events.events(),
            (std::vector<RecordingEventSink::Event>{{"game-started", payload(game.id)}}));
  // Only nonzero delays are slept: overlay 2, telemetry 1, voice 0.
  EXPECT_EQ(app.sleeper.sleeps(), (std::vector<uint64_t>{2, 1}));
  auto status = app.status(game.id);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->running);
  // The session start is the test clock's current value.
  EXPECT_EQ(status->session_start, 1735689600000);
  // Companion statuses follow the order the companions were linked here: overlay, telemetry,
  // voice, then the disabled Wheel.
  ASSERT_EQ(status->companion_statuses.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(status->companion_statuses[i].status, kRunning) << i;
    EXPECT_TRUE(app.real().exists(*status->companion_statuses[i].pid)) << i;
  }
  EXPECT_EQ(status->companion_statuses[3], (CompanionStatus{disabled.id, std::nullopt, kIdle}));
  auto session_id = app.active_session(game.id);
  ASSERT_TRUE(session_id);
  // Three enabled links were launched, so the new session records 3.
  EXPECT_EQ(app.session(*session_id)->companions_launched, 3);
  EXPECT_TRUE(app.logs.contains(mon("INFO", "Game detected: game_id=" + std::to_string(game.id))));
  EXPECT_TRUE(app.logs.contains(mon(
      "INFO", "Session " + std::to_string(*session_id) + " created for game_id=" + std::to_string(game.id))));
  EXPECT_TRUE(
      app.logs.contains(mon("INFO", "Auto-launched 3 companion(s) for game_id=" + std::to_string(game.id))));
  // The file appears only after the rename, so its contents are complete when read: both
  // arguments, then the working folder.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(testing::read_file(out), "[--hud]\n[Race Day]\n" + work.string() + "\n");

  // Later passes: the whole status, every time.
  app.events.clear();
  // While the game keeps running, each pass emits one status-update carrying the whole status,
  // unchanged from the snapshot taken after start.
  monitor.run_pass();
  monitor.run_pass();
  EXPECT_EQ(app.events.events(),
            (std::vector<RecordingEventSink::Event>{{"status-update", json_text(*status)},
                                                    {"status-update", json_text(*status)}}));

  // The player closes the voice program: idle on the next pass, no zombie.
  uint32_t voice_pid = *status->companion_statuses[2].pid;
  ::kill(static_cast<pid_t>(voice_pid), SIGTERM);
  // The pass runs only after the voice process is gone, so that pass must see its pid missing.
  ASSERT_TRUE(eventually([&] { return !app.real().exists(voice_pid); }));
  app.events.clear();
  monitor.run_pass();
  auto after = app.status(game.id);
  EXPECT_EQ(after->companion_statuses[2], (CompanionStatus{voice.id, std::nullopt, kIdle}));
  // The last event of the pass carries the updated status, with voice now idle.
  EXPECT_EQ(app.events.events().back().payload, json_text(*after));

  // The game ends.
  ::kill(static_cast<pid_t>(game_pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !app.real().exists(game_pid); }));
  // Advancing the clock 65 seconds makes the session's duration exactly 65.
  app.clock.advance_secs(65);
  app.events.clear();
  monitor.run_pass();
  // Closed apart from the pass; the stubborn one takes the kill.
  ASSERT_TRUE(app.launches_settled());
  // Overlay and telemetry must both be gone; telemetry ignored TERM, so only a kill could end it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(app.real().exists(*status->companion_statuses[i].pid)) << i;
  }
  auto stopped = app.status(game.id);
  EXPECT_EQ(app.events.events(),
            (std::vector<RecordingEventSink::Event>{{"game-stopped", payload(game.id)},
                                                    {"companions-closed", payload(game.id)},
                                                    {"status-update", json_text(*stopped)}}));
  auto closed = app.session(*session_id);
  EXPECT_EQ(closed->duration_secs, 65);
  EXPECT_EQ(closed->companions_launched, 2);  // the two still running at the stop
  EXPECT_FALSE(stopped->running);
  EXPECT_FALSE(stopped->session_start);
  for (const auto& c : stopped->companion_statuses) {
    EXPECT_EQ(c.status, kIdle);
    EXPECT_FALSE(c.pid);
  }
  EXPECT_TRUE(app.logs.contains(mon("INFO", "Session " + std::to_string(*session_id) + " ended for game_id=" +
                                                std::to_string(game.id) + " (duration: 65s)")));
  EXPECT_FALSE(app.active_session(game.id));
  // After the stop the map holds false for the game, so the next pass would not stop it again.
  EXPECT_EQ(monitor.was_running().at(game.id), false);
}

TEST(MonitorFlow, SeesAWindowsPathGame) {
  TestApp app;
  // The third argument false turns auto-launch off, so only detection is under test.
  auto game = app.add_game("iRacing", "iRacingSim64DX11.exe", false);
  auto exe = copy_program("/bin/sleep", app.dir / "iRacingSim64DX11.exe");
  // bash's exec -a starts the program with a Windows path as argv[0], so the monitor must take the
  // part after the last backslash to match the exe name.
  app.reaper.add(
      *app.real().spawn({"/bin/bash",
                         {"-c", "exec -a 'C:\\Games\\iRacingSim64DX11.exe' '" + exe.string() + "' 30"},
                         "",
                         true}));
  Monitor monitor(app.handle);
  // The pass is repeated until detection, because the process may not have exec'd under its new
  // name yet.
  ASSERT_TRUE(eventually([&] {
    monitor.run_pass();
    return app.status(game.id).has_value();
  }));
  EXPECT_EQ(app.events.names(), std::vector<std::string>{"game-started"});
}

// Wine names a process by the spelling it was started with, so a Windows
// game is seen in any ASCII letter case; a native one only as it is spelt.
TEST(MonitorFlow, WindowsNamesMatchInAnyLetterCaseNativeNamesExactly) {
  TestApp app;
  // The pid modulo 100000 keeps the names unique per test process and short.
  const std::string tag = std::to_string(::getpid() % 100000);
  // Expected rules: a Windows name matches in any ASCII letter case; a native name must match
  // exactly; non-ASCII letters are compared by their bytes.
  struct Case {
    std::string exe_name;  // the game's
    std::string argv0;     // what the process was started as
    bool detected;
  } cases[] = {
      {"quxsim" + tag + ".exe", "C:/X/QuxSim" + tag + ".EXE", true},
      {"QUXWIN" + tag + ".EXE", "C:\\Games\\QuxWin" + tag + ".exe", true},
      {"quxsame" + tag + ".exe", "quxsame" + tag + ".exe", true},
      {"CaseNat" + tag, "casenat" + tag, false},
      {"casenat" + tag, "casenat" + tag, true},
      {"Ärger" + tag + ".exe", "C:/X/ärger" + tag + ".EXE", false},     // not an ASCII letter
      {"QuxDiff" + tag + ".exe", "C:/X/QuxDif" + tag + ".exe", false},  // more than the case differs
  };
  std::vector<int64_t> ids;
  // Each game's name is its exe name, so a failed expectation prints which case it was.
  for (const auto& c : cases) ids.push_back(app.add_game(c.exe_name, c.exe_name, false).id);
  // Each native one is a copy of sleep under its name, so the kernel's name
  // is the same; the Windows ones are sleep with a Windows path as argv[0].
  // Two cases share a name: the copy is made once, as the second could not
  // overwrite it while the first runs it.
  for (const auto& c : cases) {
    std::string program = "/bin/sleep";
    // An argv0 with no path separator is a native case, which needs a real file of that name to
    // run.
    if (c.argv0.find('/') == std::string::npos && c.argv0.find('\\') == std::string::npos) {
      const auto copy = app.dir / c.argv0;
      // Only the first of the two cases that share a name makes the copy; the second reuses it.
      program = (std::filesystem::exists(copy) ? copy : copy_program("/bin/sleep", copy)).string();
    }
    app.reaper.add(
        *app.real().spawn({"/bin/bash", {"-c", "exec -a '" + c.argv0 + "' '" + program + "' 30"}, "", true}));
  }
  // Waits until every case is visible under its base name, e.g. "C:\Games\QuxWin42.exe" must show
  // as "QuxWin42.exe"; without this the single pass below could miss a slow start.
  ASSERT_TRUE(eventually([&] {
    auto names = collect_running_process_names(app.real());
    return std::all_of(std::begin(cases), std::end(cases), [&](const Case& c) {
      auto cut = c.argv0.find_last_of("/\\");
      return names.count(cut == std::string::npos ? c.argv0 : c.argv0.substr(cut + 1)) > 0;
    });
  })) << "every process under its name";
  Monitor monitor(app.handle);
  monitor.run_pass();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A single pass after all processes are visible must give exactly each case's expected
    // verdict.
    EXPECT_EQ(monitor.was_running().at(ids[i]), cases[i].detected)
        << cases[i].exe_name << " / " << cases[i].argv0;
  }
}

// Another local user's process named like a game is no game of ours.
TEST(MonitorFlow, AnotherUsersProcessNeverStartsAGame) {
  // Running a process as another user needs root; otherwise the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process of another user needs root";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
  TestApp app;
  std::string exe_name = "SharedSim-" + std::to_string(::getpid()) + ".exe";
  auto game = app.add_game("Shared Sim", exe_name);
  auto companion =
      app.add_companion("Overlay", copy_program("/bin/sleep", app.dir / "overlay").string(), "30");
  app.link(game.id, companion.id);
  namespace fs = std::filesystem;
  // Others need read and execute rights on the folder and the copy, or the other user could not
  // run the game.
  fs::permissions(app.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  auto exe = copy_program("/bin/sleep", app.dir / exe_name);
  fs::permissions(exe, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // setpriv switches to another uid and gid, with no supplementary groups, before exec'ing the
  // game.
  auto pid = app.real().spawn({"/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", exe.string(), "30"},
                               "",
                               true});
  ASSERT_TRUE(pid.ok()) << pid.error();
  app.reaper.add(*pid);
  std::string proc = "/proc/" + std::to_string(*pid);
  // Waits until the game has replaced setpriv in the process and the /proc entry shows the other
  // uid, so the passes below judge the finished process.
  ASSERT_TRUE(eventually([&] {
    struct stat st{};
    return testing::read_file(proc + "/cmdline").find(exe_name) != std::string::npos &&
           ::stat(proc.c_str(), &st) == 0 && st.st_uid == 65534;
  }));

  Monitor monitor(app.handle);
  // Two passes show that neither a start nor a running pass is triggered.
  monitor.run_pass();
  monitor.run_pass();
  EXPECT_TRUE(app.events.events().empty());
  EXPECT_FALSE(app.status(game.id));
  EXPECT_FALSE(app.active_session(game.id));
  EXPECT_EQ(monitor.was_running().at(game.id), false);

  // The same program run by us is.
  app.reaper.add(*app.real().spawn({exe.string(), {"30"}, "", true}));
  // The same executable started by this user must start the game, polled until its name is
  // visible.
  ASSERT_TRUE(eventually([&] {
    monitor.run_pass();
    return app.status(game.id).has_value();
  }));
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  EXPECT_EQ(app.events.names(), std::vector<std::string>{"game-started"});
}

class MonitorTest : public ::testing::Test {
 protected:
  // The TestApp is built with true, and these tests drive `app.fake` instead of real processes.
  // The monitor is built from `app.handle`, so `app` must stay declared before `monitor`.
  MonitorTest() : app(true), monitor(app.handle) {}
  TestApp app;
  Monitor monitor;
};

TEST_F(MonitorTest, JudgesEveryGameByItsName) {
  auto a = app.add_game("A", "Game.exe", false);
  auto b = app.add_game("B", "Game.exe", false);  // same exe: both handled
  auto c = app.add_game("C", "game.EXE", false);  // a Windows name in any ASCII case
  auto d = app.add_game("D", "", false);          // empty never matches
  auto e = app.add_game("E", "Café Racer.exe", false);
  auto f = app.add_game("F", "Game", false);            // no prefix matching
  auto g = app.add_game("G", "CAFÉ RACER.exe", false);  // other letters by their bytes
  auto h = app.add_game("H", "NativeSim", false);       // native names: case counts
  // Two processes with the same name must still give one start per game.
  app.fake.add("Game.exe");
  app.fake.add("Game.exe");
  app.fake.add("Café Racer.exe");
  app.fake.add("nativesim");
  // A process with an empty name must not match game D's empty exe name.
  app.fake.add("");
  monitor.run_pass();
  // Only A, B, C and E are running, each started once, giving four game-started events.
  for (const auto& x : {a, b, c, e}) EXPECT_TRUE(monitor.was_running().at(x.id)) << x.name;
  for (const auto& x : {d, f, g, h}) EXPECT_FALSE(monitor.was_running().at(x.id)) << x.name;
  EXPECT_EQ(app.events.names(),
            (std::vector<std::string>{"game-started", "game-started", "game-started", "game-started"}));
}

// Pass comments give the game's state as now/before.
TEST_F(MonitorTest, DecisionTable) {
  auto game = app.add_game("A", "A.exe", false);
  monitor.run_pass();  // no/no: nothing
  EXPECT_TRUE(app.events.events().empty());
  auto pid = app.fake.add("A.exe");
  monitor.run_pass();  // yes/no
  monitor.run_pass();  // yes/yes
  app.fake.remove(pid);
  monitor.run_pass();  // no/yes
  monitor.run_pass();  // no/no
  // The stop ends with the game's whole status: what the closing left.
  EXPECT_EQ(app.events.names(), (std::vector<std::string>{"game-started", "status-update", "game-stopped",
                                                          "companions-closed", "status-update"}));
  // Auto-launch off: nothing launched and no launch record.
  EXPECT_TRUE(app.fake.spawns.empty());
  // No launch line is logged for a game whose auto-launch is off.
  for (const auto& line : app.logs.lines()) EXPECT_EQ(line.find("Auto-launched"), std::string::npos);
  EXPECT_EQ(app.status(game.id)->running, false);
}

// `run_forever` logs its start, then sleeps the poll interval before each pass. The hook throws on
// the fourth sleep to leave the loop.
TEST_F(MonitorTest, RunsForeverSleepingBeforeEveryPass) {
  auto game = app.add_game("A", "A.exe", false);
  app.fake.add("A.exe");
  struct Stop {};
  int passes_seen = 0;
  app.sleeper.on_sleep = [&](uint64_t) {
    // Events so far tell how many passes ran before this sleep.
    EXPECT_EQ(app.events.events().size(), static_cast<size_t>(passes_seen));
    // At sleep n, n-1 passes have run, each emitting exactly one event, so the count proves that
    // every sleep comes before its pass.
    if (++passes_seen == 4) throw Stop{};
  };
  EXPECT_THROW(monitor.run_forever(), Stop);
  EXPECT_EQ(app.sleeper.sleeps(), (std::vector<uint64_t>{3, 3, 3, 3}));
  // The start line is logged before any sleep or pass, so it is first.
  EXPECT_EQ(app.logs.lines().front(), mon("INFO", "Process monitor started (poll interval: 3s)"));
  EXPECT_EQ(app.events.names(), (std::vector<std::string>{"game-started", "status-update", "status-update"}));
  (void)game;
}

// A poisoned database makes every pass log and return before judging any game, so `was_running`
// stays empty.
TEST_F(MonitorTest, PoisonedDatabaseSkipsEveryPass) {
  auto game = app.add_game("A", "A.exe", false);
  app.fake.add("A.exe");
  app.state().db.poison_for_test();
  monitor.run_pass();
  monitor.run_pass();
  EXPECT_TRUE(monitor.was_running().empty());
  EXPECT_TRUE(app.events.events().empty());
  EXPECT_EQ(
      app.logs.lines(),
      (std::vector<std::string>{mon("ERROR", std::string("Failed to lock db in monitor loop: ") + kPoison),
                                mon("ERROR", std::string("Failed to lock db in monitor loop: ") + kPoison)}));
  (void)game;
}

// Dropping the games table through a second connection leaves the app's database unable to read
// games.
TEST_F(MonitorTest, GamesThatCannotBeReadSkipThePass) {
  app.add_game("A", "A.exe", false);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((app.dir.path() / "data" / "data.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA foreign_keys=OFF; DROP TABLE games;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  // The first read after the change reloads the schema (and ends early); the
  // pass's own read then cannot be prepared.
  (void)app.state().db.lock()->get_games();
  // The failed games read ends the pass before any game is judged, with exactly one error logged.
  monitor.run_pass();
  EXPECT_TRUE(monitor.was_running().empty());
  ASSERT_EQ(app.logs.lines().size(), 1u);
  // rfind with position 0 is a prefix test; the rest of the message is the driver's own text.
  EXPECT_EQ(app.logs.lines()[0].rfind(mon("ERROR", "Failed to load games in monitor loop: "), 0), 0u)
      << app.logs.lines()[0];
}

// Only the first call of `running_names` throws; later calls list the fake processes as usual.
class ThrowingOnce : public testing::FakeProcessService {
 public:
  std::vector<std::string> running_names() override {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("proc went away");
    }
    return FakeProcessService::running_names();
  }
  bool thrown = false;
};

// A throw from the process listing fails only that pass. The error is logged and the next pass
// detects the game. Nothing was thrown under the database lock, so the database stays unpoisoned.
TEST_F(MonitorTest, AnExceptionInAPassIsLoggedAndTheNextPassRuns) {
  ThrowingOnce processes;
  app.handle.processes = &processes;
  Monitor m(app.handle);
  auto game = app.add_game("A", "A.exe", false);
  processes.add("A.exe");
  m.run_pass();
  EXPECT_TRUE(app.logs.contains(mon("ERROR", "Monitor pass failed: proc went away")));
  m.run_pass();
  EXPECT_TRUE(m.was_running().at(game.id));
  EXPECT_FALSE(app.state().db.is_poisoned());
}

// Any liveness check throws, so it fails only when a handler checks a companion pid.
class ThrowingExists : public testing::FakeProcessService {
 public:
  bool exists(uint32_t) override { throw std::runtime_error("lookup failed"); }
};

// The first pass starts both games with no companions, so no check runs. Giving A one running
// companion makes A's next running pass check its pid and throw while game_statuses is held. That
// poisons the lock, so B's handler then logs the lock failure. Both games are still recorded as
// running.
TEST_F(MonitorTest, AnExceptionUnderALockPoisonsItAndTheMonitorGoesOn) {
  ThrowingExists processes;
  app.handle.processes = &processes;
  Monitor m(app.handle);
  auto a = app.add_game("A", "A.exe", false);
  auto b = app.add_game("B", "B.exe", false);
  processes.add("A.exe");
  processes.add("B.exe");
  m.run_pass();
  // A made-up companion with pid 42 gives A's running handler a pid to check.
  app.state().game_statuses.lock()->set_companions(a.id, {{1, 42, kRunning}});
  app.events.clear();
  m.run_pass();  // A's check throws while game_statuses is held
  EXPECT_TRUE(app.logs.contains(mon("ERROR", "Monitor handler failed: lookup failed")));
  EXPECT_TRUE(app.state().game_statuses.is_poisoned());
  EXPECT_TRUE(app.logs.contains(
      mon("ERROR", std::string("Failed to lock game_statuses in handle_game_running: ") + kPoison)));
  EXPECT_TRUE(m.was_running().at(a.id));
  EXPECT_TRUE(m.was_running().at(b.id));
  // A third pass against the poisoned statuses must not poison the database, and B's session stays
  // open.
  m.run_pass();  // still running, the database untouched
  EXPECT_FALSE(app.state().db.is_poisoned());
  EXPECT_TRUE(app.active_session(b.id));
}

// The only link is disabled, so the launch counts 0, skips its delay of 3, and records 0 on the
// session.
TEST_F(MonitorTest, StartWithoutEnabledLinksStoresZero) {
  auto game = app.add_game("A", "A.exe", true);
  auto c = app.add_companion("Off", "/opt/off");
  app.link(game.id, c.id, 3, true, false);
  app.fake.add("A.exe");
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  EXPECT_TRUE(
      app.logs.contains(mon("INFO", "Auto-launched 0 companion(s) for game_id=" + std::to_string(game.id))));
  EXPECT_EQ(app.session(*app.active_session(game.id))->companions_launched, 0);
  EXPECT_TRUE(app.sleeper.sleeps().empty());
}

// With every emit failing, each of the four kinds is logged. The companion is still launched once
// and closed once, by terminate or by kill.
TEST_F(MonitorTest, FailedEmitsAreLoggedAndTheHandlersGoOn) {
  auto game = app.add_game("A", "A.exe", true);
  auto c = app.add_companion("Tool", "/opt/tool");
  app.link(game.id, c.id, 0, true);
  app.events.fail = true;
  auto pid = app.fake.add("A.exe");
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  monitor.run_pass();
  app.fake.remove(pid);
  monitor.run_pass();
  for (const char* event : {"game-started", "status-update", "game-stopped", "companions-closed"}) {
    EXPECT_TRUE(app.logs.contains(
        mon("ERROR", std::string("Failed to emit ") + event + " event: event loop closed")));
  }
  EXPECT_EQ(app.fake.spawns.size(), 1u);
  ASSERT_TRUE(app.launches_settled());
  EXPECT_EQ(app.fake.killed.size() + app.fake.terminated.size(), 1u);
}

// A stop for an id with no stored status still emits both events, and a running pass for it emits
// nothing.
TEST_F(MonitorTest, StopWithoutStatusStillSendsBothEvents) {
  handle_game_stopped(app.handle, 12);
  EXPECT_EQ(app.events.events(),
            (std::vector<RecordingEventSink::Event>{{"game-stopped", "{\"game_id\":12}"},
                                                    {"companions-closed", "{\"game_id\":12}"}}));
  handle_game_running(app.handle, 12);
  EXPECT_EQ(app.events.events().size(), 2u);
}

// A start without a launch sets running and the clock's start time, but keeps the stored companion
// list as it was.
TEST_F(MonitorTest, ALaterStartKeepsTheOldStatusesUntilALaunch) {
  auto game = app.add_game("A", "A.exe", false);
  app.state().game_statuses.lock()->put_for_test(
      GameStatus{game.id, false, std::nullopt, {{4, std::nullopt, kIdle}}});
  app.clock.set(1735689600123);
  handle_game_started(app.handle, game.id, false);
  auto status = app.status(game.id);
  EXPECT_EQ(*status, (GameStatus{game.id, true, 1735689600123, {{4, std::nullopt, kIdle}}}));
}

// With game_statuses poisoned from the outset, each handler logs its own lock failure. The start
// opens no session and launches nothing. The stop is silent, yet the map still ends up false for
// the game.
TEST_F(MonitorTest, PoisonedStatusesAtEveryHandler) {
  auto game = app.add_game("A", "A.exe", true);
  auto c = app.add_companion("Tool", "/opt/tool");
  app.link(game.id, c.id, 0, true);
  app.state().game_statuses.poison_for_test();
  auto pid = app.fake.add("A.exe");

  monitor.run_pass();  // started: no session, no event, no launch
  EXPECT_TRUE(app.logs.contains(
      mon("ERROR", std::string("Failed to lock game_statuses in handle_game_started: ") + kPoison)));
  EXPECT_FALSE(app.active_session(game.id));
  EXPECT_TRUE(app.fake.spawns.empty());
  monitor.run_pass();  // running
  EXPECT_TRUE(app.logs.contains(
      mon("ERROR", std::string("Failed to lock game_statuses in handle_game_running: ") + kPoison)));
  EXPECT_TRUE(app.events.events().empty());
  app.fake.remove(pid);
  monitor.run_pass();  // stopped: silent after the session step
  EXPECT_TRUE(app.events.events().empty());
  EXPECT_TRUE(monitor.was_running().count(game.id));
  EXPECT_FALSE(monitor.was_running().at(game.id));
}

// Poisoning the statuses after the launch: the stop still ends the session but emits nothing and
// closes no companion.
TEST_F(MonitorTest, StopWithPoisonedStatusesClosesTheSessionButNotTheCompanions) {
  auto game = app.add_game("A", "A.exe", true);
  auto c = app.add_companion("Tool", "/opt/tool");
  app.link(game.id, c.id, 0, true);
  auto pid = app.fake.add("A.exe");
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  auto session_id = *app.active_session(game.id);
  app.state().game_statuses.poison_for_test();
  app.fake.remove(pid);
  app.events.clear();
  monitor.run_pass();
  EXPECT_TRUE(app.session(session_id)->ended_at);
  EXPECT_TRUE(app.events.events().empty());
  EXPECT_TRUE(app.fake.terminated.empty());
  EXPECT_TRUE(app.fake.killed.empty());
}

// The sleeper hook runs during the launch delay, after the session opened. Poisoning
// active_sessions there leaves the launch done but the session's count at 0. In the second app,
// poisoning the database there logs a warning and the game still counts as running.
TEST_F(MonitorTest, CountAfterLaunchIsSkippedOnPoisonedSessionsOrDatabase) {
  auto game = app.add_game("A", "A.exe", true);
  auto c = app.add_companion("Tool", "/opt/tool");
  app.link(game.id, c.id, 1, true);
  app.fake.add("A.exe");
  // Poisoned during the launch delay, after the session was opened.
  app.sleeper.on_sleep = [&](uint64_t) { app.state().active_sessions.poison_for_test(); };
  monitor.run_pass();
  ASSERT_TRUE(app.launches_settled());
  EXPECT_EQ(app.fake.spawns.size(), 1u);
  auto sessions = app.state().db.lock()->get_sessions(game.id, -1);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].companions_launched, 0);

  TestApp other(true);
  auto g = other.add_game("A", "A.exe", true);
  auto c2 = other.add_companion("Tool", "/opt/tool");
  other.link(g.id, c2.id, 1, true);
  other.fake.add("A.exe");
  other.sleeper.on_sleep = [&](uint64_t) { other.state().db.poison_for_test(); };
  Monitor m(other.handle);
  m.run_pass();
  ASSERT_TRUE(other.launches_settled());
  EXPECT_TRUE(other.logs.contains(
      mon("WARN", std::string("Failed to lock db to update session companions: ") + kPoison)));
  EXPECT_EQ(other.fake.spawns.size(), 1u);
  EXPECT_TRUE(m.was_running().at(g.id));
}

// A deleted game drops out of the games read, so it gets no stop and its running status lingers.
// The renamed game no longer matches its running process, so it stops.
TEST_F(MonitorTest, DeletedGameGetsNoStopAndRenamedGameIsJudgedByItsNewName) {
  auto a = app.add_game("A", "A.exe", false);
  auto b = app.add_game("B", "B.exe", false);
  app.fake.add("A.exe");
  app.fake.add("B.exe");
  monitor.run_pass();
  {
    auto db = app.state().db.lock();
    ASSERT_TRUE(db->delete_game(a.id).ok());
    Game renamed = b;
    renamed.exe_name = "B2.exe";
    ASSERT_TRUE(db->update_game(renamed).ok());
  }
  app.events.clear();
  monitor.run_pass();
  EXPECT_EQ(app.events.events(),
            (std::vector<RecordingEventSink::Event>{{"game-stopped", payload(b.id)},
                                                    {"companions-closed", payload(b.id)},
                                                    {"status-update", json_text(*app.status(b.id))}}));
  EXPECT_TRUE(app.status(a.id)->running);  // a deleted game's status lingers
}

}  // namespace
}  // namespace tovrin
