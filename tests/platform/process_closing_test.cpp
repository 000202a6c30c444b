// Closing several processes at once, and telling whether a process is still
// the program it was started as, with real processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/linux_process_service.h"
#include "platform/process_identity.h"
#include "support/processes.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(ProcessImage, RunsTheProgramWhenItsExecutableOrFirstWordsNameIt) {
  TempDir dir;
  const fs::path tool = copy_program("/bin/sleep", dir / "tool");
  const std::string script = (dir / "dash.sh").string();
  const std::string windows = "/home/p/.wine/drive_c/Program Files/SimHub/SimHubWPF.exe";
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    std::string program;
    bool runs;
  };
  const Case cases[] = {
      {tool.string(), {"tool", "60"}, tool.string(), true},
      // A script: its interpreter runs, given the script's path.
      {"/usr/bin/dash", {"/bin/sh", script, "--hud"}, script, true},
      {"/usr/bin/dash", {"/bin/sh", script + "x"}, script, false},
      // Another program of the player's, or one naming the file further on.
      {"/usr/bin/bash", {"-bash"}, script, false},
      {"/usr/bin/vim", {"vim", "-R", "--", "/elsewhere/dash.sh"}, script, false},
      {"/usr/bin/less", {"less", "a", "b", "c", script}, script, false},
      // Wine's loader before it renames the process, then the Windows path
      // Wine puts in its place, in whatever letter case it was started with.
      {"/usr/lib/wine/wine64-preloader",
       {"/usr/lib/wine/wine64-preloader", "/usr/lib/wine/wine64", windows},
       windows,
       true},
      {"/usr/lib/wine/wine64-preloader",
       {"C:\\Program Files\\SimHub\\SimHubWPF.exe", "--minimized"},
       windows,
       true},
      {"", {"Z:\\home\\p\\simhubwpf.EXE"}, windows, true},
      {"/usr/lib/wine/wine64-preloader", {"C:\\windows\\system32\\services.exe"}, windows, false},
      // A native program's name alone does not do: its folder must match.
      {"/usr/bin/sleep", {"/opt/tool"}, tool.string(), false},
      {"", {}, "", false},
  };
  for (const auto& c : cases) {
    ProcessImage image;
    image.exe = c.exe;
    image.args = c.args;
    EXPECT_EQ(image_runs_program(image, c.program), c.runs)
        << c.exe << " " << (c.args.empty() ? "" : c.args[0]);
  }
  // Relative paths are taken against our own folder, bare names on PATH, as
  // the spawn takes them.
  ProcessImage sleeping;
  sleeping.exe = fs::canonical("/bin/sleep").string();
  EXPECT_TRUE(image_runs_program(sleeping, "sleep"));
  ProcessImage here;
  here.args = {(fs::current_path() / "tools" / "x.sh").string()};
  EXPECT_TRUE(image_runs_program(here, "tools/x.sh"));
}

class ProcessClosing : public ::testing::Test {
 protected:
  uint32_t spawn_ok(const SpawnRequest& request) {
    auto pid = service.spawn(request);
    EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error());
    return pid.ok() ? reaper.add(*pid) : 0;
  }
  // A program that ignores the terminate request; ready once `marker` exists.
  uint32_t stubborn(const std::string& name) {
    const fs::path marker = dir / (name + ".ready");
    const uint32_t pid = spawn_ok(
        {write_script(dir / name, "trap '' TERM; touch '" + marker.string() + "'; exec sleep 30").string(),
         {},
         "",
         true});
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
    return pid;
  }

  const std::chrono::milliseconds terminate_wait{1000};
  TempDir dir;
  LinuxProcessService service{
      ProcessTimings{std::chrono::milliseconds(10), terminate_wait, std::chrono::milliseconds(1000)}};
  PidReaper reaper;
};

// The waits of programs that ignore the terminate request overlap: three of
// them take about one terminate wait, not three.
TEST_F(ProcessClosing, ClosesEveryProcessTogether) {
  const uint32_t a = stubborn("a");
  const uint32_t b = stubborn("b");
  const uint32_t c = stubborn("c");
  const uint32_t plain = spawn_ok({"/bin/sleep", {"30"}, "", true});
  const uint32_t ended = spawn_ok({"/bin/true", {}, "", true});
  ASSERT_TRUE(eventually([&] { return !service.exists(ended); }));
  // A pid the system gave to another process is not ours: never signalled.
  const uint32_t reused = reaper.add(*LinuxProcessService().spawn({"/bin/sleep", {"30"}, "", true}));
  service.adopt(reused, *process_start_time(reused) + 1);

  const auto began = std::chrono::steady_clock::now();
  const auto outcomes = service.close_all({a, b, plain, ended, c, reused});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(outcomes,
            (std::vector<CloseOutcome>{CloseOutcome::Closed, CloseOutcome::Closed, CloseOutcome::Closed,
                                       CloseOutcome::Gone, CloseOutcome::Closed, CloseOutcome::Gone}));
  for (uint32_t pid : {a, b, c, plain}) EXPECT_FALSE(service.exists(pid)) << pid;
  EXPECT_TRUE(process_start_time(reused));
  EXPECT_LT(took, 2.5 * terminate_wait)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(service.close_all({}).empty());
}

// Only the player's own run of the program counts as it: not this program,
// not process 1, not another user's run of the very same file.
TEST_F(ProcessClosing, RunsProgramOnlyForThePlayersOwnRunOfIt) {
  const fs::path tool = copy_program("/bin/sleep", dir / "tool");
  const uint32_t pid = spawn_ok({tool.string(), {"30"}, "", true});
  ASSERT_TRUE(eventually([&] { return service.runs_program(pid, tool.string()); }));
  EXPECT_FALSE(service.runs_program(pid, (dir / "other").string()));
  EXPECT_FALSE(
      service.runs_program(static_cast<uint32_t>(::getpid()), fs::read_symlink("/proc/self/exe").string()));
  std::error_code ec;
  const fs::path init = fs::read_symlink("/proc/1/exe", ec);
  if (!ec) {
    EXPECT_FALSE(service.runs_program(1, init.string()));
  }
  EXPECT_FALSE(service.runs_program(4194304 + 9, tool.string()));

  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "another user's process needs root and setpriv";
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(tool, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const uint32_t theirs = spawn_ok({"/usr/bin/setpriv",
                                    {"--reuid=65534", "--regid=65534", "--clear-groups", tool.string(), "30"},
                                    "",
                                    true});
  ASSERT_TRUE(eventually([&] {
    auto image = read_process_image(theirs);
    return image && image->real_uid == 65534 && image_runs_program(*image, tool.string());
  }));
  EXPECT_FALSE(service.runs_program(theirs, tool.string()));
}

TEST(BootId, IsTheSystemsAndStaysTheSame) {
  LinuxProcessService service;
  const std::string id = service.boot_id();
  EXPECT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(id, read_file("/proc/sys/kernel/random/boot_id").substr(0, 36));
  EXPECT_EQ(service.boot_id(), id);
}

}  // namespace
}  // namespace tovrin
