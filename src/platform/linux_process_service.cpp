#include "platform/linux_process_service.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "core/open_file_limit.h"
#include "core/small_file.h"
#include "platform/process_identity.h"

extern char** environ;

namespace tovrin {
namespace {

constexpr uint64_t kGoneStart = ~uint64_t{0};

// Reads up to `cap` bytes of a small /proc file into `buf`; -1 on failure.
ssize_t read_small(const char* path, char* buf, size_t cap) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read_up_to(fd, buf, cap);
  ::close(fd);
  return n;
}

std::optional<ProcStat> read_stat(uint32_t pid, char* buf, size_t cap) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  ssize_t n = read_small(path, buf, cap);
  if (n <= 0) return std::nullopt;
  return parse_proc_stat(std::string_view(buf, static_cast<size_t>(n)));
}

int open_pidfd(uint32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int send_pidfd_signal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

// Closes every descriptor >= 3 but `keep`; only async-signal-safe calls.
void close_other_fds(int keep) {
#ifdef SYS_close_range
  bool done = true;
  if (keep > 3 && ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) != 0) {
    done = false;
  }
  if (done && ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
#endif
  struct rlimit rl{};
  long max_fd = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      rl.rlim_cur < static_cast<rlim_t>(max_fd)) {
    max_fd = static_cast<long>(rl.rlim_cur);
  }
  for (long fd = 3; fd < max_fd; ++fd) {
    if (fd != keep) ::close(static_cast<int>(fd));
  }
}

void write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// What the children send back through the pipe; 8 bytes, so each write is
// atomic and records never interleave.
struct Report {
  int32_t kind;
  int32_t value;
};
constexpr int32_t kReportPid = 1;
constexpr int32_t kReportForkErrno = 2;
constexpr int32_t kReportExecErrno = 3;
constexpr int32_t kReportChdirErrno = 4;
constexpr int32_t kReportJoinErrno = 5;

// The namespaces of a process to enter, user first: once in its user
// namespace we hold the rights the others ask for.
constexpr std::pair<const char*, int> kNamespaces[] = {
    {"user", CLONE_NEWUSER},     {"ipc", CLONE_NEWIPC}, {"net", CLONE_NEWNET}, {"uts", CLONE_NEWUTS},
    {"cgroup", CLONE_NEWCGROUP}, {"pid", CLONE_NEWPID}, {"mnt", CLONE_NEWNS},
};

// Descriptors of what a started program enters, opened before the fork: the
// other process's namespaces that differ from ours, its root and its folder.
struct Sandbox {
  std::vector<std::pair<int, int>> namespaces;  // descriptor, kind
  int root = -1;
  int cwd = -1;

  ~Sandbox() {
    for (auto [fd, kind] : namespaces) ::close(fd);
    if (root >= 0) ::close(root);
    if (cwd >= 0) ::close(cwd);
  }
};

