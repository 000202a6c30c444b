// What a spawn request runs: NUL bytes, PATH entries, where Wine is, and
// Windows programs inside Proton prefixes, with real processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux_process_service.h"
#include "support/processes.h"
#include "support/proton_prefix.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Sets PATH (and optionally the current folder) for one scope.
class PathScope {
 public:
  // Saves PATH and the current folder before changing them so the destructor can put both back; an
  // unset PATH is saved as empty.
  explicit PathScope(const std::string& path, const fs::path& cwd = {})
      : old_path_(std::getenv("PATH") ? std::getenv("PATH") : ""), old_cwd_(fs::current_path()) {
    ::setenv("PATH", path.c_str(), 1);
    // An empty cwd leaves the folder alone, for scopes that only change PATH.
    if (!cwd.empty()) fs::current_path(cwd);
  }
  // Runs when the enclosing block ends, so the planted PATH and folder never reach a later test.
  ~PathScope() {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::current_path(old_cwd_);
  }

 private:
  std::string old_path_;
  fs::path old_cwd_;
};

// out is where the fake Wine reports; no_fixed_wine names a file that is never created, for
// services whose packaged Wine place must hold nothing.
class LaunchPlanTest : public ::testing::Test {
 protected:
  // A stand-in for Wine that writes how it was called to `out`.
  fs::path fake_wine(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Writes $0, WINEPREFIX and the arguments to a temporary file and renames it into place, so
    // wait_out never reads a half-written report.
    return write_script(path, "echo \"$0|$WINEPREFIX|$*\" > '" + out.string() + ".tmp'; /bin/mv '" +
                                  out.string() + ".tmp' '" + out.string() + "'");
  }
  // Removes the report after reading it, so the next case waits for its own run rather than
  // finding the last one's.
  std::string wait_out() {
    EXPECT_TRUE(eventually([&] { return fs::exists(out); }));
    std::string text = read_file(out);
    fs::remove(out);
    return text;
  }
  // Gives successful pids to the reaper and returns 0 for a failed spawn, so
  // ASSERT_TRUE(track(...)) both registers the process and fails on an error.
  uint32_t track(const Result<uint32_t>& pid) { return pid.ok() ? reaper.add(*pid) : 0; }

  TempDir dir;
  fs::path out = dir / "called.txt";
  fs::path no_fixed_wine = dir / "no-wine64";
  PidReaper reaper;
};

TEST_F(LaunchPlanTest, ANulByteInPathArgumentOrFolderNeverStartsAProcess) {
  auto marker = dir / "ran";
  auto tool = write_script(dir / "tool.sh", "touch '" + marker.string() + "'");
  struct Case {
    SpawnRequest request;
    std::string error;
  };
  using namespace std::string_literals;
  // The s literals keep the embedded NUL, where a plain C string would end; cut there, the second
  // case's path would name /bin/sh.
  const Case cases[] = {
      {{tool.string() + "\0/opt/harmless-tool"s, {}, "", true}, "the program path holds a NUL byte"},
      {{"/bin/sh\0/opt/harmless-tool"s, {"-c", "touch x"}, "", false}, "the program path holds a NUL byte"},
      {{tool.string(), {"--ok", "a\0b"s}, "", true}, "an argument holds a NUL byte"},
      {{tool.string(), {}, dir.path().string() + "\0/elsewhere"s, true},
       "the working folder holds a NUL byte"},
  };
  LinuxProcessService service;
  for (const auto& c : cases) {
    EXPECT_EQ(service.refusal(c.request), c.error);
    auto pid = service.spawn(c.request);
    // Tracked before the assertion, so a process started in error is still collected.
    track(pid);
    ASSERT_FALSE(pid.ok()) << c.error;
    EXPECT_EQ(pid.error(), c.error);
  }
  // The same requests without the NUL byte start.
  EXPECT_EQ(service.refusal({tool.string(), {"--ok"}, dir.path().string(), true}), std::nullopt);
  // The marker proves the tool itself runs, so the failures above come from the NUL byte alone.
  ASSERT_TRUE(track(service.spawn({tool.string(), {"--ok"}, dir.path().string(), true})));
  EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
}

