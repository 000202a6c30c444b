#include "platform/process_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/ascii.h"
#include "core/utf8.h"

namespace tovrin {
namespace {

// The pid a /proc entry names, or 0 for any other entry.
uint32_t pid_of_entry(const char* name) {
  if (*name < '1' || *name > '9') return 0;
  uint64_t pid = 0;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    pid = pid * 10 + static_cast<uint64_t>(*c - '0');
    if (pid > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(pid);
}

// Reads the file from its start, up to `cap` bytes: /proc files answer whole
// in one read while the buffer holds them, and a stat text cut short has no
// final newline. -1 on failure (ESRCH once the process is gone).
ssize_t read_from_start(int fd, char* buf, size_t cap, bool until_newline) {
  size_t total = 0;
  while (total < cap) {
    ssize_t n = ::pread(fd, buf + total, cap - total, static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (!until_newline || buf[total - 1] == '\n') break;
  }
  return static_cast<ssize_t>(total);
}

}  // namespace

std::string process_name(std::string_view comm, std::string_view argv0) {
  auto cut = argv0.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? argv0 : argv0.substr(cut + 1);
  bool use_base = !base.empty() && (base == comm || (comm.size() == 15 && base.substr(0, 15) == comm) ||
                                    is_windows_name(base));
  return sanitize_utf8(use_base ? base : comm);
}

bool is_windows_name(std::string_view name) { return ends_with_ignoring_ascii_case(name, ".exe"); }

// The name may itself hold ')' or blanks, so the fields start after the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat info;
  info.comm = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  // Field 3 (state) is token 0 after ')', field 9 (flags) token 6 and field
  // 22 (starttime) token 19.
  int token = 0;
  size_t i = 0;
  while (i < rest.size() && token <= 19) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
    if (start == i) break;
    std::string_view field = rest.substr(start, i - start);
    if (token == 0) {
      info.state = field[0];
    } else if (token == 6 || token == 19) {
      uint64_t value = 0;
      for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
      }
      constexpr uint64_t kKernelThread = 0x00200000;  // PF_KTHREAD
      if (token == 6)
        info.kernel_thread = (value & kKernelThread) != 0;
      else
        info.start_time = value;
    }
    ++token;
  }
  if (token <= 19) return std::nullopt;
  return info;
}

bool is_dead_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

size_t walk_descriptor_cap() {
  constexpr rlim_t kMost = 4096;
  struct rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  rlim_t half = rl.rlim_cur == RLIM_INFINITY ? kMost : rl.rlim_cur / 2;
  return static_cast<size_t>(std::min(half, kMost));
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(release());
}

ProcessWalk::ProcessWalk() : listing_(32 * 1024) { open_proc(); }

ProcessWalk::~ProcessWalk() {
  release(known_);
  release(next_);
}

bool ProcessWalk::open_proc() {
  if (!proc_) proc_ = OwnedFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return static_cast<bool>(proc_);
}

void ProcessWalk::close_kept(Known& k) {
  if (!k.stat) return;
  k.stat.reset();
  --kept_;
}

void ProcessWalk::release(std::vector<Known>& list) {
  for (Known& k : list) close_kept(k);
}

void ProcessWalk::release_known_below(uint32_t pid) {
  for (; swept_ < known_.size() && known_[swept_].pid < pid; ++swept_) close_kept(known_[swept_]);
}

void ProcessWalk::keep_or_close(OwnedFd fd) {
  if (!fd || kept_ >= keep_limit_) return;
  next_.back().stat = std::move(fd);
  ++kept_;
}

OwnedFd ProcessWalk::open_own(const char* pid, const char* file) {
  char relative[64];
  std::snprintf(relative, sizeof relative, "%s/%s", pid, file);
  OwnedFd fd(::openat(proc_.get(), relative, O_RDONLY | O_CLOEXEC));
  if (!fd && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: give back the ones the walk keeps, keep none for
    // the rest of the pass, and try once more.
    release(known_);
    release(next_);
    keep_limit_ = 0;
    fd = OwnedFd(::openat(proc_.get(), relative, O_RDONLY | O_CLOEXEC));
  }
  struct stat st{};
  if (fd && (::fstat(fd.get(), &st) != 0 || st.st_uid != self_)) fd.reset();
  return fd;
}

