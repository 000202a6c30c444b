// The alive mark: what a crashed run left open closes at the next start, at
// that run's last known moment, and nothing else does.
#include "session/alive_mark.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/small_file.h"
#include "session/session.h"
#include "support/test_app.h"

namespace tovrin {
namespace {

using testing::TestApp;

constexpr int64_t kStart = 1735689600000;  // 2025-01-01 00:00:00 UTC

class AliveMarkTest : public ::testing::Test {
 protected:
  AliveMarkTest() : file(app.dir.path() / "data" / kAliveMarkFile) { game = app.add_game("Sim", "Sim.exe"); }

  // The clock at `secs` after kStart.
  void at(int64_t secs) { app.clock.set(kStart + secs * 1000); }
  // What the program forgets when its process dies.
  void crash() { app.state().active_sessions.lock()->clear(); }
  void write_file(const std::string& text) { std::ofstream(file) << text; }

  TestApp app{true};
  std::filesystem::path file;
  Game game;
};

TEST_F(AliveMarkTest, ACrashedRunsSessionsCloseAtItsLastKnownMoment) {
  Game rally = app.add_game("Rally", "rally");
  Game kart = app.add_game("Kart", "kart");
  // Left open by a run that kept no mark: no moment is known for it.
  at(-3600);
  auto older = start_session(app.handle, kart.id);
  crash();

  at(0);
  RunAliveMark first(app.handle, file);
  first.begin();
  at(10);
  auto played = start_session(app.handle, game.id);
  at(70);
  first.refresh();
  // Opened after the last mark: it ends where it began.
  at(90);
  auto late = start_session(app.handle, rally.id);
  ASSERT_TRUE(older && played && late);
  crash();

  at(400);
  RunAliveMark second(app.handle, file);
  second.begin();
  const auto closed = app.session(played->id);
  EXPECT_EQ(closed->ended_at, "2025-01-01 00:01:10");
  EXPECT_EQ(closed->duration_secs, 60);
  EXPECT_EQ(app.session(late->id)->ended_at, "2025-01-01 00:01:30");
  EXPECT_EQ(app.session(late->id)->duration_secs, 0);
  EXPECT_FALSE(app.session(older->id)->ended_at);
  EXPECT_TRUE(
      app.logs.contains("INFO tovrin_lib::session: Closed 2 session(s) left open since 2025-01-01 00:00:00 "
                        "at 2025-01-01 00:01:10"));

  // The mark is this run's now.
  auto mark = read_alive_mark(file);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->run_started_at, "2025-01-01 00:06:40");
  EXPECT_EQ(mark->alive_at, "2025-01-01 00:06:40");
}

TEST_F(AliveMarkTest, TheEndIsNeverAfterNowNorBeforeTheStart) {
  struct Case {
    const char* name;
    int64_t started;  // the session's start, after kStart
    int64_t alive;    // the mark's moment
    int64_t now;      // the next start
    const char* ended_at;
    int64_t duration;
  } cases[] = {
      {"alive after the start", 100, 400, 1000, "2025-01-01 00:06:40", 300},
      {"clock set back since", 100, 4000, 1000, "2025-01-01 00:16:40", 900},
      {"clock set back before the start", 100, 4000, 50, "2025-01-01 00:01:40", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.started);
    auto session = start_session(app.handle, game.id);
    ASSERT_TRUE(session);
    crash();
    ASSERT_TRUE(write_alive_mark(file, {format_utc_timestamp(kStart / 1000),
                                        format_utc_timestamp(kStart / 1000 + c.alive)})
                    .ok());
    at(c.now);
    RunAliveMark(app.handle, file).begin();
    EXPECT_EQ(app.session(session->id)->ended_at, c.ended_at);
    EXPECT_EQ(app.session(session->id)->duration_secs, c.duration);
  }
}

TEST_F(AliveMarkTest, TheMarkIsRewrittenOnlyWhileASessionIsOpen) {
  at(0);
  RunAliveMark mark(app.handle, file);
  mark.begin();
  at(60);
  mark.refresh();
  EXPECT_EQ(read_alive_mark(file)->alive_at, "2025-01-01 00:00:00");
  start_session(app.handle, game.id);
  at(120);
  mark.refresh();
  EXPECT_EQ(read_alive_mark(file)->alive_at, "2025-01-01 00:02:00");
  EXPECT_EQ(read_alive_mark(file)->run_started_at, "2025-01-01 00:00:00");
}

TEST_F(AliveMarkTest, AFileThatIsNoMarkClosesNothing) {
  const std::vector<std::string> texts = {
      "",
      "not json",
      R"({"run_started_at":"2025-01-01 00:00:00"})",
      R"({"run_started_at":"2025-01-01T00:00:00","alive_at":"2025-01-01 00:01:00"})",
      R"({"run_started_at":"2025-01-01 00:00:00","alive_at":60})",
      R"({"run_started_at":"2025-01-01 00:00:00","alive_at":"2025-01-01 00:01:00x"})",
      R"(["2025-01-01 00:00:00","2025-01-01 00:01:00"])",
  };
  at(10);
  auto session = start_session(app.handle, game.id);
  crash();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    write_file(text);
    EXPECT_FALSE(read_alive_mark(file));
    app.logs.clear();
    at(100);
    RunAliveMark(app.handle, file).begin();
    EXPECT_FALSE(app.session(session->id)->ended_at);
    EXPECT_TRUE(app.logs.contains("WARN tovrin_lib::session: Ignoring " + file.string() +
                                  ": not a mark of this program; sessions a crash left open stay open"));
    // Replaced by the new run's own mark.
    EXPECT_TRUE(read_alive_mark(file));
  }
}

}  // namespace
}  // namespace tovrin
