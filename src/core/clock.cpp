/*
 * Formats wall-clock time as UTC timestamps and local dates, and sleeps in ways that a stop
 * request can cut short. The non-virtual helpers read the time only through now_unix_ms, so a
 * Clock subclass with a fixed value fixes every derived text. The process-wide clock and sleeper
 * are function-local statics.
 */
#include "core/clock.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace tovrin {

std::string format_utc_timestamp(int64_t unix_secs) {
  std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm tm{};
  // gmtime_r is the reentrant POSIX form, so concurrent callers do not share a result buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string Clock::utc_timestamp() const {
  int64_t ms = now_unix_ms();
  // Rounds toward minus infinity rather than zero: for ms = -1500, -1500 / 1000 is -1 and the
  // remainder -500 is negative, so secs is -2.
  int64_t secs = ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
  return format_utc_timestamp(secs);
}

std::chrono::year_month_day Clock::local_today() const {
  int64_t ms = now_unix_ms();
  std::time_t t = static_cast<std::time_t>(ms / 1000 - ((ms % 1000) < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

int64_t SystemClock::now_unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void ThreadSleeper::sleep_secs(uint64_t seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// This default cannot be woken. It checks the stop only before and after a full sleep, so a stop
// that arrives mid-sleep is reported only when the sleep ends.
bool Sleeper::sleep_secs_unless_stopped(uint64_t seconds, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  sleep_secs(seconds);
  return !stop.stop_requested();
}

bool ThreadSleeper::sleep_secs_unless_stopped(uint64_t seconds, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing but the stop request notifies, so the wait ends at the time or at the stop.
  woken.wait_for(lock, stop, std::chrono::seconds(seconds), [] { return false; });
  return !stop.stop_requested();
}

std::string format_date(std::chrono::year_month_day date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buf;
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& thread_sleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace tovrin