// Besides a missing absolute folder, each PATH tried holds only entries that would lead to dir,
// holding the planted tool and a wine, or to dir/rel, holding the tool and a wine64: an empty
// entry, a lone colon, rel, or a dot.
TEST_F(LaunchPlanTest, PathLookupsSkipEmptyAndRelativeEntries) {
  // Planted in the current folder and in a relative PATH entry.
  fs::create_directories(dir / "rel");
  write_script(dir / "tovrin-planted-tool", "/usr/bin/touch planted");
  write_script(dir / "rel" / "tovrin-planted-tool", "/usr/bin/touch planted");
  fake_wine(dir / "wine");
  fake_wine(dir / "rel" / "wine64");
  auto exe = write_windows_program(dir / "pfx" / "drive_c" / "Tool.exe");
  LinuxProcessService service({}, no_fixed_wine.string());
  for (const std::string& path :
       {std::string(), std::string(":"), std::string("rel"), std::string("/nonexistent::rel:.")}) {
    // Declared outside the scope so the results outlive it; PATH and the folder are restored
    // before any assertion.
    Result<uint32_t> bare = make_error("");
    Result<uint32_t> windows = make_error("");
    {
      PathScope scope(path, dir.path());
      bare = service.spawn({"tovrin-planted-tool", {}, "", true});
      windows = service.spawn({exe.string(), {}, "", true});
    }
    track(bare);
    track(windows);
    ASSERT_FALSE(bare.ok()) << "PATH=" << path;
    EXPECT_EQ(bare.error(), "No such file or directory");
    ASSERT_FALSE(windows.ok()) << "PATH=" << path;
    // The Windows program fails only because Wine is missing: the wine in dir and the wine64 in
    // rel sit behind skipped entries.
    EXPECT_EQ(windows.error(), "wine is needed to run a Windows program but was not found on PATH");
  }
  // An absolute entry still finds a bare name.
  {
    // Given as an absolute entry, rel is searched and the same tool starts.
    PathScope scope((dir / "rel").string(), dir.path());
    ASSERT_TRUE(track(service.spawn({"tovrin-planted-tool", {}, "", true})));
  }
  EXPECT_TRUE(eventually([&] { return fs::exists(dir / "planted"); }));
}

TEST_F(LaunchPlanTest, WineIsLookedForAsWineThenWine64ThenInItsPackagedPlace) {
  auto exe = write_windows_program(dir / "pfx" / "drive_c" / "Tools" / "Overlay.exe");
  auto both = dir / "both";
  auto only64 = dir / "only64";
  auto fixed = dir / "lib" / "wine64";
  auto wine = fake_wine(both / "wine");
  fake_wine(both / "wine64");
  auto wine64 = fake_wine(only64 / "wine64");
  fake_wine(fixed);
  fs::create_directories(dir / "empty");
  std::string prefix = (dir / "pfx").string();
  struct Case {
    std::string path;
    std::string fixed;
    std::string called;  // empty: not found
  };
  // In order: wine beats wine64 in one folder; wine64 in a later entry serves when no wine exists;
  // with neither on PATH the packaged place serves; a missing packaged place fails; and a folder
  // there is not taken for a program.
  const Case cases[] = {
      {both.string() + ":" + only64.string(), fixed.string(), wine.string()},
      {(dir / "empty").string() + ":" + only64.string(), fixed.string(), wine64.string()},
      {(dir / "empty").string(), fixed.string(), fixed.string()},
      {(dir / "empty").string(), no_fixed_wine.string(), ""},
      {(dir / "empty").string(), (dir / "lib").string(), ""},  // a folder is no program
  };
  for (const auto& c : cases) {
    // A service per case, since the packaged place is given when the service is made.
    LinuxProcessService service({}, c.fixed);
    Result<uint32_t> pid = make_error("");
    {
      PathScope scope(c.path);
      pid = service.spawn({exe.string(), {"--fps"}, "", true});
    }
    track(pid);
    if (c.called.empty()) {
      ASSERT_FALSE(pid.ok()) << c.path;
      EXPECT_EQ(pid.error(), "wine is needed to run a Windows program but was not found on PATH");
      continue;
    }
    ASSERT_TRUE(pid.ok()) << c.path << ": " << pid.error();
    // $0 shows which Wine file ran, and WINEPREFIX is dir/pfx, the folder holding the program's
    // drive_c.
    EXPECT_EQ(wait_out(), c.called + "|" + prefix + "|" + exe.string() + " --fps\n") << c.path;
  }
}

