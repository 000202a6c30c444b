#pragma once
// Walking /proc for the names of the running processes. A walk remembers each
// process between passes by pid, start time and kernel name, so a process it
// already knows costs one read of /proc/PID/stat, from a descriptor kept open
// while the walk's descriptor cap leaves room. Its command line is read again
// only when the process is new, its kernel name changed (Wine names a process
// after its exec) or it last read empty (caught in the middle of an exec).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  uint64_t start_time = 0;     // field 22, clock ticks since boot
  bool kernel_thread = false;  // PF_KTHREAD in field 9: it has no command line
};

// Parses /proc/PID/stat text: "pid (comm) S ppid ... starttime(22) ...".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// Zombies and dead tasks are no longer running.
bool is_dead_state(char state);

// The most descriptors of /proc files the walk has open at any moment, those
// it keeps and those it is reading: half the soft descriptor limit, so that
// the rest of the program (the database, the web engine's channels, icon
// reads, spawns) never runs short because of it, and at most 4096.
size_t walk_descriptor_cap();

// An open descriptor, closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  void reset();

 private:
  int release() { return std::exchange(fd_, -1); }
  int fd_ = -1;
};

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

  // Runs at every process a pass looks at, and while it reads a command line
  // (when it has the most open): lets a test watch the walk's descriptors in
  // the middle of a pass.
  void set_step_probe_for_test(std::function<void()> probe) { step_probe_ = std::move(probe); }

 private:
  struct Known {
    uint32_t pid;
    uint64_t start_time;
    std::string comm;
    std::string name;
    OwnedFd stat;  // its /proc/PID/stat kept open, or none
    // Its command line was read (or it is a kernel thread, which has none).
    // False while the read gave nothing although it has one: caught mid-exec,
    // after the new memory is in place but before its arguments.
    bool command_line_read;
  };
  // Room in /proc's stat buffer of one process.
  using StatText = char[1024];

  // Of the cap, what a pass keeps open: all but the two files it reads at a
  // time, a process's stat and its command line; none on a shortage of
  // descriptors.
  static size_t keep_limit(size_t cap) { return cap > 2 ? cap - 2 : 0; }

  bool open_proc();
  // Before the listing: the limits of this pass, and the excess of a lower
  // limit than last time given back before the pass opens anything.
  void begin_pass();
  // One entry of the listing: true when the process is running and ours, and
  // the newest entry of next_ is it.
  bool look_at(uint32_t pid, const char* entry);
  // Its stat read again through the descriptor kept for it: the descriptor,
  // or none when the process ended or changed (an exec may also change its
  // owner) and must be looked at afresh.
  OwnedFd reread_kept_stat(Known& known, StatText& text, std::optional<ProcStat>& info);
  // A process met for the first time, or changed: its command line read.
  Known first_look(uint32_t pid, const char* entry, const ProcStat& info);
  // After the listing: next_ becomes what the walk knows.
  void end_pass();

  // /proc/PID/<file> when the process is the user's; none otherwise.
  OwnedFd open_own(const char* pid, const char* file);
  Known* find_known(uint32_t pid);
  void close_kept(Known& k);
  // Closes what the entries keep.
  void release(std::vector<Known>& list);
  // Closes what the known processes below `pid` keep: the listing is in
  // ascending pid, so the pass has them behind it and they have ended.
  void release_known_below(uint32_t pid);
  // Keeps `fd` for the newest entry of next_ if there is room, else closes it.
  void keep_or_close(OwnedFd fd);

  OwnedFd proc_;
  uid_t self_ = 0;
  size_t keep_limit_ = 0;  // of the cap, what may be kept
  size_t kept_ = 0;        // descriptors kept in known_ and next_
  size_t swept_ = 0;       // known_ entries the pass has gone past
  bool ascending_ = true;  // next_ is in ascending pid
  std::vector<char> listing_;
  std::vector<Known> known_;  // ascending pid
  std::vector<Known> next_;
  std::function<void()> step_probe_;
};

}  // namespace tovrin
