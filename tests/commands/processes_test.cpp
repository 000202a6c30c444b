// The launch commands with real processes: small scripts in a temporary
// folder, started through the Linux process service and always cleaned up.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "harness.h"
#include "platform/linux_process_service.h"

namespace tovrin::testing {
namespace {

// Reads the number after the first "pid": in an answer with stoul, which stops at the first
// non-digit; answers without the key give 0. In a list answer only the first entry's pid is read,
// so callers pass answers whose first pid is a number.
uint32_t pid_in(const std::string& answer) {
  const std::string key = "\"pid\":";
  const size_t at = answer.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoul(answer.substr(at + key.size())));
}

// Each test drives the commands through a CommandHarness whose process seam is a real
// LinuxProcessService, and hands every pid it learns to the PidReaper.
class RealProcesses : public ::testing::Test {
 protected:
  // Members are built in declaration order, h before service, so the harness is pointed at the
  // service only in the body, once both exist.
  RealProcesses()
      : service(ProcessTimings{std::chrono::milliseconds(10), std::chrono::milliseconds(1000),
                               std::chrono::milliseconds(1000)}) {
    h.app.processes = &service;
  }

  // A companion that logs its pid and stays alive.
  std::string companion_script(const std::string& name) {
    const auto log = h.dir / (name + ".pids");
    // The script appends its shell pid ($$) to <name>.pids and then execs sleep, so the sleeper
    // keeps that same pid; the pid the service reports can therefore be matched against the log,
    // and one line in the file means one start.
    return write_script(h.dir / name, fmt::format("echo $$ >> '{}'\nexec sleep 30", log.string())).string();
  }
  // The log holds one "<pid>\n" per start of that script, so comparing it to a single pid checks
  // that exactly one copy was started.
  std::string pids_of(const std::string& name) { return read_file(h.dir / (name + ".pids")); }

  // The pid goes to the reaper before the exact-text check, so the process is still collected when
  // that check fails; a missing pid is returned as 0.
  uint32_t expect_running(const std::string& answer, int64_t companion_id) {
    const uint32_t pid = pid_in(answer);
    EXPECT_NE(pid, 0u) << answer;
    reaper.add(pid);
    EXPECT_EQ(answer,
              fmt::format(R"({{"companion_id":{},"pid":{},"status":"running","error":null,"detail":null}})",
                          companion_id, pid));
    return pid;
  }

