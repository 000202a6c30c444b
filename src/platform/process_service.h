#pragma once
// The process-information service: what the monitor and the launcher ask of
// the operating system. Errors are plain texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/spawn_failure.h"

namespace tovrin {

struct SpawnRequest {
  // A path (relative ones are taken against our own current folder) or a bare
  // name looked up on PATH. A Windows program (file starting with "MZ") is run
  // through wine.
  std::string program;
  std::vector<std::string> args;
  // Empty: the child inherits our current folder.
  std::string working_dir;
  // Companions get a session of their own (setsid); launch_game does not.
  bool detached = true;
};

enum class SignalOutcome { Done, NotDone, Unsupported };

// How the closing of one process ended.
enum class CloseOutcome {
  Closed,    // it ended, at the terminate request or at the kill
  Gone,      // it was not running (or no longer ours) when the closing began
  Refused,   // the system refused to signal it: it is not the player's
  Survived,  // still there when the kill's wait was over
};

class ProcessService {
 public:
  virtual ~ProcessService() = default;

  // The name of every running process of the user we run as, one entry per
  // process (duplicates possible). Zombies are left out.
  virtual std::vector<std::string> running_names() = 0;

  // Whether that process is alive: present, not a zombie, and, for a pid we
  // spawned, still the same process (its start time is unchanged).
  virtual bool exists(uint32_t pid) = 0;

  // Asks the process to end and waits a bounded time; Done only when it is gone.
  // A pid that no longer names our process is never signalled.
  virtual SignalOutcome terminate(uint32_t pid) = 0;

  // Forces the process to end and waits a bounded time for it.
  virtual void kill(uint32_t pid) = 0;

  // Closes the processes together, each as terminate and kill would, so that
  // the waits of programs that ignore the terminate request overlap instead
  // of adding up; every one is ended (or given up) when this returns. The
  // outcome of each, in order. This one closes them one after another.
  virtual std::vector<CloseOutcome> close_all(const std::vector<uint32_t>& pids);

  // When the process started (an opaque number that differs between two
  // processes given the same pid); none while it does not `exist`.
  virtual std::optional<uint64_t> start_time(uint32_t) { return std::nullopt; }

  // The id of the system's current boot. Start times count from the boot, so
  // a process known from another boot is none of ours whatever its pid and
  // start time say. Empty when it cannot be told, which matches no boot.
  virtual std::string boot_id() { return {}; }

  // Whether the process is the player's own run of `program` (a companion's
  // exe_path): of the user we run as, neither this program nor process 1,
  // and its executable or its command line is the program (a Windows program
  // runs as Wine, with the program's path in its command line).
  virtual bool runs_program(uint32_t pid, const std::string&) { return exists(pid); }

  // Takes a process an earlier run of the program started, known by its pid
  // and start time, as one of ours: from now on it exists, and is signalled,
  // only while that pid still has that start time.
  virtual void adopt(uint32_t, uint64_t) {}

  // Why the request must never start a process, or none: not a failure of the
  // system but input that would run something else than it shows, or harm
  // what it touches. `spawn` refuses such a request with the same text.
  virtual std::optional<std::string> refusal(const SpawnRequest&) { return std::nullopt; }

  // Starts a process that is never waited on; its pid, or the kind of failure
  // with the operating system's description of why it could not start.
  virtual SpawnResult spawn(const SpawnRequest& request) = 0;
};

// The process service the program runs with (the Linux one, reading /proc);
// defined with it in linux_process_service.cpp.
ProcessService& system_process_service();

}  // namespace tovrin