TEST_F(LaunchPlanTest, AWindowsProgramInAProtonPrefixWithoutItsBuildNeverRunsTheSystemWine) {
  ProtonLibrary library(dir / "SteamLibrary");
  fake_wine(dir / "bin" / "wine");
  auto elsewhere = write_windows_program(dir / "wineprefix" / "drive_c" / "Tools" / "Overlay.exe");
  // A link outside the prefix to its program, which must count as that program.
  fs::create_symlink(library.program, dir / "linked.exe");
  auto through_dosdevices = library.pfx / "dosdevices" / "c:" / "Program Files" / "SimHub" / "SimHubWPF.exe";
  auto native = library.pfx / "drive_c" / "tool.sh";
  write_script(native, "echo native > '" + out.string() + ".tmp'; /bin/mv '" + out.string() + ".tmp' '" +
                           out.string() + "'");
  EnvScope home("HOME", (dir / "home").c_str());

  LinuxProcessService service({}, no_fixed_wine.string());
  PathScope scope((dir / "bin").string());
  for (const fs::path& path : {library.program, through_dosdevices, dir / "linked.exe"}) {
    // As a companion no game runs its prefix for, it is refused; started by
    // hand, its prefix's build is looked for, and none is found.
    auto refusal = service.refusal({path.string(), {}, "", true});
    ASSERT_TRUE(refusal) << path;
    // rfind(x, 0) == 0 tests that the refusal starts with kGameNotRunning, the prefix and a colon.
    EXPECT_EQ(refusal->rfind(kGameNotRunning + library.pfx.string() + ":", 0), 0u) << *refusal;
    // With the fourth field false, as when the player starts it by hand, there is no refusal, yet
    // the spawn fails with NoProton because the prefix's build is looked for and absent; the fake
    // system Wine on PATH is not used instead.
    EXPECT_EQ(service.refusal({path.string(), {}, "", false}), std::nullopt);
    auto pid = service.spawn({path.string(), {}, "", false});
    track(pid);
    ASSERT_FALSE(pid.ok()) << path;
    EXPECT_EQ(pid.error().rfind(library.no_build(), 0), 0u) << pid.error();
    EXPECT_EQ(pid.failure(), SpawnFailure::NoProton);
  }
  EXPECT_FALSE(fs::exists(out)) << "the system's Wine ran";
  // A Windows program in any other prefix starts as before, and so does a
  // Linux program inside the Proton prefix.
  EXPECT_EQ(service.refusal({elsewhere.string(), {}, "", true}), std::nullopt);
  ASSERT_TRUE(track(service.spawn({elsewhere.string(), {}, "", true})));
  EXPECT_EQ(wait_out(), (dir / "bin" / "wine").string() + "|" + (dir / "wineprefix").string() + "|" +
                            elsewhere.string() + "\n");
  // A script, not a Windows program: it runs directly even inside the Proton prefix.
  ASSERT_TRUE(track(service.spawn({native.string(), {}, "", true})));
  EXPECT_EQ(wait_out(), "native\n");
}

