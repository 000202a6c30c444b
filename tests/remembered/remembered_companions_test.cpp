#include "remembered/remembered_companions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/process_identity.h"
#include "support/test_app.h"

namespace tovrin {

inline void PrintTo(const RememberedCompanion& c, std::ostream* os) {
  *os << "{game " << c.game_id << ", companion " << c.companion_id << ", pid " << c.pid << ", start "
      << c.start_time << "}";
}

namespace {

using testing::copy_program;
using testing::eventually;
using testing::TempDir;
using testing::TestApp;
using testing::write_script;

constexpr CompanionState kRunning = CompanionState::Running;

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

size_t files_in(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(RememberedCompanionsFile, AMissingFileHoldsNothingAndAWrittenOneReadsBack) {
  TempDir dir;
  log::Capture logs;
  const auto file = dir / kRememberedCompanionsFile;
  const RememberedList missing = read_remembered_companions(file);
  EXPECT_TRUE(missing.companions.empty());
  EXPECT_FALSE(missing.unreadable);
  EXPECT_TRUE(logs.lines().empty());

  const std::vector<RememberedCompanion> entries{{3, 7, 4242, 123456789012ull, true},
                                                 {-1, 8, 4194304, 0, false}};
  ASSERT_TRUE(write_remembered_companions(file, "boot-1", entries).ok());
  const RememberedList read = read_remembered_companions(file);
  EXPECT_EQ(read.boot_id, "boot-1");
  EXPECT_EQ(read.companions, entries);
  EXPECT_EQ(read.skipped, 0u);
  EXPECT_FALSE(read.unreadable);
  // Replaced whole: no temporary file stays beside it.
  ASSERT_TRUE(write_remembered_companions(file, "boot-1", {}).ok());
  EXPECT_TRUE(read_remembered_companions(file).companions.empty());
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(RememberedCompanionsFile, ABadEntryIsSkippedAloneAndAFileNotOursIsUnreadable) {
  const std::string good = R"({"game_id":1,"companion_id":2,"pid":300,"start_time":4,"game_running":false})";
  const RememberedCompanion good_entry{1, 2, 300, 4, false};
  struct Case {
    std::string text;
    bool unreadable;  // else one bad entry beside the good one
  };
  const Case cases[] = {
      {"", true},
      {"{\"companions\":[" + good, true},  // cut off by a crash of the disk
      {"not json", true},
      {"[" + good + "]", true},
      {R"({"companions":{}})", true},
      {R"({"boot_id":"b"})", true},
      {R"({"game_id":1,"companion_id":2,"pid":0,"start_time":4})", false},
      {R"({"game_id":1,"companion_id":2,"pid":-5,"start_time":4})", false},
      {R"({"game_id":1,"companion_id":2,"pid":4294967296,"start_time":4})", false},
      {R"({"game_id":1,"companion_id":2,"pid":300,"start_time":"4"})", false},
      {R"({"game_id":1,"pid":300,"start_time":4})", false},
      {R"({"game_id":1,"companion_id":2,"pid":300,"start_time":4,"game_running":1})", false},
      {"7", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / kRememberedCompanionsFile;
    write_text(file, c.unreadable ? c.text : R"({"boot_id":"b","companions":[)" + c.text + "," + good + "]}");
    const RememberedList list = read_remembered_companions(file);
    EXPECT_EQ(list.unreadable.has_value(), c.unreadable) << c.text;
    EXPECT_EQ(list.skipped, c.unreadable ? 0u : 1u) << c.text;
    EXPECT_EQ(list.companions, c.unreadable ? std::vector<RememberedCompanion>{}
                                            : std::vector<RememberedCompanion>{good_entry})
        << c.text;
  }
  // An entry of an earlier program, which wrote companions of running games
  // alone, counts as one of a running game.
  TempDir dir;
  write_text(dir / kRememberedCompanionsFile,
             R"({"companions":[{"game_id":1,"companion_id":2,"pid":300,"start_time":4}]})");
  EXPECT_EQ(read_remembered_companions(dir / kRememberedCompanionsFile).companions,
            (std::vector<RememberedCompanion>{{1, 2, 300, 4, true}}));
  // A folder in its place is not read either.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(read_remembered_companions(dir / "folder").unreadable, "it is not a regular file");
}

// The program's next run over the same store and data folder: a state and a
// process service of its own, as after a quit and a start or an update's
// restart.
struct NextRun {
  explicit NextRun(TestApp& app) : service(testing::quick_timings()) {
    auto db = Database::open(app.dir.path() / "data");
    if (!db) throw std::runtime_error("cannot open the store again: " + db.error());
    handle.state = std::make_shared<AppState>(std::move(*db));
    handle.events = &events;
    handle.sleeper = &sleeper;
    handle.clock = &clock;
    handle.processes = &service;
  }
  ~NextRun() { handle.state->launch_runs.stop_all(); }

  std::optional<GameStatus> status(int64_t game_id) {
    auto guard = handle.state->game_statuses.lock();
    const GameStatus* status = guard->find(game_id);
    return status ? std::optional<GameStatus>(*status) : std::nullopt;
  }

  testing::RecordingEventSink events;
  testing::FakeSleeper sleeper;
  testing::FakeClock clock;
  LinuxProcessService service;
  AppHandle handle;
};

// An earlier run of the program: its own process service started the
// companions, then it ended and left them running.
class RememberedCompanionsTest : public ::testing::Test {
 protected:
  RememberedCompanionsTest() : file(app.dir.path() / "data" / kRememberedCompanionsFile) {
    game = app.add_game("Sim", "rem-game-" + tag);
  }

  // A companion program of its own name, linked to the game.
  Companion linked(const std::string& name, bool auto_close = true) {
    // Tagged with our pid: tests running side by side must not see each other's programs.
    const std::string program = name + "-" + tag;
    Companion companion =
        app.add_companion(name, copy_program("/bin/sleep", app.dir / program).string(), "60");
    app.link(game.id, companion.id, 0, auto_close);
    return companion;
  }

  // The game's process, as the player started it.
  void start_game() {
    auto pid = earlier.spawn(
        SpawnRequest{copy_program("/bin/sleep", app.dir / ("rem-game-" + tag)).string(), {"60"}, "", true});
    ASSERT_TRUE(pid.ok());
    app.reaper.add(*pid);
  }

  uint32_t started_earlier(const Companion& companion) {
    auto pid = spawn_process(earlier, companion.exe_path, companion.args, "");
    EXPECT_TRUE(pid.ok());
    return app.reaper.add(*pid);
  }

  RememberedCompanion remembered(const Companion& companion, uint32_t pid, bool game_running = true) {
    return RememberedCompanion{game.id, companion.id, pid, *process_start_time(pid), game_running};
  }
  void remember(const std::vector<RememberedCompanion>& entries) {
    ASSERT_TRUE(write_remembered_companions(file, app.real().boot_id(), entries).ok());
  }
  std::vector<RememberedCompanion> in_file() { return read_remembered_companions(file).companions; }

  static bool alive(uint32_t pid, uint64_t start) { return process_start_time(pid) == start; }

  std::vector<CompanionStatus> statuses() { return app.status(game.id)->companion_statuses; }

  long copies_running(const std::string& name) {
    auto names = app.real().running_names();
    return std::count(names.begin(), names.end(), name + "-" + tag);
  }

  const std::string tag = std::to_string(::getpid());
  TestApp app;
  LinuxProcessService earlier{testing::quick_timings()};
  std::filesystem::path file;
  Game game;
};

TEST_F(RememberedCompanionsTest, OnlyItsOwnStillRunningAreTakenBackAndClosedAtTheStop) {
  const Companion dash = linked("rem-dash");
  const Companion voice = linked("rem-voice");
  const Companion gone = linked("rem-gone");
  const Companion unlinked =
      app.add_companion("Unlinked", copy_program("/bin/sleep", app.dir / "rem-free").string(), "60");

  const uint32_t dash_pid = started_earlier(dash);
  // The player's own copy holds the pid a companion of the earlier run had:
  // its start time differs.
  const uint32_t players_pid = started_earlier(voice);
  const uint64_t players_start = *process_start_time(players_pid);
  const uint32_t gone_pid = started_earlier(gone);
  const RememberedCompanion gone_entry = remembered(gone, gone_pid);
  ::kill(static_cast<pid_t>(gone_pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !process_start_time(gone_pid); }));
  const uint32_t unlinked_pid = started_earlier(unlinked);
  const uint64_t unlinked_start = *process_start_time(unlinked_pid);

  const RememberedCompanion dash_entry = remembered(dash, dash_pid);
  RememberedCompanion reused = remembered(voice, players_pid);
  reused.start_time += 1;
  remember({dash_entry, reused, gone_entry, remembered(unlinked, unlinked_pid)});

  start_game();
  EXPECT_EQ(take_back_remembered_companions(app.handle, file), std::vector<RememberedCompanion>{dash_entry});
  // Shown running under its game before the game is seen; the file forgets the others.
  auto status = app.status(game.id);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->companion_statuses, (std::vector<CompanionStatus>{{dash.id, dash_pid, kRunning}}));
  RememberedCompanion waiting = dash_entry;
  waiting.game_running = false;  // not seen yet
  EXPECT_EQ(in_file(), std::vector<RememberedCompanion>{waiting});

  // The game is seen: the companion taken back is not started a second time.
  handle_game_started(app.handle, game.id, true);
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  const auto after_start = statuses();
  ASSERT_EQ(after_start.size(), 3u);
  EXPECT_EQ(after_start[0], (CompanionStatus{dash.id, dash_pid, kRunning}));
  ASSERT_TRUE(after_start[1].pid);
  EXPECT_NE(*after_start[1].pid, players_pid);
  EXPECT_EQ(copies_running("rem-dash"), 1);
  EXPECT_EQ(in_file().size(), 3u);

  // The stop closes it like any other; the player's copy and the program
  // never linked stay.
  handle_game_stopped(app.handle, game.id);
  EXPECT_TRUE(in_file().empty());
  EXPECT_TRUE(eventually([&] { return !alive(dash_pid, dash_entry.start_time); }));
  ASSERT_TRUE(app.launches_settled());
  EXPECT_TRUE(alive(players_pid, players_start));
  EXPECT_TRUE(alive(unlinked_pid, unlinked_start));
}

// The game ended while the program was away: its stop is owed, done apart
// from the start, which a companion ignoring the terminate request must not
// hold up. One that does not close with the game stays tracked.
TEST_F(RememberedCompanionsTest, AGameThatStoppedMeanwhileHasItsStopDoneApartFromTheStart) {
  // A shell all along (no exec), so its command line names the companion.
  const std::string dash_name = "rem-dash-" + tag;
  const auto trapped = app.dir / "trapped";
  Companion dash =
      app.add_companion("Dash", write_script(app.dir / dash_name, "trap '' TERM; touch '" + trapped.string() +
                                                                      "'; while :; do sleep 1; done")
                                    .string());
  app.link(game.id, dash.id, 0, true);
  const Companion voice = linked("rem-voice", false);
  const uint32_t dash_pid = started_earlier(dash);
  const uint32_t voice_pid = started_earlier(voice);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(trapped); }));
  const RememberedCompanion dash_entry = remembered(dash, dash_pid);
  const RememberedCompanion voice_entry = remembered(voice, voice_pid);
  remember({dash_entry, voice_entry});

