#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "remembered/remembered_companions.h"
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

constexpr CompanionState kRunning = CompanionState::Running;
constexpr const char* kIgnoredWarning = "WARN tovrin_lib::launcher::remembered: Ignoring ";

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
  EXPECT_TRUE(read_remembered_companions(file).empty());
  EXPECT_TRUE(logs.lines().empty());

  const std::vector<RememberedCompanion> entries{{3, 7, 4242, 123456789012ull}, {-1, 8, 4194304, 0}};
  ASSERT_TRUE(write_remembered_companions(file, entries).ok());
  EXPECT_EQ(read_remembered_companions(file), entries);
  // Replaced whole: no temporary file stays beside it.
  ASSERT_TRUE(write_remembered_companions(file, {}).ok());
  EXPECT_TRUE(read_remembered_companions(file).empty());
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(RememberedCompanionsFile, WhatItDidNotWriteIsIgnoredWithAWarning) {
  const std::string good = R"({"game_id":1,"companion_id":2,"pid":300,"start_time":4})";
  const std::string cases[] = {
      "",
      "{\"companions\":[" + good,  // cut off by a crash of the disk
      "not json",
      "[" + good + "]",
      R"({"companions":{}})",
      R"({"companions":[{"game_id":1,"companion_id":2,"pid":0,"start_time":4}]})",
      R"({"companions":[{"game_id":1,"companion_id":2,"pid":-5,"start_time":4}]})",
      R"({"companions":[{"game_id":1,"companion_id":2,"pid":4294967296,"start_time":4}]})",
      R"({"companions":[{"game_id":1,"companion_id":2,"pid":300,"start_time":"4"}]})",
      R"({"companions":[{"game_id":1,"pid":300,"start_time":4}]})",
      // One bad entry spoils the list: the file is not ours.
      "{\"companions\":[" + good + ",7]}",
  };
  for (const auto& text : cases) {
    TempDir dir;
    log::Capture logs;
    const auto file = dir / kRememberedCompanionsFile;
    write_text(file, text);
    EXPECT_TRUE(read_remembered_companions(file).empty()) << text;
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].rfind(kIgnoredWarning, 0), 0u) << lines[0];
  }
  // A folder in its place is not read either.
  TempDir dir;
  std::filesystem::create_directory(dir / kRememberedCompanionsFile);
  EXPECT_TRUE(read_remembered_companions(dir / kRememberedCompanionsFile).empty());
}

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
    Companion companion = app.add_companion(name, copy_program("/bin/sleep", app.dir / program).string(), "60");
    app.link(game.id, companion.id, 0, auto_close);
    return companion;
  }

  // The game's process, as the player started it.
  void start_game() {
    auto pid = earlier.spawn(SpawnRequest{copy_program("/bin/sleep", app.dir / ("rem-game-" + tag)).string(), {"60"}, "", true});
    ASSERT_TRUE(pid.ok());
    app.reaper.add(*pid);
  }

  uint32_t started_earlier(const Companion& companion) {
    auto pid = spawn_process(earlier, companion.exe_path, companion.args, "");
    EXPECT_TRUE(pid.ok());
    return app.reaper.add(*pid);
  }

  RememberedCompanion remembered(const Companion& companion, uint32_t pid) {
    return RememberedCompanion{game.id, companion.id, pid, *process_start_time(pid)};
  }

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
  const Companion unlinked = app.add_companion("Unlinked", copy_program("/bin/sleep", app.dir / "rem-free").string(), "60");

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
  ASSERT_TRUE(write_remembered_companions(
                  file, {dash_entry, reused, gone_entry, remembered(unlinked, unlinked_pid)})
                  .ok());

  start_game();
  EXPECT_EQ(take_back_remembered_companions(app.handle, file), std::vector<RememberedCompanion>{dash_entry});
  // Shown running under its game before the game is seen; the file forgets the others.
  auto status = app.status(game.id);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->companion_statuses, (std::vector<CompanionStatus>{{dash.id, dash_pid, kRunning}}));
  EXPECT_EQ(read_remembered_companions(file), std::vector<RememberedCompanion>{dash_entry});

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
  EXPECT_EQ(read_remembered_companions(file).size(), 3u);

  // The stop closes it like any other; the player's copy and the program
  // never linked stay.
  handle_game_stopped(app.handle, game.id);
  EXPECT_TRUE(eventually([&] { return !alive(dash_pid, dash_entry.start_time); }));
  EXPECT_TRUE(alive(players_pid, players_start));
  EXPECT_TRUE(alive(unlinked_pid, unlinked_start));
  EXPECT_TRUE(read_remembered_companions(file).empty());
}

// The game ended while the program was away: its stop is owed.
TEST_F(RememberedCompanionsTest, AGameThatStoppedMeanwhileHasItsAutoCloseCompanionsClosedAtStart) {
  const Companion dash = linked("rem-dash");
  const Companion voice = linked("rem-voice", false);
  const uint32_t dash_pid = started_earlier(dash);
  const uint32_t voice_pid = started_earlier(voice);
  const RememberedCompanion dash_entry = remembered(dash, dash_pid);
  const RememberedCompanion voice_entry = remembered(voice, voice_pid);
  ASSERT_TRUE(write_remembered_companions(file, {dash_entry, voice_entry}).ok());

  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());
  EXPECT_FALSE(alive(dash_pid, dash_entry.start_time));
  EXPECT_TRUE(alive(voice_pid, voice_entry.start_time));
  EXPECT_FALSE(app.status(game.id));
  EXPECT_TRUE(read_remembered_companions(file).empty());
}

TEST_F(RememberedCompanionsTest, TheFileFollowsTheCompanionsAsTheyStartAndEnd) {
  const Companion dash = linked("rem-dash");
  write_text(file, "{broken");
  EXPECT_TRUE(take_back_remembered_companions(app.handle, file).empty());
  EXPECT_TRUE(read_remembered_companions(file).empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(file));

  handle_game_started(app.handle, game.id, true);
  ASSERT_TRUE(app.launches_settled());
  app.reap_statuses();
  ASSERT_EQ(statuses().size(), 1u);
  ASSERT_TRUE(statuses()[0].pid);
  const uint32_t pid = *statuses()[0].pid;
  EXPECT_EQ(read_remembered_companions(file), std::vector<RememberedCompanion>{remembered(dash, pid)});

  // Ended behind the program's back: the next look at it forgets it.
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(eventually([&] { return !process_start_time(pid); }));
  handle_game_running(app.handle, game.id);
  EXPECT_FALSE(statuses()[0].pid);
  EXPECT_TRUE(read_remembered_companions(file).empty());
}

}  // namespace
}  // namespace tovrin