  CommandHarness h;
  LinuxProcessService service;
  // Declared last, so it is destroyed first, while the service and the harness's folder still
  // exist.
  PidReaper reaper;
};

// What the page starts by hand the program keeps as it keeps the rest: every
// view of it (the page's own copy, or a fresh one after the page has rested)
// shows it on the games that link it, on no other; clicking again starts no
// second copy, and Stop reaches it.
TEST_F(RealProcesses, LaunchCompanionCmdKeepsWhatItStartsUnderEveryGameLinkingIt) {
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g"}})");
  h.ok("add_game", R"({"game":{"name":"H","exe_name":"h"}})");
  h.ok("add_companion",
       fmt::format(R"({{"companion":{{"name":"O","exe_path":"{}"}}}})", companion_script("overlay")));
  h.ok("add_companion",
       fmt::format(R"({{"companion":{{"name":"T","exe_path":"{}"}}}})", companion_script("telemetry")));
  h.ok("add_game_companion", R"({"gc":{"game_id":2,"companion_id":1,"launch_delay":30}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":2}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":2,"companion_id":2}})");
  auto running = [](int id, uint32_t pid) {
    return fmt::format(R"({{"companion_id":{},"pid":{},"status":"running","error":null,"detail":null}})", id,
                       pid);
  };
  auto idle = [](int id) {
    return fmt::format(R"({{"companion_id":{},"pid":null,"status":"idle","error":null,"detail":null}})", id);
  };
  auto stopped_game = [](int id, const std::string& companions) {
    return fmt::format(R"({{"game_id":{},"running":false,"session_start":null,"companion_statuses":[{}]}})",
                       id, companions);
  };

  // Companion 1 is linked only to game 2, with a 30 s delay; a hand launch starts it at once and
  // answers it running.
  const uint32_t pid = expect_running(h.ok("launch_companion_cmd", R"({"companionId":1})"), 1);
  // The script writes its pid some time after the spawn returns, so the test waits until the log
  // holds exactly that pid.
  ASSERT_TRUE(eventually([&] { return pids_of("overlay") == fmt::format("{}\n", pid); }))
      << pid << " vs " << pids_of("overlay");
  EXPECT_TRUE(h.sleeper.sleeps().empty());  // no delay waited
  // Only game 2, whose link holds companion 1, gets an entry; it is not running and has no
  // session, yet its list shows the companion running.
  const std::string shown = stopped_game(2, running(1, pid));
  EXPECT_EQ(h.ok("get_status"), "[" + shown + "]");
  // The launch sent exactly one status-update event, carrying the same text get_status answers.
  EXPECT_EQ(h.events.events(), (std::vector<RecordingEventSink::Event>{{"status-update", shown}}));
  EXPECT_EQ(h.ok("launch_companion_cmd", R"({"companionId":1})"), running(1, pid));
  EXPECT_EQ(pids_of("overlay"), fmt::format("{}\n", pid)) << "one copy";
  // After the kill the process is gone and the entry returns to idle with a null pid, under the
  // same game.
  EXPECT_EQ(h.ok("kill_companion_cmd", R"({"companionId":1})"), "true");
  EXPECT_FALSE(service.exists(pid));
  EXPECT_EQ(h.ok("get_status"), "[" + stopped_game(2, idle(1)) + "]");

  // A companion of two games: one copy, shown on both.
  const uint32_t shared = expect_running(h.ok("launch_companion_cmd", R"({"companionId":2})"), 2);
  EXPECT_EQ(h.ok("get_status"), "[" + stopped_game(1, running(2, shared)) + "," +
                                    stopped_game(2, idle(1) + "," + running(2, shared)) + "]");
  EXPECT_EQ(h.ok("kill_companion_cmd", R"({"companionId":2})"), "true");
  EXPECT_EQ(h.ok("get_status"),
            "[" + stopped_game(1, idle(2)) + "," + stopped_game(2, idle(1) + "," + idle(2)) + "]");

  // A disabled link of the first game wins over an enabled one of a later game.
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"enabled":false}})");
  // The answer is idle with a null pid, and the overlay log still holds only the first run's pid,
  // so nothing was started.
  EXPECT_EQ(h.ok("launch_companion_cmd", R"({"companionId":1})"), idle(1));
  EXPECT_EQ(pids_of("overlay"), fmt::format("{}\n", pid));

  // An unknown id and a companion that exists but no game links both get the same "not found"
  // text.
  EXPECT_EQ(h.call("launch_companion_cmd", R"({"companionId":99})").text, "Companion with id 99 not found");
  h.ok("add_companion", R"({"companion":{"name":"Unlinked","exe_path":"/bin/true"}})");
  EXPECT_EQ(h.call("launch_companion_cmd", R"({"companionId":3})").text, "Companion with id 3 not found");
}

TEST_F(RealProcesses, LaunchAllThenKillCompanionCmd) {
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g"}})");
  const std::string script = companion_script("telemetry");
  h.ok("add_companion", fmt::format(R"({{"companion":{{"name":"T","exe_path":"{}"}}}})", script));
  h.ok("add_companion", R"({"companion":{"name":"Missing","exe_path":"/no/such/companion"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"launch_delay":2}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":2}})");
  {
    // Marks game 1 as running with a session that starts now; the braces end the lock guard before
    // the commands below use the statuses.
    h.state->game_statuses.lock()->put_for_test(GameStatus{1, true, h.clock.now_unix_ms(), {}});
  }

  // The answer lists one result per link in link order: the telemetry script running, the missing
  // program as an error whose detail is its path.
  const std::string launched = h.ok("launch_all_companions", R"({"gameId":1})");
  const uint32_t pid = pid_in(launched);
  ASSERT_NE(pid, 0u) << launched;
  reaper.add(pid);
  EXPECT_EQ(
      launched,
      fmt::format(
          R"([{{"companion_id":1,"pid":{},"status":"running","error":null,"detail":null}},)"
          R"({{"companion_id":2,"pid":null,"status":"error","error":"not_found","detail":"/no/such/companion"}}])",
          pid));
  // Only one sleep was recorded, the 2 from companion 1's link; the link without a delay adds
  // none.
  EXPECT_EQ(h.sleeper.sleeps(), std::vector<uint64_t>{2});
  ASSERT_TRUE(eventually([&] { return pids_of("telemetry") == fmt::format("{}\n", pid); }));
  EXPECT_NE(h.ok("get_status").find(fmt::format(R"("pid":{},"status":"running")", pid)), std::string::npos);

  // Still running: launch_companion_cmd answers the same process.
  EXPECT_EQ(
      h.ok("launch_companion_cmd", R"({"companionId":1})"),
      fmt::format(R"({{"companion_id":1,"pid":{},"status":"running","error":null,"detail":null}})", pid));
  EXPECT_EQ(pids_of("telemetry"), fmt::format("{}\n", pid));

  // The status keeps game 1 running with its session start, turns companion 1 idle and keeps
  // companion 2's error entry.
  EXPECT_EQ(h.ok("kill_companion_cmd", R"({"companionId":1})"), "true");
  EXPECT_FALSE(service.exists(pid));
  EXPECT_EQ(
      h.ok("get_status"),
      fmt::format(
          R"([{{"game_id":1,"running":true,"session_start":{},"companion_statuses":[)"
          R"({{"companion_id":1,"pid":null,"status":"idle","error":null,"detail":null}},)"
          R"({{"companion_id":2,"pid":null,"status":"error","error":"not_found","detail":"/no/such/companion"}}]}}])",
          h.clock.now_unix_ms()));
  // A second kill finds nothing running and answers false.
  EXPECT_EQ(h.ok("kill_companion_cmd", R"({"companionId":1})"), "false");

  // A game never seen running: what the launch started is kept under it,
  // so that its start finds it.
  h.ok("add_game", R"({"game":{"name":"Unseen","exe_name":"u"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":2,"companion_id":1}})");
  // Companion 1 was killed above, so this launch starts a new process; its pid is read from the
  // first result.
  const uint32_t second = pid_in(h.ok("launch_all_companions", R"({"gameId":2})"));
  ASSERT_NE(second, 0u);
  reaper.add(second);
  EXPECT_NE(h.ok("get_status")
                .find(fmt::format(R"({{"game_id":2,"running":false,"session_start":null,)"
                                  R"("companion_statuses":[{{"companion_id":1,"pid":{},"status":"running")",
                                  second)),
            std::string::npos);
  // A game id with no game answers an empty list, not an error.
  EXPECT_EQ(h.ok("launch_all_companions", R"({"gameId":77})"), "[]");
}

