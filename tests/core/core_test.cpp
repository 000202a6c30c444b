/*
 * Unit tests of the core helpers: PoisonMutex poisoning and the lock-or-return macro, Result with
 * TOVRIN_TRY, JSON number and UTF-8 writing, clock formatting, the data folder look-up and log
 * capture. Each test builds its own objects; the clock and data folder tests change TZ,
 * XDG_DATA_HOME and HOME for the whole process, and the clock test restores TZ at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/json.h"
#include "core/log.h"
#include "core/poison_mutex.h"
#include "core/result.h"

namespace tovrin {
namespace {

// A guard destroyed while an exception unwinds marks the mutex poisoned for good; later locks
// report it yet still give the value written before the throw.
TEST(PoisonMutex, GuardUnwoundByExceptionPoisonsForGood) {
  PoisonMutex<int> m(1);
  EXPECT_FALSE(m.lock().poisoned());
  try {
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto g = m.lock();
  EXPECT_TRUE(g.poisoned());
  EXPECT_EQ(*g, 2);  // the value is still handed out
}

// The guard here is taken and released inside a destructor that runs during unwinding, so it was
// not held when the throw began and does not poison.
TEST(PoisonMutex, GuardTakenWhileUnwindingElsewhereDoesNotPoison) {
  PoisonMutex<int> m;
  struct Unwinder {
    PoisonMutex<int>& m;
    ~Unwinder() { auto g = m.lock(); }  // locked and released entirely during unwinding
  };
  try {
    Unwinder u{m};
    throw std::runtime_error("x");
  } catch (...) {
  }
  EXPECT_FALSE(m.is_poisoned());
}

// On a poisoned lock the macro logs "Failed to lock <what>: ..." through the given log function
// and returns the given value, or returns from a void lambda when none is given.
TEST(PoisonMutex, LockOrReturnLogsAPoisonedLockAndGivesUp) {
  log::Capture capture;
  PoisonMutex<int> m(1);
  auto bump = [&]() -> int {
    auto g = TOVRIN_LOCK_OR_RETURN(m, log::get("tovrin_lib::test")->error, "m in bump", -1);
    return ++*g;
  };
  int touched = 0;
  auto touch = [&] {
    auto g = TOVRIN_LOCK_OR_RETURN(m, log::get("tovrin_lib::test")->warn, "m to touch");
    ++touched;
  };
  EXPECT_EQ(bump(), 2);
  touch();
  EXPECT_EQ(touched, 1);
  EXPECT_TRUE(capture.lines().empty());

  m.poison_for_test();
  EXPECT_EQ(bump(), -1);
  touch();
  EXPECT_EQ(touched, 1);
  EXPECT_EQ(
      capture.lines(),
      (std::vector<std::string>{
          "ERROR tovrin_lib::test: Failed to lock m in bump: poisoned lock: another task failed inside",
          "WARN tovrin_lib::test: Failed to lock m to touch: poisoned lock: another task failed inside"}));
  // Still 2: both poisoned calls gave up before incrementing, and the lock can be taken again.
  EXPECT_EQ(*m.lock(), 2);  // released on the way out
}

TEST(Try, PassesTheValueOnAndTheErrorUp) {
  int calls = 0;
  auto half = [&](int n) -> Result<int> {
    ++calls;
    if (n % 2 != 0) return make_error("odd " + std::to_string(n));
    return n / 2;
  };
  auto quarter = [&](int n) -> Result<std::string> {
    int h = TOVRIN_TRY(half(n));
    return std::to_string(TOVRIN_TRY(half(h)));
  };
  struct Case {
    int n;
    bool ok;
    std::string text;  // the value or the error
    int calls;
  } cases[] = {{8, true, "2", 2}, {6, false, "odd 3", 2}, {5, false, "odd 5", 1}};
  for (const auto& c : cases) {
    calls = 0;
    auto r = quarter(c.n);
    ASSERT_EQ(r.ok(), c.ok) << c.n;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.text) << c.n;
    EXPECT_EQ(calls, c.calls) << c.n;
  }
}

// TOVRIN_TRY moves a move-only value out of its Result, and on a Result<void> it only passes an
// error up.
TEST(Try, MovesOutValuesAndPassesUpFromVoid) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return make_error("none");
    return std::make_unique<int>(7);
  };
  auto check = [](bool ok) -> Result<void> {
    if (!ok) return make_error("refused");
    return {};
  };
  auto run = [&](bool made, bool checked) -> Result<int> {
    std::unique_ptr<int> p = TOVRIN_TRY(make(made));
    TOVRIN_TRY(check(checked));
    return *p;
  };
  EXPECT_EQ(*run(true, true), 7);
  EXPECT_EQ(run(false, true).error(), "none");
  EXPECT_EQ(run(true, false).error(), "refused");
}

TEST(Json, DoublesAreShortestWithPointZero) {
  EXPECT_EQ(format_double(0.0), "0.0");
  EXPECT_EQ(format_double(45.0), "45.0");
  EXPECT_EQ(format_double(1.5), "1.5");
  // 14203245 / 4659 / 60 is printed with the fewest digits that read back as the same double; NaN
  // becomes null.
  EXPECT_EQ(format_double(14203245.0 / 4659 / 60), "50.80934749946341");
  EXPECT_EQ(format_double(std::nan("")), "null");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xff is written as U+FFFD (EF BF BD), and ordered_json keeps keys in insertion order,
  // b before a.
  EXPECT_EQ(write_json(ordered_json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
  ordered_json o;
  o["b"] = 1;
  o["a"] = nullptr;
  EXPECT_EQ(write_json(o), R"({"b":1,"a":null})");
}

TEST(Clock, UtcTimestampAndLocalDate) {
  struct Fixed : Clock {
    int64_t now_unix_ms() const override { return 1700000000999; }
  } clock;
  // 1700000000999 ms is 22:13:20 UTC with the milliseconds dropped; in Tokyo, nine hours ahead, it
  // is 07:13 on the next day, 2023-11-15.
  EXPECT_EQ(clock.utc_timestamp(), "2023-11-14 22:13:20");
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(format_date(clock.local_today()), "2023-11-15");
  unsetenv("TZ");
  tzset();
}

// An absolute XDG_DATA_HOME gives <it>/tovrin; a relative one is passed over for
// $HOME/.local/share/tovrin; with no XDG value and an empty HOME the look-up fails.
TEST(DataDir, FollowsXdgThenHome) {
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(data_dir().value(), "/tmp/xdg/tovrin");
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(data_dir().value(), "/home/p/.local/share/tovrin");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "", 1);
  ASSERT_FALSE(data_dir().ok());
  EXPECT_EQ(data_dir().error(), "Could not determine data directory");
}

TEST(Log, CaptureSeesRecordsWithTarget) {
  log::Capture capture;
  log::get("tovrin_lib::test")->warn("Something {}", 5);
  // Captured lines read "LEVEL target: message", with the arguments already formatted in.
  EXPECT_TRUE(capture.contains("WARN tovrin_lib::test: Something 5"));
}

}  // namespace
}  // namespace tovrin
