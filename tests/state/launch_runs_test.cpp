// The registry of launch runs: which runs a cancel reaches, that a cancelled
// run does no step after the cancel has returned, and that the quit stops
// every run, also those started after it.
#include "state/launch_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "support/processes.h"
#include "support/without_threads.h"

namespace tovrin {
namespace {

using Kind = LaunchRuns::Kind;

// A run that waits until it is stopped, then tries one more step.
struct Waiting {
  std::atomic<bool> stopped{false};
  std::atomic<bool> stepped_after{false};

  LaunchRuns::Body body(LaunchRuns& runs) {
    return [this, &runs](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait(lock, stop, [] { return false; });
      stopped = true;
      if (runs.step(stop, [] {})) stepped_after = true;
    };
  }
};

TEST(LaunchRuns, AStopCancelsOnlyThatGamesAutoLaunch) {
  LaunchRuns runs;
  Waiting auto_one, manual_one, other_game;
  ASSERT_TRUE(runs.start(1, Kind::Auto, auto_one.body(runs)));
  ASSERT_TRUE(runs.start(1, Kind::Manual, manual_one.body(runs)));
  ASSERT_TRUE(runs.start(2, Kind::Auto, other_game.body(runs)));
  EXPECT_EQ(runs.active(), 3u);

  runs.cancel_auto(1);
  ASSERT_TRUE(testing::eventually([&] { return runs.active() == 2; }));
  EXPECT_TRUE(auto_one.stopped);
  EXPECT_FALSE(auto_one.stepped_after);
  EXPECT_FALSE(manual_one.stopped);
  EXPECT_FALSE(other_game.stopped);

  runs.cancel_all();
  EXPECT_TRUE(runs.wait_idle(std::chrono::seconds(10)));
  EXPECT_TRUE(manual_one.stopped && other_game.stopped);
  EXPECT_FALSE(manual_one.stepped_after || other_game.stepped_after);
}

// A cancel waits for a step under way, so nothing the run does in it comes
// after the cancel has returned.
TEST(LaunchRuns, ACancelWaitsForTheStepUnderWay) {
  LaunchRuns runs;
  std::mutex mutex;
  std::condition_variable changed;
  bool in_step = false;
  bool release = false;
  std::atomic<bool> step_done{false};
  std::stop_token token;
  ASSERT_TRUE(runs.start(5, Kind::Auto, [&](std::stop_token stop) {
    runs.step(stop, [&] {
      std::unique_lock lock(mutex);
      token = stop;
      in_step = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      step_done = true;
    });
  }));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return in_step; });
  }
  std::thread releaser([&] {
    // Lets the step end only once the cancel has asked for the stop.
    testing::eventually([&] {
      std::lock_guard lock(mutex);
      return token.stop_requested();
    });
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  });
  runs.cancel_auto(5);
  EXPECT_TRUE(step_done);
  releaser.join();
  EXPECT_TRUE(runs.wait_idle(std::chrono::seconds(10)));
}

TEST(LaunchRuns, AfterTheQuitNoRunStarts) {
  LaunchRuns runs;
  runs.cancel_all();
  std::atomic<bool> ran{false};
  EXPECT_FALSE(runs.start(1, Kind::Auto, [&](std::stop_token) { ran = true; }));
  bool stopped_here = false;
  runs.run_here(1, Kind::Manual, [&](std::stop_token stop) { stopped_here = stop.stop_requested(); });
  EXPECT_TRUE(stopped_here);
  EXPECT_FALSE(ran);
  EXPECT_EQ(runs.active(), 0u);
}

// A run the system gives no thread is not left behind as one under way, or
// the quit's stop_all and every wait_idle would wait for it for ever.
TEST(LaunchRuns, ARunWithoutAThreadIsNoneUnderWay) {
  const std::string text = testing::without_threads(
      [] {},
      [] {
        LaunchRuns runs;
        std::string answer;
        try {
          runs.start(1, Kind::Closing, [](std::stop_token) {});
          answer = "started";
        } catch (const std::system_error&) {
          answer = "refused";
        }
        answer += runs.active() == 0 && runs.wait_idle(std::chrono::milliseconds(0)) ? ", none under way"
                                                                                     : ", one left";
        return answer;
      });
  if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
  EXPECT_EQ(text, "refused, none under way");
}

}  // namespace
}  // namespace tovrin
