/*
 * Finds, through /proc, the processes of the current user whose WINEPREFIX is a given folder, and
 * picks from them the game and the wineserver serving it. processes_in_prefix walks /proc, reads
 * each candidate's environ, stat, exe link and cmdline, and keeps those whose prefix reaches the
 * same device and inode as the folder (through /proc/PID/root when the process is in another mount
 * namespace). It sorts them oldest first. running_in_prefix and oldest rely on that order, so the
 * first match of a filter is the oldest. wine_beside uses the same reachable path to look for Wine
 * beside a build's program.
 */
#include "platform/prefix_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/ascii.h"
#include "core/small_file.h"
#include "platform/process_walk.h"

namespace tovrin {
namespace {

// Steam's environment is long, but far below this.
constexpr size_t kMaxEnviron = 1u << 20;
// Only the first word of cmdline is kept, so this cap just bounds the read.
constexpr size_t kMaxCmdline = 64u << 10;

// Read in pieces: every process of ours is read at each launch into a prefix,
// and most environments are a few KiB, far from the cap.
std::optional<std::string> read_proc(const std::string& path, size_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[16 << 10];
  // Reads until the cap or a read shorter than asked; text past the cap is dropped. With a 20 KiB
  // environ: 16 KiB, then 4 KiB < 16 KiB ends the loop.
  while (text.size() < cap) {
    const size_t want = std::min(sizeof piece, cap - text.size());
    const ssize_t n = read_up_to(fd, piece, want);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    text.append(piece, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < want) break;
  }
  ::close(fd);
  return text;
}

// Empty items are skipped and a last item without a NUL is kept: "A=1\0\0B=2" gives "A=1" and
// "B=2".
std::vector<std::string> nul_separated(std::string_view text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\0', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) items.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::optional<std::string> variable_in(const std::vector<std::string>& environment, std::string_view name) {
  for (const auto& entry : environment) {
    // Needs '=' right after the name, so "WINEPREFIXX=..." does not match "WINEPREFIX". The first
    // match wins. "NAME=" yields an empty value.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> read_link(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // A result filling the whole buffer may be cut, so it is refused like a failed read.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// The inode of ns/mnt identifies a mount namespace; an unreadable one reads as 0.
ino_t namespace_of(const std::string& proc_dir) {
  struct stat st{};
  return ::stat((proc_dir + "/ns/mnt").c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A prefix test, so any file name beginning with "wineserver" counts.
bool is_server_file(const std::string& exe) { return last_component(exe).rfind("wineserver", 0) == 0; }

// The oldest process of `list` that `take` accepts.
std::optional<PrefixProcess> oldest(const std::vector<PrefixProcess>& list,
                                    const std::function<bool(const PrefixProcess&)>& take) {
  for (const auto& process : list) {
    if (take(process)) return process;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PrefixProcess::variable(std::string_view name) const {
  return variable_in(environment, name);
}

std::string PrefixProcess::reachable(const std::string& path) const {
  // Pid 42 naming "/home/u/pfx" gives "/proc/42/root/home/u/pfx".
  if (!sandboxed) return path;
  return "/proc/" + std::to_string(pid) + "/root" + path;
}

bool is_wine_system_program(std::string_view argv0) {
  constexpr std::string_view windows = "c:\\windows\\";
  if (argv0.size() < windows.size()) return false;
  for (size_t i = 0; i < windows.size(); ++i) {
    // Slashes count as backslashes and case is ignored, so "C:/Windows/system32/x.exe" matches.
    char c = argv0[i] == '/' ? '\\' : argv0[i];
    if (ascii_lower(c) != windows[i]) return false;
  }
  return true;
}

std::vector<PrefixProcess> processes_in_prefix(const std::string& pfx) {
  std::vector<PrefixProcess> found;
  struct stat wanted{};
  // An unreachable folder matches no process.
  if (::stat(pfx.c_str(), &wanted) != 0) return found;
  const ino_t own_namespace = namespace_of("/proc/self");
  const uid_t self = ::geteuid();

  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    // Only entries starting with a nonzero digit are pids; "self" and the other /proc files are
    // skipped.
    if (name[0] < '1' || name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + name;
    struct stat owner{};
    // The owner of /proc/PID is compared with our effective uid.
    if (::stat(dir.c_str(), &owner) != 0 || owner.st_uid != self) continue;
    auto environ_text = read_proc(dir + "/environ", kMaxEnviron);
    if (!environ_text) continue;
    auto environment = nul_separated(*environ_text);
    auto prefix = variable_in(environment, "WINEPREFIX");
    // An empty or relative WINEPREFIX cannot be compared, so it is skipped.
    if (!prefix || prefix->empty() || prefix->front() != '/') continue;

    PrefixProcess process;
    process.pid = static_cast<uint32_t>(std::strtoul(name, nullptr, 10));
    process.prefix = without_trailing_slashes(*prefix);
    process.mount_namespace = namespace_of(dir);
    process.sandboxed = process.mount_namespace != own_namespace;
    // The same folder, named as the process names it.
    struct stat there{};
    // Device and inode, not the text, decide, so the same folder named by another path or seen
    // from a sandbox still matches.
    if (::stat(process.reachable(process.prefix).c_str(), &there) != 0 || there.st_dev != wanted.st_dev ||
        there.st_ino != wanted.st_ino) {
      continue;
    }
    auto stat_text = read_proc(dir + "/stat", 1024);
    auto info = stat_text ? parse_proc_stat(*stat_text) : std::nullopt;
    // Processes that are gone or zombies no longer run the prefix.
    if (!info || is_dead_state(info->state)) continue;
    process.start_time = info->start_time;
    process.exe = read_link(dir + "/exe").value_or("");
    if (auto cmdline = read_proc(dir + "/cmdline", kMaxCmdline)) {
      // c_str stops at the first NUL, so this is the first word; an empty cmdline gives "".
      process.argv0 = std::string(cmdline->c_str());
    }
    process.environment = std::move(environment);
    process.server = is_server_file(process.exe);
    found.push_back(std::move(process));
  }
  ::closedir(proc);
  // Ties on the start tick fall back to the lower pid, so the order is fixed.
  std::stable_sort(found.begin(), found.end(), [](const PrefixProcess& a, const PrefixProcess& b) {
    return a.start_time != b.start_time ? a.start_time < b.start_time : a.pid < b.pid;
  });
  return found;
}

// A Windows program run by Wine: Wine's loader runs it, and names it by its
// Windows path. Another process may carry WINEPREFIX too (a shell, a
// launcher's script), but it is not what the game runs as.
bool is_windows_program(const PrefixProcess& p) {
  // find_last_of returns npos when there is no backslash, and npos + 1 is 0, so the whole argv0 is
  // tested then.
  return last_component(p.exe).rfind("wine", 0) == 0 || is_windows_name(last_component(p.argv0)) ||
         is_windows_name(p.argv0.substr(p.argv0.find_last_of('\\') + 1));
}

PrefixRun running_in_prefix(const std::string& pfx, const StartedHere& started_here) {
  const auto processes = processes_in_prefix(pfx);
  PrefixRun run;
  auto game_like = [&](const PrefixProcess& p) {
    return !p.server && !is_wine_system_program(p.argv0) &&
           !(started_here && started_here(p.pid, p.start_time));
  };
  // A Windows program is preferred; any other game-like process is taken only when none is found.
  run.game = oldest(processes, [&](const PrefixProcess& p) { return game_like(p) && is_windows_program(p); });
  if (!run.game) run.game = oldest(processes, game_like);
  // Two servers on one prefix (one in a sandbox, one outside it) serve two
  // worlds; the game's is the one in its namespace.
  if (run.game) {
    const ino_t game_namespace = run.game->mount_namespace;
    // With no game, or no server in the game's namespace, the next line takes the oldest server of
    // any namespace.
    run.server = oldest(
        processes, [&](const PrefixProcess& p) { return p.server && p.mount_namespace == game_namespace; });
  }
  if (!run.server) run.server = oldest(processes, [](const PrefixProcess& p) { return p.server; });
  return run;
}

std::optional<std::string> wine_beside(const PrefixProcess& process, const std::string& program) {
  auto slash = program.rfind('/');
  // Only an absolute path with a folder part can have Wine beside it.
  if (program.empty() || program.front() != '/' || slash == std::string::npos) return std::nullopt;
  const std::string folder = program.substr(0, slash);
  for (const char* name : {"/wine", "/wine64"}) {
    const std::string wine = folder + name;
    struct stat st{};
    const std::string here = process.reachable(wine);
    if (::stat(here.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(here.c_str(), X_OK) == 0)
      return wine;
  }
  return std::nullopt;
}

}  // namespace tovrin
