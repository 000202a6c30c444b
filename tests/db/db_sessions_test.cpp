/*
 * Checks the sessions API against a real database file: an opened session carries the clock's UTC
 * second and no end, closing sets the end text and a whole-second duration, lists run newest start
 * first, and rows holding values the reader rejects are left out. SessionsAt::play opens and
 * closes a session on a FixedClock, so each test builds its history with exact texts. Stats and
 * weekly charts run under ScopedTimeZone, because week bounds and day buckets follow local dates
 * while stored texts stay in UTC.
 */
#include "db/db_fixture.h"

namespace tovrin {
namespace {

using testing::DbTest;
using testing::FixedClock;
using testing::RawDb;
using testing::ScopedTimeZone;

using SessionsTable = DbTest;
using Statistics = DbTest;

// Central Europe with its daylight-saving rules, without needing tzdata.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

class SessionsAt : public DbTest {
 protected:
  // A closed session of `secs` seconds that started at the UTC time `start`.
  Session play(int64_t game_id, const std::string& start, int64_t secs) {
    // A fresh clock per call fixes the start at exactly `start` and the end at `secs` later,
    // whatever the wall clock says.
    FixedClock clock;
    clock.set_utc(start);
    auto opened = db().insert_session(game_id, clock);
    EXPECT_TRUE(opened) << opened.error();
    // EXPECT_TRUE has already recorded the failed open; an empty Session lets the test carry on
    // instead of reading the error as a value.
    if (!opened) return {};
    clock.set_ms(clock.now_unix_ms() + secs * 1000);
    auto closed = db().close_session(opened->id, clock);
    EXPECT_TRUE(closed) << closed.error();
    return closed ? *closed : Session{};
  }

