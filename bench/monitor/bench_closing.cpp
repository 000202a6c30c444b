// Companions that ignore the terminate request, with the real waits (2 s for
// the terminate request, 1 s for the kill): a game's stop pass and the
// start's take-back of a game that stopped while the program was away must
// not wait for them, and closing several must take one wait, not one each.
// Prints the stop pass's time, whether another game starting meanwhile is
// seen at that same pass, the closing's end, the take-back's time, and the
// same companions closed one after another as the reference.
//
//   bench_closing [companions=3]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "launcher/launcher.h"
#include "monitor/monitor.h"
#include "platform/linux_process_service.h"
#include "remembered/remembered_companions.h"
#include "state/app_handle.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NullSink : public tovrin::EventSink {
 public:
  tovrin::Result<void> emit(std::string_view, std::string) override { return {}; }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path write_program(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A fresh store with a game "Stopping" linking `count` companions that
// ignore the terminate request, and a game "Other".
struct Setup {
  fs::path folder;
  fs::path stopping_exe, other_exe;
  std::vector<tovrin::Companion> companions;
  int64_t stopping = 0, other = 0;
  tovrin::AppHandle app;
};

bool setup(Setup& s, const fs::path& folder, int count, tovrin::ProcessService& processes,
           tovrin::EventSink& sink) {
  fs::create_directories(folder);
  s.folder = folder;
  auto db = tovrin::Database::open(folder / "data");
  if (!db) {
    std::fprintf(stderr, "cannot open database: %s\n", db.error().c_str());
    return false;
  }
  const std::string tag = std::to_string(getpid());
  s.stopping_exe = folder / ("Stopping-" + tag + ".exe");
  s.other_exe = folder / ("Other-" + tag + ".exe");
  fs::copy_file("/bin/sleep", s.stopping_exe);
  fs::copy_file("/bin/sleep", s.other_exe);
  tovrin::NewGame game;
  game.name = "Stopping";
  game.exe_name = s.stopping_exe.filename().string();
  s.stopping = db->add_game(game)->id;
  game.name = "Other";
  game.exe_name = s.other_exe.filename().string();
  game.auto_launch = false;
  s.other = db->add_game(game)->id;
  for (int i = 0; i < count; ++i) {
    tovrin::NewCompanion companion;
    companion.name = "stubborn" + std::to_string(i);
    companion.exe_path =
        write_program(folder / (companion.name + ".sh"), "trap '' TERM; while :; do sleep 1; done").string();
    auto added = db->add_companion(companion);
    tovrin::NewGameCompanion link;
    link.game_id = s.stopping;
    link.companion_id = added->id;
    (void)db->add_game_companion(link);
    s.companions.push_back(*added);
  }
  s.app.state = std::make_shared<tovrin::AppState>(std::move(*db));
  s.app.events = &sink;
  s.app.processes = &processes;
  return true;
}

uint32_t start(tovrin::ProcessService& processes, const fs::path& exe) {
  auto pid = processes.spawn({exe.string(), {"600"}, "", true});
  return pid ? *pid : 0;
}

void end(uint32_t pid) {
  kill(static_cast<pid_t>(pid), SIGKILL);
  while (tovrin::process_start_time(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3;
  if (count < 1) {
    std::fprintf(stderr, "usage: bench_closing [companions]\n");
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("tovrin-bench-closing-" + std::to_string(getpid()));
  tovrin::LinuxProcessService processes;  // the real waits
  NullSink sink;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("%d companions ignoring the terminate request (waits: 2000 ms terminate, 1000 ms kill)\n",
              count);

  {
    Setup s;
    if (!setup(s, root / "stop", count, processes, sink)) return 1;
    tovrin::Monitor monitor(s.app);
    const uint32_t game = start(processes, s.stopping_exe);
    while (!tovrin::collect_running_process_names(processes).count(s.stopping_exe.filename().string())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    monitor.run_pass();
    (void)s.app.state->launch_runs.wait_idle(std::chrono::seconds(30));
    end(game);
    const uint32_t other = start(processes, s.other_exe);
    while (!tovrin::collect_running_process_names(processes).count(s.other_exe.filename().string())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto began = Clock::now();
    monitor.run_pass();
    const double pass_ms = ms_since(began);
    const bool other_seen = monitor.was_running().at(s.other);
    (void)s.app.state->launch_runs.wait_idle(std::chrono::seconds(30));
    const double closed_ms = ms_since(began);
    std::printf(
        "  stop pass:                     %8.0f ms  (the next pass %s 3 s later; gap goal <= 4000 ms)\n",
        pass_ms, pass_ms + 3000 <= 4000 ? "comes" : "comes LATE,");
    std::printf("  another game seen at that pass: %s\n", other_seen ? "yes" : "NO");
    std::printf("  closing ended after:           %8.0f ms  (one wait: about 2000 ms)\n", closed_ms);
    end(other);
  }

  {
    Setup s;
    if (!setup(s, root / "start", count, processes, sink)) return 1;
    // An earlier run started them for its game, then ended; the game ended
    // while it was away.
    tovrin::LinuxProcessService earlier;
    std::vector<tovrin::RememberedCompanion> entries;
    std::vector<uint32_t> pids;
    for (const auto& companion : s.companions) {
      auto pid = tovrin::spawn_process(earlier, companion.exe_path, "", "");
      if (!pid) return 1;
      pids.push_back(*pid);
      entries.push_back({s.stopping, companion.id, *pid, *tovrin::process_start_time(*pid), true});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // their traps are set
    const fs::path file = s.folder / "data" / tovrin::kRememberedCompanionsFile;
    (void)tovrin::write_remembered_companions(file, processes.boot_id(), entries);
    const auto began = Clock::now();
    (void)tovrin::take_back_remembered_companions(s.app, file);
    const double take_back_ms = ms_since(began);
    (void)s.app.state->launch_runs.wait_idle(std::chrono::seconds(30));
    const double closed_ms = ms_since(began);
    std::printf("  start's take-back:             %8.0f ms  (goal: the window within 1500 ms of the start)\n",
                take_back_ms);
    std::printf("  its closing ended after:       %8.0f ms\n", closed_ms);
  }

  {
    // The reference: the same companions closed one after another.
    std::vector<uint32_t> pids;
    for (int i = 0; i < count; ++i) {
      auto pid = processes.spawn({write_program(root / ("ref" + std::to_string(i) + ".sh"),
                                                "trap '' TERM; while :; do sleep 1; done")
                                      .string(),
                                  {},
                                  "",
                                  true});
      if (pid) pids.push_back(*pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto began = Clock::now();
    for (uint32_t pid : pids) tovrin::kill_process(processes, pid);
    std::printf("  reference, one after another:  %8.0f ms\n", ms_since(began));
  }

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
