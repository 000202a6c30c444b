/*
 * Checks two timing rules of the web view process. The first is ReloadBackoff's pause before a
 * page whose process died is loaded again. The second is page_rest_delay, read from
 * TOVRIN_PAGE_REST_AFTER.
 */
#include "shell/window/web_view_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovrin::shell {
namespace {

using namespace std::chrono_literals;

// Deaths soon after their load wait longer each time, up to 30 s; a load that
// lived a minute starts the count again.
TEST(ReloadBackoff, PausesGrowForDeathsSoonAfterTheirLoad) {
  ReloadBackoff backoff;
  auto t = ReloadBackoff::Clock::time_point{} + 1000s;
  backoff.loaded(t);
  t += 5s;
  EXPECT_EQ(backoff.next(t), 0ms)
      << "a first death, even soon after the start, is followed by a load at once";
  struct Step {
    std::chrono::seconds lived;
    std::chrono::milliseconds pause;
  };
  // Trace: deaths 2 s, 3 s and 1 s after their loads wait 1 s, 5 s and then 30 s, the cap. A load
  // that lived 59 s still waits 30 s, one that lived 61 s resets the pause to 0, and the next
  // quick death waits 1 s again.
  for (const Step& step : {Step{2s, 1000ms}, Step{3s, 5000ms}, Step{1s, 30000ms}, Step{59s, 30000ms},
                           Step{61s, 0ms}, Step{1s, 1000ms}}) {
    backoff.loaded(t);
    t += step.lived;
    EXPECT_EQ(backoff.next(t), step.pause) << "after a load that lived " << step.lived.count() << " s";
  }
}

TEST(PageRestDelay, AMinuteUnlessTheEnvironmentSaysOtherwise) {
  struct Case {
    const char* value;
    std::optional<std::chrono::milliseconds> delay;
  };
  // A plain number counts seconds and may be fractional, so 0.25 gives 250 ms. "never" gives no
  // delay. Empty, unknown, negative or suffixed text falls back to 60 s.
  for (const Case& c : {Case{nullptr, 60s}, Case{"", 60s}, Case{"1", 1s}, Case{"0.25", 250ms},
                        Case{"never", std::nullopt}, Case{"soon", 60s}, Case{"-3", 60s}, Case{"5s", 60s}}) {
    if (c.value)
      setenv("TOVRIN_PAGE_REST_AFTER", c.value, 1);
    else
      unsetenv("TOVRIN_PAGE_REST_AFTER");
    EXPECT_EQ(page_rest_delay(), c.delay) << (c.value ? c.value : "(unset)");
  }
  // The variable belongs to the whole process, so it is cleared for the tests that follow.
  unsetenv("TOVRIN_PAGE_REST_AFTER");
}

}  // namespace
}  // namespace tovrin::shell