// The page's poll shows each companion as soon as it starts, while later
// links still wait for their delays; a later link still finds the process the
// previous run left it, and at the end the list is the run's own.
TEST_F(RealProcesses, StatusesShowEachCompanionAsItStarts) {
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g"}})");
  for (const char* name : {"a", "c", "b", "e", "d"}) {
    h.ok("add_companion",
         fmt::format(R"({{"companion":{{"name":"{}","exe_path":"{}"}}}})", name, companion_script(name)));
  }
  // Companion ids: a 1, c 2, b 3, e 4, d 5 (linked no more).
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"launch_delay":5}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":2,"launch_delay":7}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":3,"launch_delay":9}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":4,"enabled":false}})");
  // The previous run left c running and d idle.
  const uint32_t c_pid = reaper.add(*service.spawn({companion_script("c"), {}, "", true}));
  ASSERT_TRUE(eventually([&] { return pids_of("c") == fmt::format("{}\n", c_pid); }));
  {
    h.state->game_statuses.lock()->put_for_test(
        GameStatus{1,
                   true,
                   h.clock.now_unix_ms(),
                   {{2, c_pid, CompanionState::Running}, {5, std::nullopt, CompanionState::Idle}}});
  }
  std::vector<std::string> polls;
  // Each delay sleep takes a get_status poll first, so polls records the page's view just before
  // every delayed link; the links wait 5, 7 and 9, giving three polls.
  h.sleeper.on_sleep = [&](uint64_t) { polls.push_back(h.ok("get_status")); };

  const std::string launched = h.ok("launch_all_companions", R"({"gameId":1})");
  const auto results = nlohmann::json::parse(launched);
  // One result per link of game 1, in link order, so index 0 is a and index 2 is b; d has no link
  // and gets none.
  ASSERT_EQ(results.size(), 4u) << launched;
  const uint32_t a_pid = results[0]["pid"].get<uint32_t>();
  const uint32_t b_pid = results[2]["pid"].get<uint32_t>();
  reaper.add(a_pid);
  reaper.add(b_pid);
  auto running = [](int id, uint32_t pid) {
    return fmt::format(R"({{"companion_id":{},"pid":{},"status":"running","error":null,"detail":null}})", id,
                       pid);
  };
  auto idle = [](int id) {
    return fmt::format(R"({{"companion_id":{},"pid":null,"status":"idle","error":null,"detail":null}})", id);
  };
  auto poll_of = [&](const std::vector<std::string>& list) {
    return fmt::format(R"([{{"game_id":1,"running":true,"session_start":{},"companion_statuses":[{}]}}])",
                       h.clock.now_unix_ms(), fmt::join(list, ","));
  };
  ASSERT_EQ(polls.size(), 3u);
  // Before a's delay the list is still the previous run's: c running, d idle.
  EXPECT_EQ(polls[0], poll_of({running(2, c_pid), idle(5)})) << "before the first link";
  // a is listed as soon as it starts, ahead of c, which the earlier run already held.
  EXPECT_EQ(polls[1], poll_of({running(1, a_pid), running(2, c_pid), idle(5)})) << "a started, c waits";
  EXPECT_EQ(polls[2], poll_of({running(1, a_pid), running(2, c_pid), idle(5)})) << "c found running";
  const std::vector<std::string> outcomes{running(1, a_pid), running(2, c_pid), running(3, b_pid), idle(4)};
  // c keeps the earlier pid, e's disabled link gives idle, and d, no longer linked, is gone from
  // the run's own list.
  EXPECT_EQ(launched, fmt::format("[{}]", fmt::join(outcomes, ",")));
  EXPECT_EQ(h.ok("get_status"), poll_of(outcomes));
}

