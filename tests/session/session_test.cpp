/*
 * These tests drive play sessions through the app handle. start_session writes a database row and
 * records its id in the active_sessions map. end_session_for_game takes that id back out, counts
 * companions from game_statuses and closes the row, while end_open_sessions closes every session
 * the map still holds. Each test checks the stored row, the map entry and the log line, and the
 * poisoned-lock cases show which step a failure stops and what it leaves behind.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace tovrin {
namespace {

using testing::TestApp;

constexpr CompanionState kRunning = CompanionState::Running;
constexpr CompanionState kIdle = CompanionState::Idle;
constexpr CompanionState kError = CompanionState::Error;
// The error text every "Failed to lock" log line is expected to end with once a lock has been
// poisoned.
constexpr const char* kPoison = "poisoned lock: another task failed inside";

class SessionTest : public ::testing::Test {
 protected:
  // Each test starts with this one game and no session or status for it.
  SessionTest() : app(true) { game = app.add_game("Sim", "Sim.exe"); }

  // Counts every stored row for the fixture game, so a refused start or end can be shown to have
  // written nothing.
  size_t row_count() { return app.state().db.lock()->get_sessions(game.id, -1)->size(); }
  void set_statuses(std::vector<CompanionStatus> statuses) {
    // Replaces the game's statuses with a running one holding these companions; the count stored
    // at the end of a session is read from them.
    app.state().game_statuses.lock()->put_for_test(GameStatus{game.id, true, 1, std::move(statuses)});
  }
  std::string line(const std::string& level, const std::string& text) {
    return level + " tovrin_lib::session: " + text;
  }

  TestApp app;
  Game game;
};

TEST_F(SessionTest, OpensOneSessionPerGame) {
  auto session = start_session(app.handle, game.id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->game_id, game.id);
  EXPECT_EQ(session->started_at, "2025-01-01 00:00:00");
  EXPECT_EQ(app.active_session(game.id), session->id);
  EXPECT_TRUE(app.logs.contains(line("INFO", "Started session " + std::to_string(session->id) +
                                                 " for game_id=" + std::to_string(game.id) +
                                                 " at 2025-01-01 00:00:00")));

  // A second start while the map still holds an id is refused, and no second row is written.
  EXPECT_FALSE(start_session(app.handle, game.id));
  EXPECT_EQ(row_count(), 1u);
  EXPECT_TRUE(app.logs.contains(
      line("INFO", "Session already active for game_id=" + std::to_string(game.id) + ", skipping creation")));
}

TEST_F(SessionTest, EndingStoresRunningCompanionsAndTheDuration) {
  auto session = start_session(app.handle, game.id);
  set_statuses({{1, 100, kRunning}, {2, std::nullopt, kIdle}, {3, std::nullopt, kError}, {4, 101, kIdle}});
  // 730 s is 12 min 10 s, hence the ended_at of 00:12:10 after the 00:00:00 start.
  app.clock.advance_secs(730);
  auto closed = end_session_for_game(app.handle, game.id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->duration_secs, 730);
  // Two of the four statuses hold a pid (ids 1 and 4, one of them Idle), and both count; the two
  // without a pid do not.
  EXPECT_EQ(closed->companions_launched, 2);
  EXPECT_EQ(closed->ended_at, "2025-01-01 00:12:10");
  EXPECT_FALSE(app.active_session(game.id));
  EXPECT_EQ(app.session(session->id), closed);
  EXPECT_TRUE(app.logs.contains(line("INFO", "Ended session " + std::to_string(session->id) +
                                                 " for game_id=" + std::to_string(game.id) +
                                                 " (duration: 730s, companions: 2)")));
}

TEST_F(SessionTest, CompanionsAllGoneKeepTheLaunchCount) {
  auto session = start_session(app.handle, game.id);
  // A count stored earlier survives the end when no status holds a pid.
  ASSERT_TRUE(app.state().db.lock()->set_companions_launched(session->id, 3).ok());
  set_statuses({{1, std::nullopt, kIdle}, {2, std::nullopt, kError}});
  auto closed = end_session_for_game(app.handle, game.id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->companions_launched, 3);

  // Without any status the row is closed all the same.
  app.state().game_statuses.lock()->clear_for_test();
  auto second = start_session(app.handle, game.id);
  auto closed2 = end_session_for_game(app.handle, game.id);
  ASSERT_TRUE(closed2);
  // The new row starts at 0, and with no status at all nothing raises it; the unchanged clock
  // gives a 0 s duration.
  EXPECT_EQ(closed2->companions_launched, 0);
  EXPECT_EQ(closed2->duration_secs, 0);
}

TEST_F(SessionTest, EndingWithoutAnOpenSessionChangesNothing) {
  EXPECT_FALSE(end_session_for_game(app.handle, game.id));
  EXPECT_TRUE(app.logs.contains(line(
      "ERROR", "No active session found for game_id=" + std::to_string(game.id) + ", cannot end session")));
  EXPECT_EQ(row_count(), 0u);
}

TEST_F(SessionTest, PoisonedLocksWhenStarting) {
  app.state().active_sessions.poison_for_test();
  EXPECT_FALSE(start_session(app.handle, game.id));
  EXPECT_TRUE(app.logs.contains(
      line("ERROR", std::string("Failed to lock active_sessions in start_session: ") + kPoison)));

  TestApp other(true);
  auto g = other.add_game("Sim", "Sim.exe");
  other.state().db.poison_for_test();
  EXPECT_FALSE(start_session(other.handle, g.id));
  EXPECT_TRUE(
      other.logs.contains(line("ERROR", std::string("Failed to lock db in start_session: ") + kPoison)));
  EXPECT_FALSE(other.active_session(g.id));
}

TEST_F(SessionTest, ASessionThatCannotBeRememberedIsStillReturned) {
  // The map is poisoned while the row is written.
  app.clock.on_now = [&] { app.state().active_sessions.poison_for_test(); };
  auto session = start_session(app.handle, game.id);
  // Cleared at once so no later clock read poisons the map again.
  app.clock.on_now = nullptr;
  ASSERT_TRUE(session);
  EXPECT_TRUE(app.logs.contains(
      line("ERROR", std::string("Failed to lock active_sessions to store session_id: ") + kPoison)));
  // The row stays written even though the map could not record its id.
  EXPECT_EQ(row_count(), 1u);
}

TEST_F(SessionTest, PoisonedLocksWhenEnding) {
  auto session = start_session(app.handle, game.id);
  app.state().active_sessions.poison_for_test();
  EXPECT_FALSE(end_session_for_game(app.handle, game.id));
  EXPECT_TRUE(app.logs.contains(
      line("ERROR", std::string("Failed to lock active_sessions in end_session_for_game: ") + kPoison)));
  EXPECT_FALSE(app.session(session->id)->ended_at);

  // Statuses poisoned: counted as 0, still closed.
  TestApp b(true);
  auto gb = b.add_game("Sim", "Sim.exe");
  auto sb = start_session(b.handle, gb.id);
  b.state().game_statuses.lock()->put_for_test(GameStatus{gb.id, true, 1, {{1, 5, kRunning}}});
  b.state().game_statuses.poison_for_test();
  auto closed = end_session_for_game(b.handle, gb.id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->companions_launched, 0);

  // Database poisoned: the entry is gone, the row stays open.
  TestApp c(true);
  auto gc = c.add_game("Sim", "Sim.exe");
  auto sc = start_session(c.handle, gc.id);
  c.state().db.poison_for_test();
  EXPECT_FALSE(end_session_for_game(c.handle, gc.id));
  EXPECT_TRUE(
      c.logs.contains(line("ERROR", std::string("Failed to lock db in end_session_for_game: ") + kPoison)));
  EXPECT_FALSE(c.active_session(gc.id));
  EXPECT_FALSE(c.state().db.lock()->get_session(sc->id)->ended_at);
}

TEST_F(SessionTest, ARestartClosesEveryOpenSessionAsAStopWould) {
  Game other = app.add_game("Rally", "rally");
  Game idle = app.add_game("Kart", "kart");
  auto first = start_session(app.handle, game.id);
  app.clock.advance_secs(60);
  auto second = start_session(app.handle, other.id);
  ASSERT_TRUE(first && second);
  set_statuses({{1, 100, kRunning}, {2, std::nullopt, kIdle}});
  app.clock.advance_secs(600);

  // Returns the ids of the games whose sessions were closed; the idle game never opened one and is
  // absent.
  EXPECT_EQ(end_open_sessions(app.handle), (std::vector<int64_t>{game.id, other.id}));
  auto closed = app.session(first->id);
  ASSERT_TRUE(closed && closed->ended_at);
  // The first session spans both advances, 60 + 600 = 660 s, and one status holds a pid; the
  // second session saw only the 600 s.
  EXPECT_EQ(closed->duration_secs, 660);
  EXPECT_EQ(closed->companions_launched, 1);
  EXPECT_EQ(app.session(second->id)->duration_secs, 600);
  EXPECT_FALSE(app.active_session(game.id));
  EXPECT_FALSE(app.active_session(other.id));
  EXPECT_TRUE(app.state().db.lock()->get_sessions(idle.id, -1)->empty());
  // The game's status is left to the next run: nothing is stopped.
  EXPECT_TRUE(app.status(game.id)->running);

  // Every map entry was removed by the first call, so a repeat finds nothing to close.
  EXPECT_TRUE(end_open_sessions(app.handle).empty());
}

}  // namespace
}  // namespace tovrin
