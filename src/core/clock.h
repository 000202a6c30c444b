#pragma once
// Time and sleeping behind interfaces, so that tests fix "now" and never wait.
#include <chrono>
#include <cstdint>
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
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_secs(uint64_t seconds) override;
};

// "%Y-%m-%d" of a calendar date.
std::string format_date(std::chrono::year_month_day date);
// UTC timestamp text of a Unix time in seconds.
std::string format_utc_timestamp(int64_t unix_secs);

Clock& system_clock();
Sleeper& thread_sleeper();

}  // namespace tovrin
