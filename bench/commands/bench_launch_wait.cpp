// get_status posted again and again while a "Launch all" of long delays is
// pending, through the command thread as the page's requests go, with the real
// sleeper and real companion processes (copies of sleep, ended at the end).
// Measured is the time from posting a get_status to its answer; printed are
// p50, p99 and the maximum, and when the launch answered.
//
//   bench_launch_wait [seconds=120] [interval_ms=50]
//
// The launch's two delayed links share `seconds` between them, so it answers
// after about that long; the get_status calls go on for all of it.
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_state.h"
#include "commands/command_thread.h"
#include "platform/linux_process_service.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace {

using namespace tovrin;
using Steady = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 120;
  const int interval_ms = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const testing::TempDir folder;
  const std::filesystem::path& dir = folder.path();
  auto state = bench::open_state(dir);
  if (!state) return 1;
  const std::filesystem::path program = dir / "companion";
  std::filesystem::copy_file("/bin/sleep", program);
  {
    auto guard = state->db.lock();
    NewGame game;
    game.name = "Endurance";
    game.exe_name = "endurance.exe";
    if (!guard->add_game(game)) return 1;
    const int delays[] = {0, seconds / 2, seconds - seconds / 2};
    for (int i = 0; i < 3; ++i) {
      NewCompanion companion;
      companion.name = fmt::format("Companion {}", i);
      companion.exe_path = program.string();
      companion.args = std::to_string(seconds + 30);
      auto added = guard->add_companion(companion);
      if (!added) return 1;
      NewGameCompanion link;
      link.game_id = 1;
      link.companion_id = added->id;
      link.launch_delay = delays[i];
      if (!guard->add_game_companion(link)) return 1;
    }
  }
  state->game_statuses.lock()->mark_running(1, 1735689600000);

  LinuxProcessService processes;
  AppHandle app;
  app.state = state;
  app.processes = &processes;

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<double> waits_ms;
  size_t outstanding = 0;
  std::atomic<bool> launch_done{false};
  std::string launch_answer;
  double launch_after_s = 0;
  size_t status_before_launch = 0;

  const auto begin = Steady::now();
  {
    CommandThread commands(app);
    commands.post({"launch_all_companions", R"({"gameId":1})"}, [&](Answer answer) {
      std::lock_guard lock(mutex);
      launch_answer = answer.text;
      launch_after_s = std::chrono::duration<double>(Steady::now() - begin).count();
      launch_done = true;
      answered.notify_all();
    });
    while (!launch_done) {
      const auto posted = Steady::now();
      {
        std::lock_guard lock(mutex);
        ++outstanding;
      }
      commands.post({"get_status", "{}"}, [&, posted](Answer) {
        std::lock_guard lock(mutex);
        waits_ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - posted).count());
        if (!launch_done) ++status_before_launch;
        --outstanding;
        answered.notify_all();
      });
      std::unique_lock lock(mutex);
      answered.wait_until(lock, posted + std::chrono::milliseconds(interval_ms),
                          [&] { return launch_done.load(); });
      // Bounded: a run far beyond its delays ends the measurement.
      if (Steady::now() - begin > std::chrono::seconds(seconds + 60)) break;
    }
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return outstanding == 0; });
  }

  std::printf("get_status while a launch_all_companions of %d s of delays is pending\n", seconds);
  std::printf("  calls answered: %zu (%zu before the launch answered)\n", waits_ms.size(),
              status_before_launch);
  std::printf("  post to answer: p50 %.3f ms  p99 %.3f ms  max %.3f ms   (goal: p99 <= 100 ms)\n",
              percentile(waits_ms, 0.50), percentile(waits_ms, 0.99), percentile(waits_ms, 1.0));
  std::printf("  launch_all_companions answered after %.1f s: %s\n", launch_after_s, launch_answer.c_str());

  // The companions end with the benchmark.
  for (const auto& status : state->game_statuses.lock()->all()) {
    for (const auto& c : status.companion_statuses) {
      if (c.pid) processes.kill(*c.pid);
    }
  }
  state->launch_runs.stop_all();
  return launch_done ? 0 : 1;
}
