// The program's end: the quit closes the open sessions as a stop would, the
// launch runs and the database; it leaves by the signal that asked for it,
// in bounded time whatever another thread holds.
#include "app/quit.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "session/session.h"
#include "support/test_app.h"

namespace tovrin::app {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

TEST(Quit, ClosesTheSessionsTheRunsAndTheDatabase) {
  TestApp app(true);
  const fs::path data = app.dir.path() / "data";
  Game game = app.add_game("Sim", "Sim.exe");
  Game rally = app.add_game("Rally", "rally");
  RunAliveMark mark(app.handle, data / kAliveMarkFile);
  mark.begin();
  auto played = start_session(app.handle, game.id);
  // The status stored here gives the game one running companion; the reopened session below shows
  // companions_launched 1.
  app.state().game_statuses.lock()->put_for_test(GameStatus{game.id, true, 1, {{1, 100, testing::kRunning}}});
  // Opened by the monitor between the closing and the database's end: the
  // map never heard of it.
  app.clock.advance_secs(5);
  // Inserted straight into the database, past start_session, so only a quit that closes every open
  // session in the database can end it.
  auto unheard = app.state().db.lock()->insert_session(rally.id, app.clock);
  ASSERT_TRUE(played && unheard.ok());
  // That is 600 s after the unheard session's start and 605 s after the played one's, the two
  // durations checked below.
  app.clock.advance_secs(600);
  // The write-ahead file exists while the connection is open, so its absence after end_run shows
  // the database was closed.
  ASSERT_TRUE(fs::exists(data / "data.db-wal"));

  {
    // Keeps end_run's result alive for the checks in this block.
    auto db = end_run(app.handle, mark);
    // The connection is gone, and so are SQLite's files beside it.
    EXPECT_EQ(db->get_sessions(game.id, -1).error(), "the database is closed");
    EXPECT_FALSE(fs::exists(data / "data.db-wal"));
    EXPECT_FALSE(fs::exists(data / "data.db-shm"));
    // After the quit a new run is refused with false and its body never runs.
    EXPECT_FALSE(app.state().launch_runs.start(game.id, LaunchRuns::Kind::Manual, [](std::stop_token) {}));
  }
  // The alive mark keeps the quit's time, 605 s past the clock's start.
  EXPECT_EQ(read_alive_mark(data / kAliveMarkFile)->alive_at, "2025-01-01 00:10:05");

  auto reopened = Database::open(data);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  auto closed = reopened->get_session(played->id);
  EXPECT_EQ(closed->ended_at, "2025-01-01 00:10:05");
  EXPECT_EQ(closed->duration_secs, 605);
  EXPECT_EQ(closed->companions_launched, 1);
  EXPECT_EQ(reopened->get_session(unheard->id)->duration_secs, 600);
}

TEST(Quit, APoisonedDatabaseIsLeftToTheNextStartsMark) {
  TestApp app(true);
  const fs::path data = app.dir.path() / "data";
  Game game = app.add_game("Sim", "Sim.exe");
  RunAliveMark mark(app.handle, data / kAliveMarkFile);
  mark.begin();
  auto played = start_session(app.handle, game.id);
  app.clock.advance_secs(90);
  // With the lock poisoned, end_run logs the failure and leaves the session open; the alive mark
  // keeps the last time written, 90 s in, for the next start to go by.
  app.state().db.poison_for_test();
  {
    auto db = end_run(app.handle, mark);
    EXPECT_TRUE(db.poisoned());
    EXPECT_TRUE(db->get_session(played->id));
  }
  EXPECT_TRUE(app.logs.contains(
      "ERROR tovrin::app: Failed to lock db to end the run: poisoned lock: another task failed inside"));
  EXPECT_FALSE(app.session(played->id)->ended_at);
  EXPECT_EQ(read_alive_mark(data / kAliveMarkFile)->alive_at, "2025-01-01 00:01:30");
}

// Run in a child process (a death test): each ends the process.
TEST(QuitDeathTest, LeavesByTheSignalThatAskedForIt) {
  // Each signal gets its own child process; the handler quits, and the child must end killed by
  // that same signal rather than by an exit code.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          TestApp app(true);
          RunAliveMark mark(app.handle, app.dir.path() / "data" / kAliveMarkFile);
          quit_on_signals([&](int caught) { quit(&app.handle, &mark, Ending{0, caught}); });
          ::kill(::getpid(), signal);
          for (;;) g_main_context_iteration(nullptr, TRUE);
        },
        ::testing::KilledBySignal(signal), "");
  }
}

// SIGHUP ignored before quit_on_signals stays ignored: the kill changes nothing, the loop drains
// pending events, and the child ends with the explicit quit's code 7.
TEST(QuitDeathTest, ASignalIgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        quit_on_signals([](int caught) { quit(nullptr, nullptr, Ending{0, caught}); });
        ::kill(::getpid(), SIGHUP);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        quit(nullptr, nullptr, Ending{7, 0});
      },
      ::testing::ExitedWithCode(7), "");
}

// A detached thread takes the db lock and never gives it back; quit must still end the child with
// code 3 instead of waiting for the lock.
TEST(QuitDeathTest, EndsInTimeWhateverHoldsTheDatabase) {
  EXPECT_EXIT(
      {
        TestApp app(true);
        RunAliveMark mark(app.handle, app.dir.path() / "data" / kAliveMarkFile);
        std::promise<void> held;
        std::thread([&] {
          auto db = app.state().db.lock();
          held.set_value();
          for (;;) ::pause();
        }).detach();
        held.get_future().wait();
        quit(&app.handle, &mark, Ending{3, 0}, 1);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace tovrin::app