ino_t inode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Opens what entering the process's sandbox takes; the errno of what failed.
int open_sandbox(uint32_t pid, Sandbox& sandbox) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (auto [name, kind] : kNamespaces) {
    const std::string theirs = proc + "/ns/" + name;
    if (inode_of(theirs) == inode_of(std::string("/proc/self/ns/") + name)) continue;
    int fd = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    sandbox.namespaces.emplace_back(fd, kind);
  }
  sandbox.root = ::open((proc + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (sandbox.root < 0) return errno;
  sandbox.cwd = ::open((proc + "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (sandbox.cwd < 0) return errno;
  return 0;
}

// In the first child, alone in its process: into the sandbox's namespaces,
// its root and its folder, as `flatpak enter` goes in. The grandchild forked
// next is then born inside its process namespace too. 0, or the errno.
int enter_sandbox(const Sandbox& sandbox) {
  for (auto [fd, kind] : sandbox.namespaces) {
    if (::setns(fd, kind) != 0) return errno;
  }
  if (::fchdir(sandbox.root) != 0 || ::chroot(".") != 0 || ::fchdir(sandbox.cwd) != 0) return errno;
  return 0;
}

[[noreturn]] void exec_child(int report_fd, const char* program, char* const* argv, char* const* envp,
                             const char* working_dir) {
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::signal(sig, SIG_DFL);
  }
  close_other_fds(report_fd);
  // The program's raised descriptor limit is its own, not the started one's.
  open_file_limit::restore_given();
  if (working_dir && ::chdir(working_dir) != 0) {
    Report report{kReportChdirErrno, errno};
    write_all(report_fd, &report, sizeof report);
    ::_exit(127);
  }
  ::execve(program, argv, envp);
  Report report{kReportExecErrno, errno};
  write_all(report_fd, &report, sizeof report);
  ::_exit(127);
}

}  // namespace

std::optional<uint64_t> process_start_time(uint32_t pid) {
  char buf[1024];
  auto info = read_stat(pid, buf, sizeof buf);
  if (!info || is_dead_state(info->state)) return std::nullopt;
  return info->start_time;
}

std::vector<std::string> LinuxProcessService::running_names() {
  std::lock_guard lock(walk_mutex_);
  return walk_.names();
}

PlanContext LinuxProcessService::plan_context() {
  PlanContext context;
  context.wine_fixed = wine_fixed_;
  context.started_here = [this](uint32_t pid, uint64_t start) {
    std::lock_guard lock(mutex_);
    auto it = companions_.find(pid);
    return it != companions_.end() && it->second == start;
  };
  return context;
}

std::optional<std::string> LinuxProcessService::refusal(const SpawnRequest& request) {
  PlanOutcome outcome = plan_launch(request, plan_context());
  if (outcome.kind != PlanOutcome::Kind::Refused) return std::nullopt;
  return outcome.error;
}

std::optional<uint64_t> LinuxProcessService::recorded_start(uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = spawned_.find(pid);
  if (it == spawned_.end()) return std::nullopt;
  return it->second;
}

bool LinuxProcessService::exists(uint32_t pid) { return start_time(pid).has_value(); }

std::optional<uint64_t> LinuxProcessService::start_time(uint32_t pid) {
  if (pid == 0) return std::nullopt;
  auto start = process_start_time(pid);
  if (!start) return std::nullopt;
  auto recorded = recorded_start(pid);
  if (recorded && *recorded != *start) return std::nullopt;
  return start;
}

void LinuxProcessService::adopt(uint32_t pid, uint64_t start_time) {
  std::lock_guard lock(mutex_);
  spawned_[pid] = start_time;
  companions_[pid] = start_time;
}

bool LinuxProcessService::wait_gone(uint32_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (exists(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(timings_.poll_step);
  }
  return true;
}

void LinuxProcessService::wait_all_gone(std::vector<uint32_t>& pids, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    pids.erase(std::remove_if(pids.begin(), pids.end(), [&](uint32_t pid) { return !exists(pid); }),
               pids.end());
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(timings_.poll_step);
  }
}

namespace {

enum class Signalled { Sent, Gone, Refused };

// Signals the process only while it is still the one `exists` vouches for:
// through a pidfd the check and the signal cannot race with pid reuse.
// Refused: the system would not let us, the process is someone else's.
Signalled signal_checked(LinuxProcessService& service, uint32_t pid, int sig) {
  const auto failed = [] { return errno == EPERM ? Signalled::Refused : Signalled::Gone; };
  int pidfd = open_pidfd(pid);
  if (pidfd >= 0) {
    Signalled result = Signalled::Gone;
    if (service.exists(pid)) result = send_pidfd_signal(pidfd, sig) == 0 ? Signalled::Sent : failed();
    ::close(pidfd);
    return result;
  }
  if (!service.exists(pid)) return Signalled::Gone;
  return ::kill(static_cast<pid_t>(pid), sig) == 0 ? Signalled::Sent : failed();
}

}  // namespace

SignalOutcome LinuxProcessService::terminate(uint32_t pid) {
  if (signal_checked(*this, pid, SIGTERM) != Signalled::Sent) {
    return exists(pid) ? SignalOutcome::NotDone : SignalOutcome::Done;
  }
  return wait_gone(pid, timings_.terminate_wait) ? SignalOutcome::Done : SignalOutcome::NotDone;
}

void LinuxProcessService::kill(uint32_t pid) {
  if (signal_checked(*this, pid, SIGKILL) != Signalled::Sent) return;
  wait_gone(pid, timings_.kill_wait);
}

std::vector<CloseOutcome> LinuxProcessService::close_all(const std::vector<uint32_t>& pids) {
  std::vector<CloseOutcome> outcomes(pids.size(), CloseOutcome::Gone);
  // Each signal goes to every process first, then one wait serves them all.
  const auto signal_all = [&](int sig, const std::vector<uint32_t>& which) {
    std::vector<uint32_t> sent;
    for (size_t i = 0; i < pids.size(); ++i) {
      if (std::find(which.begin(), which.end(), pids[i]) == which.end()) continue;
      switch (signal_checked(*this, pids[i], sig)) {
        case Signalled::Sent:
          sent.push_back(pids[i]);
          outcomes[i] = CloseOutcome::Closed;
          break;
        case Signalled::Refused:
          outcomes[i] = CloseOutcome::Refused;
          break;
        case Signalled::Gone:
          break;  // Gone before the terminate, Closed since by it
      }
    }
    return sent;
  };
  std::vector<uint32_t> left = signal_all(SIGTERM, pids);
  wait_all_gone(left, timings_.terminate_wait);
  left = signal_all(SIGKILL, left);
  wait_all_gone(left, timings_.kill_wait);
  for (size_t i = 0; i < pids.size(); ++i) {
    if (std::find(left.begin(), left.end(), pids[i]) != left.end()) outcomes[i] = CloseOutcome::Survived;
  }
  return outcomes;
}

std::string LinuxProcessService::boot_id() {
  // Fixed for the life of the system.
  static const std::string id = [] {
    char buf[128];
    ssize_t n = read_small("/proc/sys/kernel/random/boot_id", buf, sizeof buf);
    std::string line = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
  }();
  return id;
}

bool LinuxProcessService::runs_program(uint32_t pid, const std::string& program) {
  if (pid <= 1 || pid == static_cast<uint32_t>(::getpid()) || !exists(pid)) return false;
  auto image = read_process_image(pid);
  if (!image || image->real_uid != ::getuid() || image->effective_uid != ::getuid()) return false;
  return image_runs_program(*image, program);
}

namespace {

// A companion whose game's sandbox cannot be entered is not started: outside
// it, it would start a second Wine server on the game's prefix.
SpawnResult sandbox_failure(uint32_t pid, int error) {
  return {SpawnFailure::Sandboxed,
          "the game (pid " + std::to_string(pid) + ") runs in a sandbox that could not be entered (" +
              std::strerror(error) +
              "); started outside it the companion would start a second Wine server on "
              "the game's prefix, so nothing was started",
          std::string("Its game runs in a sandbox Tovrin cannot enter (") + std::strerror(error) +
              "); started outside it, the companion would not reach the game"};
}

// An exec that found no file, where the file is there, missed what runs it
// (a script's interpreter, an ELF loader): the file cannot be run.
SpawnFailure exec_failure(int error, const std::string& file) {
  struct stat st{};
  if (error == ENOENT && ::stat(file.c_str(), &st) == 0) return SpawnFailure::NotExecutable;
  return spawn_failure_of_errno(error);
}

}  // namespace

SpawnResult LinuxProcessService::spawn(const SpawnRequest& request) {
  PlanOutcome outcome = plan_launch(request, plan_context());
  if (outcome.kind != PlanOutcome::Kind::Ready) return {outcome.failure, outcome.error, outcome.detail};

  // Everything the children use is built before the fork: after it only
  // async-signal-safe calls are allowed.
  LaunchPlan& plan = outcome.plan;
  if (!plan.note.empty())
    log::get("tovrin_lib::platform")->info("Starting {} {}", request.program, plan.note);
  std::vector<char*> argv;
  for (auto& a : plan.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  auto named = [](std::string_view entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = std::any_of(plan.environment.begin(), plan.environment.end(),
                                [&](const auto& var) { return named(entry, var.first); }) ||
                    std::any_of(plan.unset.begin(), plan.unset.end(),
                                [&](const std::string& name) { return named(entry, name); });
    if (!replaced) env_store.emplace_back(entry);
  }
  for (const auto& [name, value] : plan.environment) env_store.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  const char* working_dir = plan.working_dir.empty() ? nullptr : plan.working_dir.c_str();
  Sandbox sandbox;
  if (plan.join) {
    if (int error = open_sandbox(*plan.join, sandbox)) return sandbox_failure(*plan.join, error);
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {SpawnFailure::Failed, std::strerror(errno)};

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return {SpawnFailure::Failed, std::strerror(err)};
  }
  if (child == 0) {
    ::close(fds[0]);
    if (request.detached) ::setsid();
    if (plan.join) {
      if (int error = enter_sandbox(sandbox)) {
        Report report{kReportJoinErrno, error};
        write_all(fds[1], &report, sizeof report);
        ::_exit(0);
      }
    }
    pid_t grandchild = ::fork();
    if (grandchild == 0) exec_child(fds[1], plan.file.c_str(), argv.data(), envp.data(), working_dir);
    Report report = grandchild > 0 ? Report{kReportPid, static_cast<int32_t>(grandchild)}
                                   : Report{kReportForkErrno, errno};
    write_all(fds[1], &report, sizeof report);
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  // Both children write to the pipe, in either order; EOF comes once the
  // first child has exited and the program's exec closed the last write end.
  std::optional<uint32_t> pid;
  int error = 0;
  SpawnFailure failure = SpawnFailure::Failed;
  int32_t failed_step = 0;
  Report report{};
  while (read_up_to(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
    if (report.kind == kReportPid && report.value > 0) {
      pid = static_cast<uint32_t>(report.value);
      // The start time is fixed at fork, so it can be taken before the exec
      // is confirmed; a program already gone is recorded as never alive.
      char buf[1024];
      auto info = read_stat(*pid, buf, sizeof buf);
      std::lock_guard lock(mutex_);
      spawned_[*pid] = info ? info->start_time : kGoneStart;
      if (request.detached) companions_[*pid] = spawned_[*pid];
    } else if (error == 0) {
      error = report.value;
      failed_step = report.kind;
      if (report.kind == kReportExecErrno) failure = exec_failure(error, plan.file);
    }
  }
  ::close(fds[0]);
  if (failed_step == kReportJoinErrno) return sandbox_failure(*plan.join, error);
  if (failed_step == kReportChdirErrno) {
    return {failure, std::strerror(error),
            "the working folder " + plan.working_dir + ": " + std::strerror(error)};
  }
  if (error != 0) {
    return {failure, std::strerror(error),
            failed_step == kReportExecErrno ? plan.file : std::strerror(error)};
  }
  if (!pid) return {SpawnFailure::Failed, "the launching process ended before starting the program"};
  return *pid;
}

ProcessService& system_process_service() {
  // Never destroyed: the monitor thread may still use it while the process exits.
  static auto* service = new LinuxProcessService();
  return *service;
}

}  // namespace tovrin