  EXPECT_EQ(take_back_remembered_companions(app.handle, file), std::vector<RememberedCompanion>{voice_entry});
  EXPECT_TRUE(alive(dash_pid, dash_entry.start_time)) << "the start waits for no closing";
  EXPECT_TRUE(eventually([&] { return !alive(dash_pid, dash_entry.start_time); }));
  EXPECT_TRUE(alive(voice_pid, voice_entry.start_time));
  EXPECT_EQ(*app.status(game.id),
            (GameStatus{game.id, false, std::nullopt, {{voice.id, voice_pid, kRunning}}}));
  RememberedCompanion voice_now = voice_entry;
  voice_now.game_running = false;
  EXPECT_EQ(in_file(), std::vector<RememberedCompanion>{voice_now});
  ASSERT_TRUE(app.launches_settled());
  EXPECT_TRUE(
      app.logs.contains("INFO tovrin_lib::launcher::remembered: Game game_id=" + std::to_string(game.id) +
                        " stopped meanwhile: closed companion_id=" + std::to_string(dash.id) + " (PID " +
                        std::to_string(dash_pid) + ")"));
}

// A "Launch all" while the game does not run owes the game no stop: the
// next run of the program (a quit and a start, an update's restart) takes
// the companion back instead of closing it, and the game's start finds it.
TEST_F(RememberedCompanionsTest, ALaunchAllWithTheGameStoppedSurvivesARestart) {
  const Companion dash = linked("rem-dash");
  take_back_remembered_companions(app.handle, file);
  const auto launched = launch_companions(app.handle, game.id);
  ASSERT_EQ(launched.size(), 1u);
  ASSERT_TRUE(launched[0].pid);
  const uint32_t pid = app.reaper.add(*launched[0].pid);
  const RememberedCompanion entry = remembered(dash, pid, false);
  EXPECT_EQ(in_file(), std::vector<RememberedCompanion>{entry});

  NextRun next(app);
  EXPECT_EQ(take_back_remembered_companions(next.handle, file), std::vector<RememberedCompanion>{entry});
  ASSERT_TRUE(next.handle.state->launch_runs.wait_idle(std::chrono::seconds(10)));
  EXPECT_TRUE(alive(pid, entry.start_time));
  EXPECT_EQ(*next.status(game.id), (GameStatus{game.id, false, std::nullopt, {{dash.id, pid, kRunning}}}));

  start_game();
  handle_game_started(next.handle, game.id, true);
  ASSERT_TRUE(next.handle.state->launch_runs.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(copies_running("rem-dash"), 1);
  handle_game_stopped(next.handle, game.id);
  EXPECT_TRUE(eventually([&] { return !alive(pid, entry.start_time); }));
}

// One bad entry costs that entry alone: the good one beside it is taken
// back and not started a second time.
TEST_F(RememberedCompanionsTest, OneBadEntryBesideAGoodOneGivesOneCopy) {
  const Companion dash = linked("rem-dash");
  const uint32_t dash_pid = started_earlier(dash);
  const RememberedCompanion entry = remembered(dash, dash_pid);
  write_text(file, R"({"boot_id":")" + app.real().boot_id() + R"(","companions":[{"game_id":)" +
                       std::to_string(game.id) + R"(,"companion_id":)" + std::to_string(dash.id) +
                       R"(,"pid":"lost in a crash"},{"game_id":)" + std::to_string(game.id) +
                       R"(,"companion_id":)" + std::to_string(dash.id) + R"(,"pid":)" +
                       std::to_string(dash_pid) + R"(,"start_time":)" + std::to_string(entry.start_time) +
                       R"(,"game_running":true}]})");
  start_game();
  EXPECT_EQ(take_back_remembered_companions(app.handle, file), std::vector<RememberedCompanion>{entry});
  handle_game_started(app.handle, game.id, true);
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  EXPECT_EQ(copies_running("rem-dash"), 1);
  EXPECT_EQ(statuses(), (std::vector<CompanionStatus>{{dash.id, dash_pid, kRunning}}));
  EXPECT_TRUE(app.logs.contains("WARN tovrin_lib::launcher::remembered: Skipped 1 entry of " + file.string() +
                                " that this program did not write"));
}

// A file that cannot be read as a whole is kept aside for a look, and the
// record that says so is an error, which the default log level shows; a
// fresh file follows the companions from then on.
TEST_F(RememberedCompanionsTest, AFileThatCannotBeReadIsKeptAsideWithAnError) {
  const Companion dash = linked("rem-dash");
  write_text(file, "{broken");
  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());
  auto aside = file;
  aside += kUnreadableSuffix;
  EXPECT_EQ(testing::read_file(aside), "{broken");
  EXPECT_TRUE(app.logs.contains("ERROR tovrin_lib::launcher::remembered: Cannot read " + file.string() +
                                " (it is not JSON text): kept aside as " + aside.string() +
                                "; no companion it lists is taken back"));
  const RememberedList fresh = read_remembered_companions(file);
  EXPECT_FALSE(fresh.unreadable);
  EXPECT_TRUE(fresh.companions.empty());
  EXPECT_EQ(fresh.boot_id, app.real().boot_id());

  handle_game_started(app.handle, game.id, true);
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  ASSERT_EQ(statuses().size(), 1u);
  ASSERT_TRUE(statuses()[0].pid);
  EXPECT_EQ(in_file(), std::vector<RememberedCompanion>{remembered(dash, *statuses()[0].pid)});
}

