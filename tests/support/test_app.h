#pragma once
// A whole application handle over a real database in a temporary folder, with
// recording events, a sleeper that never waits, a fixed clock and either the
// real process service (short waits) or the in-memory one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "db/database.h"
#include "platform/linux_process_service.h"
#include "state/app_handle.h"
#include "support/fakes.h"
#include "support/processes.h"

namespace tovrin::testing {

// A companion's states, short for the tables of expected statuses.
inline constexpr CompanionState kRunning = CompanionState::Running;
inline constexpr CompanionState kIdle = CompanionState::Idle;
inline constexpr CompanionState kError = CompanionState::Error;

inline ProcessTimings quick_timings() {
  return ProcessTimings{std::chrono::milliseconds(10), std::chrono::milliseconds(500),
                        std::chrono::milliseconds(1000)};
}

class TestApp {
 public:
  // `fake_processes`: use FakeProcessService instead of the real one.
  explicit TestApp(bool fake_processes = false) : real_(quick_timings()) {
    auto db = Database::open(dir.path() / "data");
    if (!db) throw std::runtime_error("cannot open test database: " + db.error());
    handle.state = std::make_shared<AppState>(std::move(*db));
    handle.events = &events;
    handle.sleeper = &sleeper;
    handle.clock = &clock;
    handle.processes = fake_processes ? static_cast<ProcessService*>(&fake) : &real_;
    handle.data_dir = [this] { return Result<std::filesystem::path>(dir.path() / "data"); };
  }

  // The launch runs use the seams below: none may outlive them.
  ~TestApp() {
    if (handle.state) handle.state->launch_runs.stop_all();
  }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  AppState& state() { return *handle.state; }

  // Waits until every launch run has ended (an auto-launch runs on a thread
  // of its own).
  bool launches_settled() { return state().launch_runs.wait_idle(std::chrono::seconds(10)); }
  LinuxProcessService& real() { return real_; }

  Game add_game(const std::string& name, const std::string& exe_name, bool auto_launch = true) {
    NewGame g;
    g.name = name;
    g.exe_name = exe_name;
    g.auto_launch = auto_launch;
    auto guard = state().db.lock();
    auto added = guard->add_game(g);
    EXPECT_TRUE(added.ok()) << (added.ok() ? "" : added.error());
    return *added;
  }

  Companion add_companion(const std::string& name, const std::string& exe_path, const std::string& args = "",
                          const std::string& working_dir = "") {
    NewCompanion c;
    c.name = name;
    c.exe_path = exe_path;
    c.args = args;
    c.working_dir = working_dir;
    auto guard = state().db.lock();
    auto added = guard->add_companion(c);
    EXPECT_TRUE(added.ok()) << (added.ok() ? "" : added.error());
    return *added;
  }

  GameCompanion link(int64_t game_id, int64_t companion_id, int32_t delay = 0, bool auto_close = true,
                     bool enabled = true) {
    NewGameCompanion l;
    l.game_id = game_id;
    l.companion_id = companion_id;
    l.launch_delay = delay;
    l.auto_close = auto_close;
    l.enabled = enabled;
    auto guard = state().db.lock();
    auto added = guard->add_game_companion(l);
    EXPECT_TRUE(added.ok()) << (added.ok() ? "" : added.error());
    return *added;
  }

  std::optional<Session> session(int64_t id) { return state().db.lock()->get_session(id); }

  std::optional<GameStatus> status(int64_t game_id) {
    auto guard = state().game_statuses.lock();
    const GameStatus* status = guard->find(game_id);
    if (!status) return std::nullopt;
    return *status;
  }

  // What the game's status shows of one companion, if it lists it.
  std::optional<CompanionStatus> status_of(int64_t game_id, int64_t companion_id) {
    auto game = status(game_id);
    if (!game) return std::nullopt;
    for (const auto& c : game->companion_statuses) {
      if (c.companion_id == companion_id) return c;
    }
    return std::nullopt;
  }

  std::optional<int64_t> active_session(int64_t game_id) {
    auto guard = state().active_sessions.lock();
    auto it = guard->find(game_id);
    if (it == guard->end()) return std::nullopt;
    return it->second;
  }

  // Every pid a status holds is killed at the end of the test.
  void reap_statuses() {
    auto guard = state().game_statuses.lock();
    for (const GameStatus& status : guard->all()) {
      for (const auto& c : status.companion_statuses) {
        if (c.pid) reaper.add(*c.pid);
      }
    }
  }

  TempDir dir;
  log::Capture logs;
  RecordingEventSink events;
  FakeSleeper sleeper;
  FakeClock clock;
  FakeProcessService fake;
  AppHandle handle;
  PidReaper reaper;

 private:
  LinuxProcessService real_;
};

}  // namespace tovrin::testing
