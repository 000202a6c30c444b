// The process walk against real processes: what it reads again between
// passes, zombies, and whose processes count.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/linux_process_service.h"
#include "support/process_name_hint.h"
#include "support/processes.h"

namespace tovrin {
namespace {

using namespace testing;

// Field `n` (1-based) of /proc/self/stat.
uint64_t own_stat_field(int n) {
  std::string stat = read_file("/proc/self/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= n; ++i) rest >> field;
  return std::stoull(field);
}

// A forked copy of this test that changes its command line and its kernel
// name on request, in the order Wine does after its exec: the command line
// first, the kernel name a moment later.
class Renamer {
 public:
  Renamer() {
    // The child's command line is ours: the memory between these addresses.
    arg_start_ = own_stat_field(48);
    arg_end_ = own_stat_field(49);
    if (::pipe(to_child_) != 0 || ::pipe(from_child_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) serve();
  }
  ~Renamer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {to_child_[0], to_child_[1], from_child_[0], from_child_[1]}) ::close(fd);
  }
  bool ok() const { return pid_ > 0; }
  // Whether our command line has room for the Windows path (ctest's filter
  // argument gives it; a bare run of the test program may not).
  bool has_room() const { return arg_end_ - arg_start_ > std::strlen(kWindowsPath); }

  // 'a': argv[0] becomes a Windows path; 'c': the kernel name changes.
  bool ask(char what) {
    char reply = 0;
    return ::write(to_child_[1], &what, 1) == 1 && ::read(from_child_[0], &reply, 1) == 1 && reply == what;
  }

  static constexpr const char* kWindowsPath = "C:\\Games\\RenamedGame.exe";

 private:
  [[noreturn]] void serve() {
    char what = 0;
    while (::read(to_child_[0], &what, 1) == 1) {
      if (what == 'a') {
        char* args = reinterpret_cast<char*>(arg_start_);
        std::memset(args, 0, arg_end_ - arg_start_);
        std::memcpy(args, kWindowsPath, std::strlen(kWindowsPath));
      } else if (what == 'c') {
        ::prctl(PR_SET_NAME, "RenamedGame.exe", 0, 0, 0);
      }
      if (::write(from_child_[1], &what, 1) != 1) break;
    }
    ::_exit(0);
  }

  uint64_t arg_start_ = 0, arg_end_ = 0;
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(ProcessWalk, AKnownProcessIsReadFromItsStatAloneUntilItsKernelNameChanges) {
  LinuxProcessService service;
  Renamer child;
  if (!child.has_room()) GTEST_SKIP() << "the command line is too short to take a Windows path";
  ASSERT_TRUE(child.ok());
  std::string comm = read_file("/proc/self/comm");
  comm.pop_back();
  ASSERT_TRUE(eventually([&] { return has_name(service, comm); }));

  // Same pid, start time and kernel name: the command line is not read again.
  ASSERT_TRUE(child.ask('a'));
  ASSERT_EQ(read_file("/proc/" + std::to_string(::getpid()) + "/cmdline").find("RenamedGame"),
            std::string::npos);
  EXPECT_FALSE(has_name(service, "RenamedGame.exe"));
  EXPECT_FALSE(has_name(service, "RenamedGame.exe"));

  // A new kernel name: read again, and seen by its Windows name.
  ASSERT_TRUE(child.ask('c'));
  EXPECT_TRUE(has_name(service, "RenamedGame.exe"));
  // A fresh walk that never knew it reads the same.
  LinuxProcessService fresh;
  EXPECT_TRUE(has_name(fresh, "RenamedGame.exe"));
}

// Inside an exec the kernel name changes before the new command line can be
// read; a walk that meets the process then must read it again later. The
// kernel lays out the arguments' pointers in that gap, so many arguments
// widen it from microseconds to milliseconds.
TEST(ProcessWalk, AProcessCaughtMidExecIsSeenByItsWindowsName) {
  TempDir dir;
  const std::string windows_name = "LongRenamedGame64.exe";  // longer than a kernel name
  auto game = copy_program("/bin/dash", dir / windows_name);
  const std::string argv0 = "C:\\Games\\" + windows_name;
  std::vector<char*> args = {const_cast<char*>(argv0.c_str()), const_cast<char*>("-c"),
                             const_cast<char*>("read line")};
  args.resize(args.size() + 100000, const_cast<char*>(""));
  args.push_back(nullptr);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);  // it waits on it until we close it
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);

