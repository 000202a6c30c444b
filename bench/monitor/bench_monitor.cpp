// One monitor pass over the machine's processes plus about 500 extra ones,
// beside `pgrep -x` and `ps -eo comm=` timed in the same run. Medians.
//
//   bench_monitor [extra_processes=500] [rounds=41]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "monitor/monitor.h"
#include "platform/linux_process_service.h"
#include "state/app_handle.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class NullSink : public tovrin::EventSink {
 public:
  tovrin::Result<void> emit(std::string_view, std::string) override { return {}; }
};

class NoSleep : public tovrin::Sleeper {
 public:
  void sleep_secs(uint64_t) override {}
};

template <typename F>
double median_us(int rounds, F&& run) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Runs a command with its output thrown away and waits for it.
void run_quiet(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, nullptr, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main(int argc, char** argv) {
  int extra = argc > 1 ? std::atoi(argv[1]) : 500;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 41;
  namespace fs = std::filesystem;

  tovrin::LinuxProcessService processes;
  std::vector<uint32_t> sleepers;
  for (int i = 0; i < extra; ++i) {
    auto pid = processes.spawn({"/bin/sleep", {"600"}, "", true});
    if (pid) sleepers.push_back(*pid);
  }

  // 50 games; a few of them "running" (sleep, bench_monitor itself).
  std::vector<std::string> exe_names;
  for (int i = 0; i < 48; ++i) exe_names.push_back("Game" + std::to_string(i) + ".exe");
  exe_names.push_back("sleep");
  exe_names.push_back("bench_monitor");

  size_t process_count = processes.running_names().size();

  double names_and_match = median_us(rounds, [&] {
    auto names = tovrin::collect_running_process_names(processes);
    volatile size_t hits = 0;
    for (const auto& exe : exe_names) hits = hits + names.count(exe);
  });

  // A whole pass: names, the 50 games from a real database, the handlers.
  fs::path folder = fs::temp_directory_path() / ("tovrin-bench-" + std::to_string(getpid()));
  auto db = tovrin::Database::open(folder);
  if (!db) {
    std::fprintf(stderr, "cannot open database: %s\n", db.error().c_str());
    return 1;
  }
  for (const auto& exe : exe_names) {
    tovrin::NewGame game;
    game.name = exe;
    game.exe_name = exe;
    game.auto_launch = false;
    (void)db->add_game(game);
  }
  NullSink sink;
  NoSleep no_sleep;
  tovrin::AppHandle app;
  app.state = std::make_shared<tovrin::AppState>(std::move(*db));
  app.events = &sink;
  app.processes = &processes;
  app.sleeper = &no_sleep;
  tovrin::Monitor monitor(app);
  monitor.run_pass();  // the start handling happens once, outside the timing
  double full_pass = median_us(rounds, [&] { monitor.run_pass(); });

  double pgrep = median_us(rounds, [] { run_quiet({"pgrep", "-x", "Game7.exe"}); });
  double ps = median_us(rounds, [] { run_quiet({"ps", "-eo", "comm="}); });

  std::printf("processes seen: %zu (%d extra sleepers), games: %zu, rounds: %d\n", process_count,
              static_cast<int>(sleepers.size()), exe_names.size(), rounds);
  std::printf("%-40s %10.0f us\n", "names + matching 50 games (median)", names_and_match);
  std::printf("%-40s %10.0f us\n", "full monitor pass, real db (median)", full_pass);
  std::printf("%-40s %10.0f us\n", "pgrep -x Game7.exe (median)", pgrep);
  std::printf("%-40s %10.0f us\n", "ps -eo comm= (median)", ps);

  // All at once: ending them one by one would wait for each in turn.
  for (uint32_t pid : sleepers) {
    if (processes.exists(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  for (uint32_t pid : sleepers) {
    while (processes.exists(pid)) usleep(1000);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
