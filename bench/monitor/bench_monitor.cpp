// The monitor's walk over the machine's processes, and again with extra
// sleeping processes, beside a reference walk that reads every process's stat
// and command line, `pgrep -x` and `ps -eo comm=`, rounds interleaved in one
// run. Medians with min/max; the goal is the pass at most 0.5 x the reference.
//
//   bench_monitor [rounds=31] [extra process counts=0,500,2000]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

struct Measure {
  const char* label;
  std::function<void()> run;
  std::vector<double> samples;
};

double time_us(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// The plain walk the monitor is measured against: every process's stat and
// command line, each opened by its full path and read once.
size_t reference_walk() {
  size_t bytes = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  char path[300];
  char buf[4096];
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    for (const char* file : {"stat", "cmdline"}) {
      std::snprintf(path, sizeof path, "/proc/%s/%s", e->d_name, file);
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) bytes += static_cast<size_t>(n);
      close(fd);
    }
  }
  closedir(dir);
  return bytes;
}

// Sleeping processes that are our own children, so they are reaped at the end.
class Sleepers {
 public:
  void grow_to(size_t count) {
    char sleep[] = "sleep";
    char secs[] = "900";
    char* argv[] = {sleep, secs, nullptr};
    while (pids_.size() < count) {
      pid_t pid = 0;
      if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) break;
      pids_.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

std::vector<int> parse_counts(const char* text) {
  std::vector<int> counts;
  std::string s = text;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) counts.push_back(std::atoi(s.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  std::vector<int> extra_counts = parse_counts(argc > 2 ? argv[2] : "0,500,2000");
  if (rounds < 1 || extra_counts.empty()) {
    std::fprintf(stderr, "usage: bench_monitor [rounds] [extra,counts]\n");
    return 2;
  }
  namespace fs = std::filesystem;

  // 50 games; a few of them "running" (sleep, bench_monitor itself).
  std::vector<std::string> exe_names;
  for (int i = 0; i < 48; ++i) exe_names.push_back("Game" + std::to_string(i) + ".exe");
  exe_names.push_back("sleep");
  exe_names.push_back("bench_monitor");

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
  tovrin::LinuxProcessService processes;
  NullSink sink;
  NoSleep no_sleep;
  tovrin::AppHandle app;
  app.state = std::make_shared<tovrin::AppState>(std::move(*db));
  app.events = &sink;
  app.processes = &processes;
  app.sleeper = &no_sleep;
  tovrin::Monitor monitor(app);

  std::printf("rounds: %d, games: %zu; each round runs every measure once, in this order\n", rounds,
              exe_names.size());
  Sleepers sleepers;
  for (int extra : extra_counts) {
    sleepers.grow_to(static_cast<size_t>(extra));
    // The walk learns the new processes once, as the monitor would at its
    // first pass after they started; the start handling happens here too.
    monitor.run_pass();
    size_t process_count = processes.running_names().size();

    volatile size_t sink_value = 0;
    std::vector<Measure> measures;
    measures.push_back({"pass: names + matching 50 games",
                        [&] {
                          auto names = tovrin::collect_running_process_names(processes);
                          size_t hits = 0;
                          for (const auto& exe : exe_names) hits += names.count(exe);
                          sink_value = sink_value + hits;
                        },
                        {}});
    measures.push_back(
        {"reference: every stat + cmdline", [&] { sink_value = sink_value + reference_walk(); }, {}});
    measures.push_back({"pgrep -x Game7.exe", [] { run_quiet({"pgrep", "-x", "Game7.exe"}); }, {}});
    measures.push_back({"ps -eo comm=", [] { run_quiet({"ps", "-eo", "comm="}); }, {}});
    measures.push_back({"full monitor pass, real db", [&] { monitor.run_pass(); }, {}});
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      for (auto& m : measures) m.samples.push_back(time_us(m.run));
      ratios.push_back(measures[0].samples.back() / measures[1].samples.back());
    }

    std::printf("\nprocesses seen: %zu (%zu extra sleepers)\n", process_count, sleepers.size());
    std::printf("  %-34s %10s %10s %10s\n", "", "median us", "min", "max");
    for (const auto& m : measures) {
      auto [lo, hi] = std::minmax_element(m.samples.begin(), m.samples.end());
      std::printf("  %-34s %10.0f %10.0f %10.0f\n", m.label, median(m.samples), *lo, *hi);
    }
    auto [rlo, rhi] = std::minmax_element(ratios.begin(), ratios.end());
    double ratio = median(measures[0].samples) / median(measures[1].samples);
    std::printf(
        "  pass / reference: %.2f x (medians; per round %.2f .. %.2f, median %.2f)  goal <= 0.50: %s\n",
        ratio, *rlo, *rhi, median(ratios), ratio <= 0.5 ? "met" : "NOT met");
  }

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
