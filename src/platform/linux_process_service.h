#pragma once
// The process-information service on Linux, read from /proc.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_plan.h"
#include "platform/process_service.h"
#include "platform/process_walk.h"

namespace tovrin {

// Start time of a process (/proc/PID/stat field 22, clock ticks since boot),
// or nullopt when it is absent or a zombie.
std::optional<uint64_t> process_start_time(uint32_t pid);

struct ProcessTimings {
  std::chrono::milliseconds poll_step{50};
  std::chrono::milliseconds terminate_wait{2000};
  std::chrono::milliseconds kill_wait{1000};
};

class LinuxProcessService final : public ProcessService {
 public:
  // `wine_fixed`: where Wine is looked for when PATH has neither `wine` nor
  // `wine64`.
  explicit LinuxProcessService(ProcessTimings timings = {}, std::string wine_fixed = kPackagedWine64)
      : timings_(timings), wine_fixed_(std::move(wine_fixed)) {}

  std::vector<std::string> running_names() override;
  std::optional<std::string> refusal(const SpawnRequest& request) override;
  bool exists(uint32_t pid) override;
  SignalOutcome terminate(uint32_t pid) override;
  void kill(uint32_t pid) override;
  std::vector<CloseOutcome> close_all(const std::vector<uint32_t>& pids) override;
  std::string boot_id() override;
  bool runs_program(uint32_t pid, const std::string& program) override;
  std::optional<uint64_t> start_time(uint32_t pid) override;
  void adopt(uint32_t pid, uint64_t start_time) override;
  SpawnResult spawn(const SpawnRequest& request) override;

 private:
  bool wait_gone(uint32_t pid, std::chrono::milliseconds limit);
  // Leaves in `pids` those still there when the limit passed.
  void wait_all_gone(std::vector<uint32_t>& pids, std::chrono::milliseconds limit);
  std::optional<uint64_t> recorded_start(uint32_t pid);
  // What a plan needs to know of us: Wine's last place, our own processes.
  PlanContext plan_context();

  ProcessTimings timings_;
  std::string wine_fixed_;
  // The monitor's walk; one caller at a time.
  std::mutex walk_mutex_;
  ProcessWalk walk_;
  std::mutex mutex_;
  // Start time of every process we spawned or adopted, so a reused pid reads
  // as gone.
  std::map<uint32_t, uint64_t> spawned_;
  // Of those, the companions (detached, or taken back): a companion still
  // running in a prefix does not make its game run there, a game we started
  // does.
  std::map<uint32_t, uint64_t> companions_;
};

}  // namespace tovrin
