#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/json.h"
#include "core/log.h"
#include "core/poison_mutex.h"

namespace tovrin {
namespace {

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

TEST(Json, DoublesAreShortestWithPointZero) {
  EXPECT_EQ(format_double(0.0), "0.0");
  EXPECT_EQ(format_double(45.0), "45.0");
  EXPECT_EQ(format_double(1.5), "1.5");
  EXPECT_EQ(format_double(14203245.0 / 4659 / 60), "50.80934749946341");
  EXPECT_EQ(format_double(std::nan("")), "null");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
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
  EXPECT_EQ(clock.utc_timestamp(), "2023-11-14 22:13:20");
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(format_date(clock.local_today()), "2023-11-15");
  unsetenv("TZ");
  tzset();
}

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
  EXPECT_TRUE(capture.contains("WARN tovrin_lib::test: Something 5"));
}

}  // namespace
}  // namespace tovrin