// A pid with its real start time is not enough: a process that does not
// run the companion's program for the player, or an entry of another boot,
// is neither taken back nor signalled, although the game stopped meanwhile
// and its stop would close the companion.
TEST_F(RememberedCompanionsTest, AProcessThatIsNotTheCompanionsOwnIsNeverTouched) {
  namespace fs = std::filesystem;
  const Companion dash = linked("rem-dash");
  std::vector<std::pair<uint32_t, uint64_t>> others;
  std::vector<RememberedCompanion> entries;
  const auto name = [&](uint32_t pid, bool game_running = true) {
    const RememberedCompanion entry = remembered(dash, pid, game_running);
    others.emplace_back(pid, entry.start_time);
    entries.push_back(entry);
  };
  // The player's own program under the companion's entry, e.g. a shell.
  name(app.reaper.add(*earlier.spawn(
      {copy_program("/bin/sleep", app.dir / ("rem-shell-" + tag)).string(), {"60"}, "", true})));
  // Another user running the companion's very program.
  if (::geteuid() == 0 && fs::exists("/usr/bin/setpriv")) {
    fs::permissions(app.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dash.exe_path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    auto pid = earlier.spawn({"/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", dash.exe_path, "60"},
                              "",
                              true});
    ASSERT_TRUE(pid.ok()) << pid.error();
    app.reaper.add(*pid);
    ASSERT_TRUE(eventually([&] {
      auto image = read_process_image(*pid);
      return image && image->real_uid == 65534 && !image->args.empty() && image->args[0] == dash.exe_path;
    }));
    name(*pid);
  }
  remember(entries);
  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());

  // The companion's own copy, but remembered by another boot of the system.
  const uint32_t copy = started_earlier(dash);
  name(copy);
  ASSERT_TRUE(write_remembered_companions(file, "another-boot", {entries.back()}).ok());
  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());

  ASSERT_TRUE(app.launches_settled());
  for (const auto& [pid, start] : others) EXPECT_TRUE(alive(pid, start)) << pid;
  EXPECT_FALSE(app.status(game.id));
  EXPECT_TRUE(app.logs.contains(
      "WARN tovrin_lib::launcher::remembered: Companion companion_id=" + std::to_string(dash.id) + " (PID " +
      std::to_string(others[0].first) + ") is not taken back: that process no longer runs " + dash.exe_path +
      " for this user"));
  for (const auto& line : app.logs.lines())
    EXPECT_EQ(line.find("stopped meanwhile"), std::string::npos) << line;
}

