#pragma once
// Walking /proc for the names of the running processes. A walk remembers each
// process between passes by pid, start time and kernel name, so a process it
// already knows costs one read of /proc/PID/stat, from a descriptor kept open
// while half the descriptor limit leaves room. Its command line is read again
// only when the process is new, its kernel name changed (Wine names a process
// after its exec) or it last read empty (caught in the middle of an exec).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The name a process is matched by. `comm` is the kernel's name (cut to 15
// bytes), `argv0` the first word of its command line. Wine and Proton put a
// Windows path in argv[0], so its last component, after '/' or '\', is used
// when it plausibly names the same program.
std::string process_name(std::string_view comm, std::string_view argv0);

// A Windows program's name: it ends in ".exe", in any ASCII letter case.
bool is_windows_name(std::string_view name);

struct ProcStat {
  std::string_view comm;  // points into the text parsed
  char state = '?';
  uint64_t start_time = 0;  // field 22, clock ticks since boot
  bool kernel_thread = false;  // PF_KTHREAD in field 9: it has no command line
};

// Parses /proc/PID/stat text: "pid (comm) S ppid ... starttime(22) ...".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// Zombies and dead tasks are no longer running.
bool is_dead_state(char state);

class ProcessWalk {
 public:
  ProcessWalk();
  ~ProcessWalk();
  ProcessWalk(const ProcessWalk&) = delete;
  ProcessWalk& operator=(const ProcessWalk&) = delete;

  // The name of every running process owned by the user we run as (another
  // local user's process never counts as a game), one per process. Zombies
  // are left out. Not thread-safe.
  std::vector<std::string> names();

 private:
  struct Known {
    uint32_t pid;
    uint64_t start_time;
    std::string comm;
    std::string name;
    int fd;  // its /proc/PID/stat kept open, or -1
    // False while its command line read empty although it has one: caught
    // mid-exec, after the new memory is in place but before its arguments.
    bool settled;
  };
  // Descriptors the walk keeps open at most, whatever the limit.
  static constexpr size_t kMaxHeld = 4096;

  bool open_proc();
  // /proc/PID/<file> when the process is the user's; -1 otherwise.
  int open_own(const char* pid, const char* file, uid_t self);
  Known* find_known(uint32_t pid);
  static size_t hold_budget();
  static void release_held(std::vector<Known>& list);

  int proc_fd_ = -1;
  size_t budget_ = 0;
  std::vector<char> listing_;
  std::vector<Known> known_;  // ascending pid
  std::vector<Known> next_;
};

}  // namespace tovrin
