/*
 * Runs LinuxProcessService against real processes: how started programs are named and limited, why
 * a start fails, how Windows programs reach Wine, and how processes end. The fixture's service
 * uses short timings, and spawn_ok hands each started pid to a reaper. adopt records a start time
 * for a pid; when it differs from the process's own, the service treats the pid as another
 * process's. process_name and sanitize_utf8 are checked alone, with no process behind them.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/open_file_limit.h"
#include "core/utf8.h"
#include "platform/linux_process_service.h"
#include "support/processes.h"

namespace tovrin {
namespace {

using namespace testing;

// In these cases the base name of argv[0] is used when it equals the kernel's name or extends one
// cut to 15 bytes, and for a Windows path split on backslashes even when the kernel name differs,
// as with wine64-preload; otherwise the kernel's name stands.
TEST(ProcessName, PicksTheNameAGameIsKnownBy) {
  struct Case {
    std::string comm, argv0, expected;
  };
  const Case cases[] = {
      {"sleep", "/bin/sleep", "sleep"},
      {"FakeGame.exe", "/tmp/x/FakeGame.exe", "FakeGame.exe"},
      // Wine/Proton: Windows path in argv[0], kernel name cut to 15 bytes.
      {"iRacingSim64DX1", "C:\\Games\\iRacingSim64DX11.exe", "iRacingSim64DX11.exe"},
      {"wine64-preload", "Z:\\home\\u\\Game.EXE", "Game.EXE"},
      {"averyveryverylo", "/opt/averyveryverylongname", "averyveryverylongname"},
      // setproctitle, login shells, kernel threads: the kernel's name.
      {"node", "my-server: worker", "node"},
      {"bash", "-bash", "bash"},
      {"kworker/0:1", "", "kworker/0:1"},
      {"python3", "/usr/bin/", "python3"},
      {"averyveryverylo", "/opt/other-name", "averyveryverylo"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name(c.comm, c.argv0), c.expected) << c.argv0;
}

TEST(ProcessName, ReplacesInvalidUtf8) {
  // An invalid byte becomes the three-byte replacement sequence; the bytes around it are kept.
  EXPECT_EQ(process_name("a\xff"
                         "b",
                         ""),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(sanitize_utf8("G\xC3\xA9"
                          "ant"),
            "G\xC3\xA9"
            "ant");
  // A three-byte sequence cut after two bytes gives one replacement per byte.
  EXPECT_EQ(sanitize_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

class ProcessServiceTest : public ::testing::Test {
 protected:
  // The second timing is the terminate wait, in the same place the closing tests name
  // terminate_wait; 400 ms keeps the stubborn case short.
  ProcessServiceTest()
      : service(ProcessTimings{std::chrono::milliseconds(10), std::chrono::milliseconds(400),
                               std::chrono::milliseconds(1000)}) {}

  uint32_t spawn_ok(SpawnRequest request) {
    auto pid = service.spawn(request);
    EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error());
    return pid.ok() ? reaper.add(*pid) : 0;
  }

  TempDir dir;
  LinuxProcessService service;
  PidReaper reaper;
};

TEST_F(ProcessServiceTest, SeesACopiedProgramUnderItsGameName) {
  auto game = copy_program("/bin/sleep", dir / "FakeGame.exe");
  uint32_t pid = spawn_ok({game.string(), {"30"}, "", true});
  // Retried, since a new process need not show its name at once.
  EXPECT_TRUE(eventually([&] { return has_name(service, "FakeGame.exe"); }));
  EXPECT_TRUE(service.exists(pid));
  // kill returns only once the process is gone: the next line does not retry.
  service.kill(pid);
  EXPECT_FALSE(service.exists(pid));
}

TEST_F(ProcessServiceTest, SeesAWindowsPathInArgvZero) {
  auto game = copy_program("/bin/sleep", dir / "iRacingSim64DX11.exe");
  // exec -a gives the copied sleep a Windows path as argv[0].
  uint32_t pid = spawn_ok({"/bin/bash",
                           {"-c", "exec -a 'C:\\Games\\iRacingSim64DX11.exe' '" + game.string() + "' 30"},
                           "",
                           true});
  EXPECT_TRUE(eventually([&] { return has_name(service, "iRacingSim64DX11.exe"); }));
  // The kernel's name is the 20-character file name cut to 15 bytes; only argv[0] holds it whole.
  EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/comm"), "iRacingSim64DX1\n");
}

// The soft and hard descriptor limits of a process, from /proc/PID/limits.
std::pair<std::string, std::string> open_file_limits(uint32_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::strlen("Max open files")));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// The program raises its own soft limit at start; a companion or a game it
// starts gets the limit the program was given, not the raised one.
TEST_F(ProcessServiceTest, StartedProgramsGetTheDescriptorLimitTheProgramWasGiven) {
  struct rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 128) GTEST_SKIP() << "a hard descriptor limit of " << before.rlim_max;
  // Half the hard limit, at most 1024: a hard limit of 524288 gives 1024, one of 200 gives 100.
  const rlim_t given = std::min<rlim_t>(1024, before.rlim_max / 2);
  struct rlimit low = before;
  low.rlim_cur = given;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    struct rlimit limit;
    // Puts the original limits back at scope exit, even after an early ASSERT return.
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{before};

  open_file_limit::raise_to_hard();
  struct rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, before.rlim_max) << "raised to the hard limit";
  const std::pair<std::string, std::string> expected{std::to_string(given), std::to_string(before.rlim_max)};
  // Our soft limit is now the hard one, yet both the companion and the game must start with given
  // as their soft limit.
  uint32_t companion = spawn_ok({"/bin/sleep", {"30"}, "", true});
  uint32_t game = spawn_ok({"/bin/sleep", {"30"}, "", false});
  EXPECT_EQ(open_file_limits(companion), expected) << "companion";
  EXPECT_EQ(open_file_limits(game), expected) << "game";
  open_file_limit::restore_given();
  struct rlimit restored{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &restored), 0);
  EXPECT_EQ(restored.rlim_cur, given);
}

TEST_F(ProcessServiceTest, PassesArgumentsAndWorkingFolder) {
  auto out = dir / "out.txt";
  auto work = dir / "work dir";
  std::filesystem::create_directory(work);
  // printf brackets each argument on its own line, showing the space and backslashes stay inside
  // single arguments; pwd records the folder, and the rename publishes the file only when
  // complete.
  auto script = write_script(dir / "companion.sh", "printf '[%s]\\n' \"$@\" > '" + out.string() +
                                                       ".tmp'; pwd >> '" + out.string() + ".tmp'; /bin/mv '" +
                                                       out.string() + ".tmp' '" + out.string() + "'");
  spawn_ok({script.string(), {"--title", "Race Day", "C:\\Sim\\cfg.ini"}, work.string(), true});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(read_file(out), "[--title]\n[Race Day]\n[C:\\Sim\\cfg.ini]\n" + work.string() + "\n");
}

TEST_F(ProcessServiceTest, ResolvesRelativePathsAgainstOurFolderAndBareNamesOnPath) {
  auto out = dir / "rel.txt";
  auto work = dir / "elsewhere";
  std::filesystem::create_directory(work);
  write_script(dir / "tool.sh", "pwd > '" + out.string() + "'");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The working folder does not change which file runs.
  auto pid = service.spawn({"./tool.sh", {}, work.string(), true});
  // Our folder goes back before any assertion can return.
  std::filesystem::current_path(old);
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(eventually([&] { return read_file(out) == work.string() + "\n"; }));

  // A bare name found on PATH.
  uint32_t sleeper = spawn_ok({"sleep", {"30"}, "", true});
  EXPECT_TRUE(service.exists(sleeper));
}

TEST_F(ProcessServiceTest, ReportsWhyAProgramCouldNotStart) {
  auto text = dir / "notes.txt";
  std::ofstream(text) << "hello";
  auto orphan = write_script(dir / "orphan.sh", "true");
  // Overwrites the script so its first line names an interpreter that does not exist.
  std::ofstream(orphan) << "#!/no/such/interpreter\n";
  auto folder = dir / "a-folder";
  std::filesystem::create_directory(folder);
  // `detail`: what the player is told is missing.
  struct Case {
    std::string program, working_dir, error;
    SpawnFailure failure;
    std::string detail;
  };
  // error is the system's text and failure its class: a missing file is NotFound, a file or folder
  // that cannot run, or a missing interpreter, is NotExecutable, a missing working folder is
  // Failed, and a NUL byte is Refused.
  const Case cases[] = {
      {(dir / "missing.exe").string(), "", "No such file or directory", SpawnFailure::NotFound,
       (dir / "missing.exe").string()},
      {(dir / "no-folder" / "tool").string(), "", "No such file or directory", SpawnFailure::NotFound,
       (dir / "no-folder" / "tool").string()},
      {text.string(), "", "Permission denied", SpawnFailure::NotExecutable, text.string()},
      {folder.string(), "", "Permission denied", SpawnFailure::NotExecutable, folder.string()},
      // The file is there; what would run it is not.
      {orphan.string(), "", "No such file or directory", SpawnFailure::NotExecutable, orphan.string()},
      {"no-such-program-anywhere", "", "No such file or directory", SpawnFailure::NotFound,
       "no-such-program-anywhere"},
      {"", "", "No such file or directory", SpawnFailure::NotFound, ""},
      // The program is there; its working folder is not.
      {"/bin/true", (dir / "no-folder").string(), "No such file or directory", SpawnFailure::Failed,
       "the working folder " + (dir / "no-folder").string() + ": No such file or directory"},
      {std::string("tool\0x", 6), "", "the program path holds a NUL byte", SpawnFailure::Refused,
       "the program path holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto pid = service.spawn({c.program, {}, c.working_dir, true});
    ASSERT_FALSE(pid.ok()) << c.program;
    EXPECT_EQ(pid.error(), c.error) << c.program;
    EXPECT_EQ(spawn_failure_code(pid.failure()), spawn_failure_code(c.failure)) << c.program;
    EXPECT_EQ(pid.detail(), c.detail) << c.program;
  }
  // The exec error and the pid reach us in either order.
  for (int i = 0; i < 40; ++i) {
    auto pid = service.spawn({text.string(), {}, "", true});
    ASSERT_FALSE(pid.ok());
    ASSERT_EQ(pid.error(), "Permission denied") << i;
  }
}

TEST_F(ProcessServiceTest, RunsWindowsProgramsThroughWine) {
  auto prefix = dir / "pfx";
  auto folder = prefix / "drive_c" / "Tools";
  std::filesystem::create_directories(folder);
  auto exe = folder / "Overlay.exe";
  std::ofstream(exe) << "MZ\x90\x00 not really a program";
  auto bin = dir / "bin";
  std::filesystem::create_directory(bin);
  auto out = dir / "wine.txt";
  write_script(bin / "wine", "echo \"$WINEPREFIX|$*\" > '" + out.string() + ".tmp'; /bin/mv '" +
                                 out.string() + ".tmp' '" + out.string() + "'");

  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", bin.c_str(), 1);
  // Wine is looked up during spawn, so PATH need hold bin only for this call; the second service
  // finds no Wine on dir or in its missing packaged place.
  auto pid = service.spawn({exe.string(), {"--fps"}, "", true});
  ::setenv("PATH", dir.path().c_str(), 1);  // no wine here, nor in the fixed place
  LinuxProcessService without_wine({}, (dir / "no-wine64").string());
  auto missing = without_wine.spawn({exe.string(), {}, "", true});
  ::setenv("PATH", old_path.c_str(), 1);

  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  // WINEPREFIX is the pfx folder holding drive_c; the arguments follow the program's path.
  EXPECT_EQ(read_file(out), prefix.string() + "|" + exe.string() + " --fps\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("wine"), std::string::npos);
  EXPECT_EQ(missing.failure(), SpawnFailure::NoWine);
  EXPECT_EQ(missing.detail(), "wine or wine64 on PATH, or " + (dir / "no-wine64").string());
}

TEST_F(ProcessServiceTest, EndsAProcessThatIgnoresTerminate) {
  auto ready = dir / "ready";
  // The ready file is written after the trap is set, so terminate cannot arrive before it is
  // ignored.
  auto script =
      write_script(dir / "stubborn.sh", "trap '' TERM; touch '" + ready.string() + "'; exec sleep 30");
  uint32_t pid = spawn_ok({script.string(), {}, "", true});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  // NotDone once the terminate wait runs out; the process lives on until kill.
  EXPECT_EQ(service.terminate(pid), SignalOutcome::NotDone);
  EXPECT_TRUE(service.exists(pid));
  service.kill(pid);
  EXPECT_FALSE(service.exists(pid));
}

TEST_F(ProcessServiceTest, TerminateEndsAnOrdinaryProcess) {
  uint32_t pid = spawn_ok({"/bin/sleep", {"30"}, "", true});
  EXPECT_EQ(service.terminate(pid), SignalOutcome::Done);
  EXPECT_FALSE(service.exists(pid));
}

TEST_F(ProcessServiceTest, AProgramThatExitsLeavesNoZombieBehind) {
  uint32_t pid = spawn_ok({"/bin/true", {}, "", true});
  EXPECT_TRUE(eventually([&] { return !service.exists(pid); }));
  // The launching child was reaped and the program is not our child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessServiceTest, AZombieDoesNotExist) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_TRUE(eventually([&] {
    std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    // In /proc/<pid>/stat the state follows the parenthesised name; Z marks an exited child not
    // yet waited for.
    return stat.find(") Z") != std::string::npos;
  }));
  // A zombie keeps its pid and /proc entry yet does not exist here.
  EXPECT_FALSE(service.exists(static_cast<uint32_t>(child)));
  ::waitpid(child, nullptr, 0);
}

TEST_F(ProcessServiceTest, APidGivenToAnotherProcessIsGoneAndNeverSignalled) {
  uint32_t pid = spawn_ok({"/bin/sleep", {"30"}, "", true});
  auto start = process_start_time(pid);
  ASSERT_TRUE(start);
  // As if our companion had ended and the system had reused its pid.
  service.adopt(pid, *start + 1);
  EXPECT_FALSE(service.exists(pid));
  // Done without a signal, since the pid's own process is taken as ended.
  EXPECT_EQ(service.terminate(pid), SignalOutcome::Done);
  service.kill(pid);
  EXPECT_EQ(process_start_time(pid), start);  // still alive: never signalled
}

TEST_F(ProcessServiceTest, UnknownPidsDoNotExist) {
  EXPECT_FALSE(service.exists(0));
  EXPECT_FALSE(service.exists(4194304 + 7));
  // Our own pid exists though the service never started it.
  EXPECT_TRUE(service.exists(static_cast<uint32_t>(::getpid())));
}

}  // namespace
}  // namespace tovrin