  static FixedClock at_utc(const std::string& text) {
    FixedClock clock;
    clock.set_utc(text);
    return clock;
  }
};

TEST_F(SessionsTable, InsertForUnknownGameStoresNothing) {
  // The game id does not exist, so the foreign key refuses the row and the error text is SQLite's
  // own; the count below shows no row was left behind.
  auto r = db().insert_session(5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  RawDb raw(file());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sessions"), "0");
}

TEST_F(SessionsTable, NewSessionIsOpen) {
  Game g = add_game("g");
  FixedClock clock(FixedClock::utc_ms("2025-01-12 21:07:09") + 999);  // fraction is dropped
  auto s = db().insert_session(g.id, clock);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, (Session{1, g.id, "2025-01-12 21:07:09", std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(db().get_session(s->id), *s);
}

TEST_F(SessionsAt, DurationIsTheWholeSecondsBetweenTheTexts) {
  Game g = add_game("g");
  Session s = play(g.id, "2025-01-12 21:07:09", 731);
  // 21:07:09 plus 731 s (12 min 11 s) is 21:19:20.
  EXPECT_EQ(s.ended_at, "2025-01-12 21:19:20");
  EXPECT_EQ(s.duration_secs, 731);
  EXPECT_EQ(play(g.id, "2025-01-12 21:07:09", 0).duration_secs, 0);
  EXPECT_EQ(play(g.id, "2024-12-31 23:59:59", 2).duration_secs, 2);
  // Two days and one second across the leap day 2024-02-29 still come out as exactly the elapsed
  // seconds.
  EXPECT_EQ(play(g.id, "2024-02-28 20:00:00", 86400 * 2 + 1).duration_secs, 86400 * 2 + 1);

  // Many start/length pairs; each must store exactly its length.
  int64_t start = FixedClock::utc_ms("2025-06-01 00:00:00") / 1000;
  int wrong = 0;
  for (int i = 0; i < 150; ++i) {
    // Lengths from 0 up to 20010 s, e.g. i = 1 gives 7919 and i = 3 gives 23757 % 20011 = 3746;
    // starts step 1237 s apart.
    int64_t secs = (i * 7919) % 20011;
    Session p = play(g.id, format_utc_timestamp(start + i * 1237), secs);
    if (p.duration_secs != secs) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(SessionsAt, ClosingAgainOverwritesAndUnknownIsNotFound) {
  Game g = add_game("g");
  Session s = play(g.id, "2025-01-12 10:00:00", 60);
  // Closing a closed session replaces its end; the duration is recomputed from the unchanged
  // 10:00:00 start, giving 3600.
  auto again = db().close_session(s.id, at_utc("2025-01-12 11:00:00"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->started_at, "2025-01-12 10:00:00");
  EXPECT_EQ(again->ended_at, "2025-01-12 11:00:00");
  EXPECT_EQ(again->duration_secs, 3600);

  auto ghost = db().close_session(99, at_utc("2025-01-12 11:00:00"));
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error(), "Ended session not found");
}

TEST_F(SessionsTable, CompanionsLaunched) {
  Game g = add_game("g");
  auto s = db().insert_session(g.id);
  ASSERT_TRUE(s);
  auto set = db().set_companions_launched(s->id, 3);
  ASSERT_TRUE(set);
  EXPECT_TRUE(*set);
  EXPECT_EQ(db().get_session(s->id)->companions_launched, 3);
  // An unknown id is not an error: the call succeeds and reports false, unlike close_session,
  // which fails.
  auto unknown = db().set_companions_launched(404, 1);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

TEST_F(SessionsAt, ListNewestFirstWithLimit) {
  Game g = add_game("g");
  Game other = add_game("o");
  // Inserted out of start order (10th, 12th, then 11th) with another game's session between, so
  // the list order cannot come from ids.
  play(g.id, "2025-01-10 10:00:00", 10);
  play(g.id, "2025-01-12 10:00:00", 10);
  play(other.id, "2025-01-13 10:00:00", 10);
  play(g.id, "2025-01-11 10:00:00", 10);

  auto starts = [&](int64_t limit) {
    std::vector<std::string> out;
    auto sessions = db().get_sessions(g.id, limit);
    if (sessions) {
      for (const auto& s : *sessions) out.push_back(s.started_at);
    }
    return out;
  };
  EXPECT_EQ(starts(-1),
            (std::vector<std::string>{"2025-01-12 10:00:00", "2025-01-11 10:00:00", "2025-01-10 10:00:00"}));
  EXPECT_EQ(starts(2), (std::vector<std::string>{"2025-01-12 10:00:00", "2025-01-11 10:00:00"}));
  EXPECT_TRUE(starts(0).empty());
  // An unknown game gives an empty list rather than an error.
  EXPECT_TRUE(db().get_sessions(999, -1)->empty());
}

TEST_F(SessionsAt, UnreadableRowsAreSkipped) {
  Game g = add_game("g");
  Session a = play(g.id, "2025-01-10 10:00:00", 10);
  Session b = play(g.id, "2025-01-11 10:00:00", 10);
  Session c = play(g.id, "2025-01-12 10:00:00", 10);
  Session d = play(g.id, "2025-01-13 10:00:00", 10);
  RawDb raw(file());
  // Three rows are spoiled in different ways: NULL where an integer is read, 2^32 beyond 32 bits,
  // and a REAL duration; only d still reads, and the single gets report the others absent.
  raw.exec("UPDATE sessions SET companions_launched = NULL WHERE id = " + std::to_string(a.id));
  raw.exec("UPDATE sessions SET companions_launched = 4294967296 WHERE id = " + std::to_string(b.id));
  raw.exec("UPDATE sessions SET duration_secs = 1.5 WHERE id = " + std::to_string(c.id));
  auto list = db().get_sessions(g.id, -1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], d);
  EXPECT_FALSE(db().get_session(a.id).has_value());
  EXPECT_FALSE(db().get_session(b.id).has_value());
  EXPECT_FALSE(db().get_session(c.id).has_value());
}

TEST_F(SessionsAt, StatsOfClosedSessionsOnly) {
  ScopedTimeZone tz("UTC0");
  Game g = add_game("g");
  FixedClock now = at_utc("2025-03-12 12:00:00");
  // With no sessions every figure, the average included, is zero.
  EXPECT_EQ(db().get_stats(g.id, now), (GameStats{0.0, 0.0, 0, 0.0}));

  play(g.id, "2025-03-11 10:00:00", 3600);
  play(g.id, "2025-03-12 09:00:00", 1800);
  ASSERT_TRUE(db().insert_session(g.id, at_utc("2025-03-12 11:00:00")));  // still open
  // The open session is ignored: total 3600 + 1800 = 5400 s = 1.5 h, both within the last seven
  // local days, 2 sessions, and 5400 / 2 / 60 = 45 minutes on average.
  EXPECT_EQ(db().get_stats(g.id, now), (GameStats{1.5, 1.5, 2, 45.0}));
  EXPECT_EQ(db().get_stats(999, now), (GameStats{0.0, 0.0, 0, 0.0}));
}

TEST_F(SessionsAt, FailedTotalsCountAsZero) {
  ScopedTimeZone tz("UTC0");
  Game g = add_game("g");
  FixedClock now = at_utc("2025-03-12 12:00:00");
  play(g.id, "2025-03-11 10:00:00", 3600);
  Session old = play(g.id, "2025-01-01 10:00:00", 60);
  RawDb raw(file());
  // A REAL sum fails the totals query only; the week figure still counts.
  raw.exec("UPDATE sessions SET duration_secs = 60.5 WHERE id = " + std::to_string(old.id));
  // The totals query fails on the REAL sum, so hours, count and average read zero; the week query
  // sums only the 03-11 session, 3600 s = 1.0 h.
  EXPECT_EQ(db().get_stats(g.id, now), (GameStats{0.0, 1.0, 0, 0.0}));

  // An overflowing sum fails both queries.
  raw.exec("UPDATE sessions SET duration_secs = 9223372036854775807, started_at = '2025-03-11 10:00:00'");
  // Every row now holds the int64 maximum inside the week, so both sums overflow and all four
  // figures fall back to zero.
  EXPECT_EQ(db().get_stats(g.id, now), (GameStats{0.0, 0.0, 0, 0.0}));
}

TEST_F(SessionsAt, ChartOfSevenEmptyDays) {
  ScopedTimeZone tz(kBerlin);
  auto chart = db().get_weekly_chart(std::nullopt, at_utc("2025-03-12 12:00:00"));
  ASSERT_TRUE(chart) << chart.error();
  std::vector<ChartDay> expected;
  for (int d = 6; d <= 12; ++d)
    expected.push_back(ChartDay{"2025-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d), 0.0});
  EXPECT_EQ(*chart, expected);
}

TEST_F(SessionsAt, DaylightSavingChangeUsesCalendarDaysAndLocalDates) {
  ScopedTimeZone tz(kBerlin);
  Game g = add_game("g");
  // 2025-04-01 00:30 CEST, two days after the clocks went forward.
  FixedClock now = at_utc("2025-03-31 22:30:00");
  play(g.id, "2025-03-31 22:10:00", 3600);  // local 04-01 00:10
  play(g.id, "2025-03-25 23:30:00", 1800);  // local 03-26 00:30, the week's first day
  play(g.id, "2025-03-25 22:30:00", 7200);  // local 03-25 23:30, before the week
  play(g.id, "2025-03-30 00:30:00", 5400);  // local 03-30 01:30, just before the jump
  ASSERT_TRUE(db().insert_session(g.id, at_utc("2025-03-31 10:00:00")));  // open

  // Totals take all four closed sessions, 18000 s = 5 h, 4500 s = 75 min on average. The week is
  // local 03-26..04-01, starting at 03-25 23:00 UTC, so the 7200 s session at 22:30 UTC is out:
  // 3600 + 1800 + 5400 = 10800 s = 3 h. Counting 168 hours back from now would start at 03-24
  // 22:30 UTC and take it in.
  EXPECT_EQ(db().get_stats(g.id, now), (GameStats{5.0, 3.0, 4, 75.0}));
  auto chart = db().get_weekly_chart(g.id, now);
  ASSERT_TRUE(chart) << chart.error();
  // Each session lands on its local start date: 0.5 h on 03-26, 1.5 h on 03-30, 1.0 h on 04-01.
  EXPECT_EQ(*chart, (std::vector<ChartDay>{{"2025-03-26", 0.5},
                                           {"2025-03-27", 0.0},
                                           {"2025-03-28", 0.0},
                                           {"2025-03-29", 0.0},
                                           {"2025-03-30", 1.5},
                                           {"2025-03-31", 0.0},
                                           {"2025-04-01", 1.0}}));
}

TEST_F(SessionsAt, EastAndWestOfUtcBucketByLocalDate) {
  Game g = add_game("g");
  {
    ScopedTimeZone tz("EET-2");
    play(g.id, "2025-03-10 23:30:00", 3600);  // local 03-11 01:30
    // At UTC+2 now is local 03-12 12:00, so the chart runs 03-06..03-12; index 4 is 03-10 and
    // index 5 is 03-11, where the 01:30 local session lands.
    auto chart = db().get_weekly_chart(g.id, at_utc("2025-03-12 10:00:00"));
    ASSERT_TRUE(chart);
    EXPECT_EQ((*chart)[4], (ChartDay{"2025-03-10", 0.0}));
    EXPECT_EQ((*chart)[5], (ChartDay{"2025-03-11", 1.0}));
  }
  {
    // Week 03-10..03-16: local 00:30 on the first day is the previous UTC day.
    ScopedTimeZone tz("EET-2");
    Game h = add_game("h");
    play(h.id, "2025-03-09 22:30:00", 600);   // local 03-10 00:30: in the week
    play(h.id, "2025-03-09 21:30:00", 1200);  // local 03-09 23:30: not
    // Now is local 03-16 12:00, so the week starts at 03-10 00:00 local, which is 03-09 22:00 UTC:
    // the 22:30 session is in and the 21:30 one is not, while the totals take both, 1800 s.
    GameStats stats = db().get_stats(h.id, at_utc("2025-03-16 10:00:00"));
    EXPECT_EQ(stats.total_sessions, 2);
    EXPECT_DOUBLE_EQ(stats.this_week_hours, 600.0 / 3600.0);
    EXPECT_DOUBLE_EQ(stats.total_hours, 1800.0 / 3600.0);
  }
  {
    ScopedTimeZone tz("EST5");
    Game w = add_game("w");
    play(w.id, "2025-03-11 03:00:00", 1800);         // local 03-10 22:00
    FixedClock now = at_utc("2025-03-11 17:00:00");  // local 03-11 12:00
    auto chart = db().get_weekly_chart(w.id, now);
    ASSERT_TRUE(chart);
    // At UTC-5 the 03:00 UTC session falls on local 03-10, index 5, not on today at index 6.
    EXPECT_EQ((*chart)[5], (ChartDay{"2025-03-10", 0.5}));
    EXPECT_EQ((*chart)[6], (ChartDay{"2025-03-11", 0.0}));
    EXPECT_DOUBLE_EQ(db().get_stats(w.id, now).this_week_hours, 0.5);
  }
}

TEST_F(SessionsAt, AllGamesChartAddsUpAndIgnoresFutureAndBadRows) {
  ScopedTimeZone tz("UTC0");
  Game g = add_game("g");
  Game h = add_game("h");
  FixedClock now = at_utc("2025-03-12 12:00:00");
  play(g.id, "2025-03-12 08:00:00", 3600);
  play(h.id, "2025-03-12 09:00:00", 1800);
  play(h.id, "2025-03-20 09:00:00", 1800);  // after today
  Session bad = play(g.id, "2025-03-11 09:00:00", 60);
  RawDb raw(file());
  raw.exec("UPDATE sessions SET duration_secs = 60.5 WHERE id = " + std::to_string(bad.id));

  // Summed over all games, 03-12 gets g's 1.0 h plus h's 0.5 h; the 03-20 session lies past the
  // last day and appears nowhere.
  auto all = db().get_weekly_chart(std::nullopt, now);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 7u);
  EXPECT_EQ(all->front().date, "2025-03-06");
  EXPECT_EQ((*all)[5], (ChartDay{"2025-03-11", 0.0}));  // a REAL sum is skipped
  EXPECT_EQ((*all)[6], (ChartDay{"2025-03-12", 1.5}));
  auto only_h = db().get_weekly_chart(h.id, now);
  ASSERT_TRUE(only_h);
  EXPECT_EQ((*only_h)[6], (ChartDay{"2025-03-12", 0.5}));
}

}  // namespace
}  // namespace tovrin