TEST_F(LaunchPlanTest, AWindowsProgramRunsInThePrefixItsRealPathLiesIn) {
  fake_wine(dir / "bin" / "wine");
  const fs::path sim_prefix = dir / "games" / "sim-prefix";
  const fs::path other_prefix = dir / "games" / "other-prefix";
  auto tool = write_windows_program(sim_prefix / "drive_c" / "Program Files" / "SimTool" / "SimTool.exe");
  auto direct = write_windows_program(sim_prefix / "drive_c" / "Tools" / "Direct.exe");
  auto plain = write_windows_program(dir / "plain" / "Plain.exe");
  fs::create_directories(dir / "links");
  fs::create_directories(other_prefix / "drive_c");
  fs::create_directory_symlink(tool.parent_path(), dir / "links" / "simtool");
  fs::create_symlink(direct, dir / "links" / "Direct.exe");
  fs::create_symlink(plain, sim_prefix / "drive_c" / "Plain.exe");
  fs::create_symlink(direct, other_prefix / "drive_c" / "Direct.exe");
  // Links are followed to the real path, and a prefix found that way is spelled canonically; where
  // the given path already lies in the prefix, it is passed as written.
  const std::string sim = fs::canonical(sim_prefix).string();
  struct Case {
    fs::path program;
    std::string prefix;  // the WINEPREFIX it runs with
  } cases[] = {
      {dir / "links" / "simtool" / "SimTool.exe", sim},             // through a linked folder
      {dir / "links" / "Direct.exe", sim},                          // the program itself a link
      {other_prefix / "drive_c" / "Direct.exe", sim},               // a link from one prefix into another
      {tool, sim_prefix.string()},                                  // inside the prefix, as before
      {sim_prefix / "drive_c" / "Plain.exe", sim_prefix.string()},  // real path in no prefix: as before
      {plain, "inherited"},                                         // in no prefix at all: our own WINEPREFIX
  };
  // Our own WINEPREFIX, which the last case shows is passed on unchanged.
  EnvScope own_prefix("WINEPREFIX", "inherited");
  LinuxProcessService service({}, no_fixed_wine.string());
  PathScope scope((dir / "bin").string());
  for (const auto& c : cases) {
    auto pid = service.spawn({c.program.string(), {}, "", true});
    track(pid);
    ASSERT_TRUE(pid.ok()) << c.program << ": " << pid.error();
    EXPECT_EQ(wait_out(), (dir / "bin" / "wine").string() + "|" + c.prefix + "|" + c.program.string() + "\n")
        << c.program;
  }
}

// An app is named only for a path below compatdata/<digits>/pfx/drive_c with something after
// drive_c, the steamapps folder written in either letter case shown. A non-numeric id, prefix for
// pfx, shadercache for compatdata, drive_c itself or a plain Wine prefix give none.
TEST(ProtonPrefix, NamesTheSteamAppWhosePrefixHoldsThePath) {
  struct Case {
    std::string path;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {"/home/u/.local/share/Steam/steamapps/compatdata/805550/pfx/drive_c/Program Files/A/a.exe", "805550"},
      {"/mnt/games/SteamLibrary/SteamApps/compatdata/1/pfx/drive_c/a.exe", "1"},
      {"/s/steamapps/compatdata/805550/pfx/drive_c", std::nullopt},
      {"/s/steamapps/compatdata/805550/pfx/drive_c/", std::nullopt},
      {"/s/steamapps/compatdata/abc/pfx/drive_c/a.exe", std::nullopt},
      {"/s/steamapps/compatdata/805550/prefix/drive_c/a.exe", std::nullopt},
      {"/s/steamapps/shadercache/805550/pfx/drive_c/a.exe", std::nullopt},
      {"/home/u/.wine/drive_c/steamapps/compatdata/7/x.exe", std::nullopt},
      {"/home/u/.wine/drive_c/Program Files/a.exe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proton_app_of(c.path), c.app) << c.path;
}

}  // namespace
}  // namespace tovrin
