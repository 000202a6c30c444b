#pragma once
// Time and sleeping behind interfaces, so that tests fix "now" and never wait.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace tovrin {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual int64_t now_unix_ms() const = 0;

  // "%Y-%m-%d %H:%M:%S" in UTC, fraction truncated (SQLite's datetime('now') form).
  std::string utc_timestamp() const;
  // Today's date in the local time zone.
  std::chrono::year_month_day local_today() const;
};

class SystemClock final : public Clock {
 public:
  int64_t now_unix_ms() const override;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_secs(uint64_t seconds) = 0;
  // Sleeps until the time is up or a stop is requested; false when the stop
  // came first (or was there before). A sleeper that cannot be woken sleeps
  // the whole time.
  virtual bool sleep_secs_unless_stopped(uint64_t seconds, std::stop_token stop);
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_secs(uint64_t seconds) override;
  bool sleep_secs_unless_stopped(uint64_t seconds, std::stop_token stop) override;
};

// "%Y-%m-%d" of a calendar date.
std::string format_date(std::chrono::year_month_day date);
// UTC timestamp text of a Unix time in seconds.
std::string format_utc_timestamp(int64_t unix_secs);

Clock& system_clock();
Sleeper& thread_sleeper();

}  // namespace tovrin