  LinuxProcessService service;
  struct Walker {
    std::atomic<bool> stop{false};
    std::thread thread;
    void join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
    ~Walker() { join(); }
  } walker;
  walker.thread = std::thread([&] {
    while (!walker.stop) service.running_names();
  });
  std::vector<pid_t> pids;
  struct Reaper {
    std::vector<pid_t>& pids;
    int input[2];
    posix_spawn_file_actions_t& actions;
    ~Reaper() {
      ::close(input[1]);
      ::close(input[0]);
      for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
      posix_spawn_file_actions_destroy(&actions);
    }
  } reaper{pids, {input[0], input[1]}, actions};
  // posix_spawn, not fork: a fork would stop the walker while it copies our
  // memory, which is when the child's exec runs.
  constexpr int kExecs = 8;
  for (int i = 0; i < kExecs; ++i) {
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, game.c_str(), &actions, nullptr, args.data(), environ), 0);
    pids.push_back(pid);
    ASSERT_TRUE(eventually(
        [&] { return read_file("/proc/" + std::to_string(pid) + "/cmdline").rfind(argv0, 0) == 0; }));
  }
  walker.join();
  auto names = service.running_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), windows_name), kExecs);
}

// The game editor's help tells the player which command lists a running
// game's process name whole. Followed as the player follows it, the name it
// shows is the one the monitor detects, where the kernel's own name (what
// "ps -e" lists, cut to 15 bytes) is not.
TEST(ProcessWalk, TheNameTheProcessNameHelpShowsIsTheOneDetected) {
  TempDir dir;
  const std::string tag = std::to_string(::getpid());
  struct Case {
    const char* what;
    std::string file;   // the program's file, whose name the kernel cuts
    std::string argv0;  // as Wine writes it for a Windows program
  };
  const std::string native = "NativeLongRacer" + tag;
  const std::string windows = "WinRacer" + tag + "-Win64-Shipping.exe";
  const std::string spaced = "SpacedRacer" + tag + ".exe";
  const Case cases[] = {
      {"a native program", native, (dir / native).string()},
      {"a Windows program run through Wine", windows, "Z:\\games\\Kunos\\" + windows},
      {"a Windows program in a folder with blanks", spaced, "C:\\Program Files (x86)\\Sim Racing\\" + spaced},
  };
  LinuxProcessService service;
  PidReaper reaper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto program = copy_program("/bin/sleep", dir / c.file);
    std::vector<char*> args = {const_cast<char*>(c.argv0.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ), 0);
    reaper.add(static_cast<uint32_t>(pid));
    ASSERT_TRUE(eventually(
        [&] { return read_file("/proc/" + std::to_string(pid) + "/cmdline").rfind(c.argv0, 0) == 0; }));

    auto shown = name_the_hint_shows(c.file.substr(0, c.file.find(tag)) + tag);
    ASSERT_TRUE(shown) << process_name_hint_command();
    EXPECT_EQ(*shown, c.file);
    EXPECT_TRUE(has_name(service, *shown));
    std::string kernel_name = read_file("/proc/" + std::to_string(pid) + "/comm");
    kernel_name.pop_back();
    EXPECT_EQ(kernel_name, c.file.substr(0, 15));
    EXPECT_FALSE(has_name(service, kernel_name));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

TEST(ProcessWalk, AProcessThatBecomesAZombieIsLeftOut) {
  LinuxProcessService service;
  // Unique per test process; the kernel keeps 15 bytes of it.
  std::string name = "Zombie" + std::to_string(::getpid() % 100000);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    char c;
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  ::close(go[0]);
  EXPECT_TRUE(eventually([&] { return has_name(service, name); }));
  ::close(go[1]);  // the child ends and stays a zombie until reaped
  ASSERT_TRUE(eventually([&] {
    return read_file("/proc/" + std::to_string(child) + "/stat").find(") Z") != std::string::npos;
  }));
  EXPECT_FALSE(has_name(service, name));
  EXPECT_FALSE(service.exists(static_cast<uint32_t>(child)));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(has_name(service, name));
}

size_t open_descriptors() {
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

TEST(ProcessWalk, KeepsAtMostHalfTheDescriptorLimitAndGivesThemBackWhenShort) {
  // In a child, so that the low limit and the used-up descriptors stay there.
  pid_t child = ::fork();
  if (child == 0) {
    int failures = 0;
    struct rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(100);
    std::string comm = read_file("/proc/self/comm");
    comm.pop_back();
    LinuxProcessService service;
    size_t before = open_descriptors();
    size_t seen = service.running_names().size();
    if (open_descriptors() > before + 32) failures |= 1;
    // The rest of the program uses up every descriptor left.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    if (errno != EMFILE) failures |= 2;
    auto names = service.running_names();
    if (std::find(names.begin(), names.end(), comm) == names.end()) failures |= 4;
    if (names.size() + 8 < seen) failures |= 8;
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: more than half the limit held, 2: limit not reached, "
                                       "4: own process missed, 8: processes missed";
}

// The /proc files this process has open (what the walk keeps and reads), by
// the pid each belongs to.
std::vector<uint32_t> open_proc_files() {
  std::vector<uint32_t> pids;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return pids;
  char target[128];
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    ssize_t n = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned pid = 0;
    char file[16] = {0};
    if (std::sscanf(target, "/proc/%u/%15s", &pid, file) == 2 &&
        (std::strcmp(file, "stat") == 0 || std::strcmp(file, "cmdline") == 0)) {
      pids.push_back(pid);
    }
  }
  ::closedir(fds);
  return pids;
}

// Sets the soft descriptor limit for one scope.
class SoftLimitScope {
 public:
  explicit SoftLimitScope(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    struct rlimit wanted = old_;
    wanted.rlim_cur = soft;
    ok_ = soft <= old_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
  }
  ~SoftLimitScope() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_{};
  bool ok_ = false;
};

// `count` children that wait to be killed, killed and reaped at `end` (or at
// the latest when it goes out of scope). Forked without an exec, so that a
// wave starts in a moment even on a loaded machine.
class Wave {
 public:
  explicit Wave(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      pid_t pid = ::fork();
      if (pid < 0) break;
      if (pid == 0) {
        ::alarm(120);  // gone in the end even if the test never kills it
        while (true) ::pause();
      }
      pids_.push_back(pid);
    }
  }
  ~Wave() { end(); }
  void end() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    ended_ = pids_;
    pids_.clear();
  }
  size_t size() const { return pids_.size(); }
  bool holds(uint32_t pid) const {
    return std::find(ended_.begin(), ended_.end(), static_cast<pid_t>(pid)) != ended_.end() ||
           std::find(pids_.begin(), pids_.end(), static_cast<pid_t>(pid)) != pids_.end();
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<pid_t> ended_;
};

// A wave of processes ends and a new one starts between two passes, as a
// build or a game's launcher churns: the descriptors the walk has open never
// exceed its cap, and those of ended processes go within two passes.
TEST(ProcessWalk, NeverHasMoreThanItsCapOpenWhileProcessesComeAndGo) {
  // A cap above this user's processes, so that the walk keeps descriptors of
  // the first wave, and waves larger than the cap.
  const size_t others = ProcessWalk().names().size();
  const size_t cap = std::min<size_t>(others + 96, 4000);
  SoftLimitScope limit(2 * cap);
  if (!limit.ok()) GTEST_SKIP() << "the hard descriptor limit is below " << 2 * cap;
  ASSERT_EQ(walk_descriptor_cap(), cap);
  const size_t wave_size = cap + 64;

  ProcessWalk walk;
  // Nothing else in this process opens or closes descriptors meanwhile, so
  // what is open beyond what was open before the first pass is the walk's.
  const size_t before = open_descriptors();
  size_t most = 0;
  size_t probes = 0;
  walk.set_step_probe_for_test([&] {
    most = std::max(most, open_descriptors() - before);
    ++probes;
  });
  walk.names();
  Wave first(wave_size);
  ASSERT_EQ(first.size(), wave_size);
  walk.names();
  first.end();
  Wave second(wave_size);
  ASSERT_EQ(second.size(), wave_size);
  probes = 0;
  walk.names();
  EXPECT_GT(probes, wave_size) << "the pass was watched throughout";
  EXPECT_LE(most, cap) << "descriptors open in the pass after the wave changed";
  second.end();

  // Gone within two passes once the waves are over.
  size_t passes = 0;
  auto of_a_wave = [&] {
    auto open = open_proc_files();
    return std::count_if(open.begin(), open.end(),
                         [&](uint32_t pid) { return first.holds(pid) || second.holds(pid); });
  };
  while (passes < 2 && (passes == 0 || of_a_wave() > 0)) {
    walk.names();
    ++passes;
  }
  EXPECT_EQ(of_a_wave(), 0) << "descriptors of ended processes after " << passes << " passes";
  EXPECT_LE(most, cap);
  EXPECT_LE(open_proc_files().size(), cap);
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

TEST(ProcessWalk, OnlyProcessesOfTheUserRunningUsCount) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process of another user needs root";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
  TempDir dir;
  std::filesystem::permissions(dir.path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  std::string tag = std::to_string(::getpid());
  std::string own_name = "OwnGame-" + tag + ".exe";
  std::string foreign_name = "OtherUsersGame-" + tag + ".exe";
  auto own = copy_program("/bin/sleep", dir / own_name);
  auto foreign = copy_program("/bin/sleep", dir / foreign_name);
  std::filesystem::permissions(foreign,
                               std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);

  LinuxProcessService service;
  PidReaper reaper;
  auto own_pid = service.spawn({own.string(), {"30"}, "", true});
  ASSERT_TRUE(own_pid.ok()) << own_pid.error();
  reaper.add(*own_pid);
  auto foreign_pid =
      service.spawn({"/usr/bin/setpriv",
                     {"--reuid=65534", "--regid=65534", "--clear-groups", foreign.string(), "30"},
                     "",
                     true});
  ASSERT_TRUE(foreign_pid.ok()) << foreign_pid.error();
  reaper.add(*foreign_pid);
  std::string foreign_proc = "/proc/" + std::to_string(*foreign_pid);
  ASSERT_TRUE(eventually([&] {
    struct stat st{};
    return read_file(foreign_proc + "/cmdline").find(foreign_name) != std::string::npos &&
           ::stat(foreign_proc.c_str(), &st) == 0 && st.st_uid == kNobody;
  }));

  EXPECT_TRUE(eventually([&] { return has_name(service, own_name); }));
  EXPECT_FALSE(has_name(service, foreign_name));

  // The same walk run by that other user sees the other way round.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t walker = ::fork();
  if (walker == 0) {
    char seen[2] = {'?', '?'};
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0) {
      LinuxProcessService as_nobody;
      seen[0] = has_name(as_nobody, own_name) ? 'y' : 'n';
      seen[1] = has_name(as_nobody, foreign_name) ? 'y' : 'n';
    }
    (void)!::write(report[1], seen, 2);
    ::_exit(0);
  }
  ::close(report[1]);
  char seen[2] = {0, 0};
  ASSERT_EQ(::read(report[0], seen, 2), 2);
  ::close(report[0]);
  ::waitpid(walker, nullptr, 0);
  EXPECT_EQ(std::string(seen, 2), "ny");
}

}  // namespace
}  // namespace tovrin