ProcessWalk::Known* ProcessWalk::find_known(uint32_t pid) {
  auto it = std::lower_bound(known_.begin(), known_.end(), pid,
                             [](const Known& k, uint32_t p) { return k.pid < p; });
  return it != known_.end() && it->pid == pid ? &*it : nullptr;
}

namespace {

std::optional<ProcStat> read_stat(const OwnedFd& fd, char (&text)[1024]) {
  ssize_t n = read_from_start(fd.get(), text, sizeof text, true);
  if (n <= 0) return std::nullopt;
  return parse_proc_stat(std::string_view(text, static_cast<size_t>(n)));
}

}  // namespace

void ProcessWalk::begin_pass() {
  self_ = ::geteuid();
  keep_limit_ = keep_limit(walk_descriptor_cap());
  for (size_t i = known_.size(); i-- > 0 && kept_ > keep_limit_;) close_kept(known_[i]);
  swept_ = 0;
  ascending_ = true;
  next_.clear();
  next_.reserve(known_.size() + 16);
}

OwnedFd ProcessWalk::reread_kept_stat(Known& known, StatText& text, std::optional<ProcStat>& info) {
  if (!known.stat) return {};
  // A kept descriptor reads the process it was opened for, never a later one
  // given the same pid: that one fails to read.
  OwnedFd fd = std::move(known.stat);
  --kept_;
  info = read_stat(fd, text);
  if (info && info->start_time == known.start_time && info->comm == known.comm) return fd;
  info.reset();
  return {};
}

ProcessWalk::Known ProcessWalk::first_look(uint32_t pid, const char* entry, const ProcStat& info) {
  std::string_view argv0;
  bool read_some = false;
  char cmd_buf[4096];
  if (OwnedFd cmdline = open_own(entry, "cmdline")) {
    if (step_probe_) step_probe_();  // the most the walk has open
    ssize_t m = read_from_start(cmdline.get(), cmd_buf, sizeof cmd_buf, false);
    read_some = m > 0;
    if (read_some) {
      std::string_view cmd(cmd_buf, static_cast<size_t>(m));
      argv0 = cmd.substr(0, cmd.find('\0'));
    }
  }
  return Known{pid,
               info.start_time,
               std::string(info.comm),
               process_name(info.comm, argv0),
               OwnedFd(),
               read_some || info.kernel_thread};
}

bool ProcessWalk::look_at(uint32_t pid, const char* entry) {
  if (step_probe_) step_probe_();
  // Known processes the listing went past have ended: their descriptors go
  // before this one may take a new one.
  release_known_below(pid);

  Known* known = find_known(pid);
  StatText text;
  std::optional<ProcStat> info;
  OwnedFd stat = known ? reread_kept_stat(*known, text, info) : OwnedFd();
  if (!stat) {
    // Another user's process, or one that ended meanwhile, reads as absent.
    stat = open_own(entry, "stat");
    if (!stat) return false;
    info = read_stat(stat, text);
    if (!info) return false;
  }
  if (is_dead_state(info->state)) return false;

  if (known && known->command_line_read && known->start_time == info->start_time &&
      known->comm == info->comm) {
    next_.push_back(std::move(*known));
  } else {
    next_.push_back(first_look(pid, entry, *info));
  }
  keep_or_close(std::move(stat));
  if (next_.size() > 1 && next_[next_.size() - 2].pid >= pid) ascending_ = false;
  return true;
}

void ProcessWalk::end_pass() {
  if (step_probe_) step_probe_();
  if (!ascending_) {
    std::sort(next_.begin(), next_.end(), [](const Known& a, const Known& b) { return a.pid < b.pid; });
  }
  release(known_);  // processes no longer listed
  known_.swap(next_);
  next_.clear();
}

std::vector<std::string> ProcessWalk::names() {
  std::vector<std::string> names;
  if (!open_proc() || ::lseek(proc_.get(), 0, SEEK_SET) != 0) return names;
  begin_pass();
  while (true) {
    ssize_t got = ::getdents64(proc_.get(), listing_.data(), listing_.size());
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing_.data() + at);
      at += entry->d_reclen;
      const uint32_t pid = pid_of_entry(entry->d_name);
      if (pid != 0 && look_at(pid, entry->d_name)) names.push_back(next_.back().name);
    }
  }
  end_pass();
  return names;
}

}  // namespace tovrin