// What the system refuses is logged as refused, never as closed.
TEST(RememberedCompanionsRefused, AClosingTheSystemRefusesIsLoggedAsRefused) {
  TestApp app(true);
  const Game game = app.add_game("Sim", "Sim.exe");
  const Companion dash = app.add_companion("Dash", "/opt/dash");
  app.link(game.id, dash.id, 0, true);
  const uint32_t pid = app.fake.add("dash");
  app.fake.refusing.insert(pid);
  const auto file = app.dir.path() / "data" / kRememberedCompanionsFile;
  ASSERT_TRUE(write_remembered_companions(file, app.fake.boot_id(),
                                          {{game.id, dash.id, pid, *app.fake.start_time(pid), true}})
                  .ok());
  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());
  ASSERT_TRUE(app.launches_settled());
  EXPECT_TRUE(app.fake.exists(pid));
  EXPECT_TRUE(app.logs.contains(
      "ERROR tovrin_lib::launcher::remembered: Game game_id=" + std::to_string(game.id) +
      " stopped meanwhile: the system refused to close companion_id=" + std::to_string(dash.id) + " (PID " +
      std::to_string(pid) + ")"));
  for (const auto& line : app.logs.lines())
    EXPECT_EQ(line.find("closed companion"), std::string::npos) << line;
}

}  // namespace
}  // namespace tovrin