// quick_launch false does not stop launch_game from starting a game that has an exe_path.
TEST_F(RealProcesses, LaunchGame) {
  const auto marker = h.dir / "game-started";
  const std::string script =
      write_script(h.dir / "game.sh", fmt::format("echo started > '{}'", marker.string())).string();
  h.ok("add_game",
       fmt::format(R"({{"game":{{"name":"G","exe_name":"game.sh","exe_path":"{}","quick_launch":false}}}})",
                   script));
  h.ok("add_game", R"({"game":{"name":"NoPath","exe_name":"n"}})");
  h.ok("add_game", R"({"game":{"name":"Empty","exe_name":"e","exe_path":""}})");
  h.ok("add_game", R"({"game":{"name":"Gone","exe_name":"x","exe_path":"/no/such/game.exe"}})");

  EXPECT_EQ(h.ok("launch_game", R"({"id":1})"), "true");
  EXPECT_TRUE(eventually([&] { return read_file(marker) == "started\n"; }));
  // No session and no running mark: that is the monitor's job.
  EXPECT_EQ(h.ok("get_status"), "[]");
  // A limit of -1 is passed, and the game still has no sessions.
  EXPECT_EQ(h.ok("get_sessions", R"({"gameId":1,"limit":-1})"), "[]");

  // A game with no exe_path and one with an empty exe_path get the same refusal.
  for (int id : {2, 3}) {
    Answer answer = h.call("launch_game", fmt::format(R"({{"id":{}}})", id));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Game has no exe_path configured for quick-launch");
  }
  Answer gone = h.call("launch_game", R"({"id":4})");
  EXPECT_FALSE(gone.ok);
  // Only the prefix is pinned: the answer must start with it and carry some reason after it.
  EXPECT_EQ(gone.text.rfind("Failed to launch game: ", 0), 0u) << gone.text;
  EXPECT_GT(gone.text.size(), std::string("Failed to launch game: ").size());
  EXPECT_TRUE(h.call("get_games").ok);  // db is free again
  // An unknown game id gives its own text, separate from launch failures.
  EXPECT_EQ(h.call("launch_game", R"({"id":99})").text, "Game with id 99 not found");
}

// The program's own handle sets no seams: the real services stand in.
TEST(LaunchWithDefaultSeams, LaunchGameUsesTheSystemProcessService) {
  CommandHarness h;
  h.app.processes = nullptr;
  h.app.clock = nullptr;
  h.app.sleeper = nullptr;
  h.app.events = nullptr;
  const auto marker = h.dir / "started";
  const std::string script =
      write_script(h.dir / "game.sh", fmt::format("echo ok > '{}'", marker.string())).string();
  h.ok("add_game", fmt::format(R"({{"game":{{"name":"G","exe_name":"game.sh","exe_path":"{}"}}}})", script));
  EXPECT_EQ(h.ok("launch_game", R"({"id":1})"), "true");
  EXPECT_TRUE(eventually([&] { return read_file(marker) == "ok\n"; }));
  // A game with no sessions reports all-zero stats, with doubles written with a trailing .0.
  EXPECT_EQ(h.ok("get_stats", R"({"gameId":1})"),
            R"({"total_hours":0.0,"this_week_hours":0.0,"total_sessions":0,"avg_session_mins":0.0})");
  // With the event seam cleared, this command answers a failure with non-empty text instead of
  // succeeding.
  Answer no_sink = h.call("trigger_check_for_updates");
  EXPECT_FALSE(no_sink.ok);
  EXPECT_FALSE(no_sink.text.empty());
}

}  // namespace
}  // namespace tovrin::testing
