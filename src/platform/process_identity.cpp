/*
 * Reads a process's identity from /proc (real and effective uid, exe link, argument words) and
 * decides whether it runs a given program. read_process_image fails only when status cannot be
 * read or parsed; an unreadable exe link or cmdline leaves those fields empty. image_runs_program
 * resolves the program as a spawn would take it and compares it with the exe and the first
 * kWordsLooked absolute argument words. For Windows names, it then compares last components
 * ignoring ASCII case.
 */
#include "platform/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/ascii.h"
#include "core/small_file.h"
#include "platform/launch_plan.h"
#include "platform/process_walk.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// The interpreter and its script, or Wine's preloader, loader and program,
// come first; what follows is the program's own arguments, which may name
// anything.
constexpr size_t kWordsLooked = 4;
constexpr size_t kMaxCommandLine = 64 * 1024;

// A single read into a buffer of cap bytes, so anything past the cap is cut.
std::optional<std::string> read_proc(uint32_t pid, const char* what, size_t cap) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/%s", pid, what);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(cap, '\0');
  ssize_t n = read_up_to(fd, text.data(), cap);
  ::close(fd);
  if (n < 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return text;
}

// "Uid:\treal\teffective\tsaved\tfs".
bool parse_uids(std::string_view status, uid_t& real, uid_t& effective) {
  // The caller prepends "\n", so a Uid line at the very start is found too.
  auto at = status.find("\nUid:");
  if (at == std::string_view::npos) return false;
  unsigned long r = 0, e = 0;
  // Skips the five characters of "\nUid:"; with no later newline, find gives npos and substr takes
  // the rest.
  std::string line(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
  // Takes the first two fields: "\t1000\t1001\t..." gives real 1000 and effective 1001.
  if (std::sscanf(line.c_str(), "%lu %lu", &r, &e) != 2) return false;
  real = static_cast<uid_t>(r);
  effective = static_cast<uid_t>(e);
  return true;
}

std::string_view last_component(std::string_view word) {
  // Both separators are cut, so Wine's backslash paths yield their file name.
  auto cut = word.find_last_of("/\\");
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

// The program as a path the way the spawn takes it, lexically: relative ones
// against our own folder, bare names on PATH.
std::optional<fs::path> program_path(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') == std::string::npos) {
    auto found = find_on_path(program);
    if (!found) return std::nullopt;
    return fs::path(*found).lexically_normal();
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal();
}

}  // namespace

std::optional<ProcessImage> read_process_image(uint32_t pid) {
  ProcessImage image;
  auto status = read_proc(pid, "status", 8192);
  if (!status || !parse_uids("\n" + *status, image.real_uid, image.effective_uid)) return std::nullopt;
  std::array<char, 4096> exe{};
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/exe", pid);
  ssize_t n = ::readlink(path, exe.data(), exe.size());
  // A failed or possibly cut link leaves exe empty.
  if (n > 0 && static_cast<size_t>(n) < exe.size()) image.exe.assign(exe.data(), static_cast<size_t>(n));
  if (auto line = read_proc(pid, "cmdline", kMaxCommandLine)) {
    std::string_view rest(*line);
    while (!rest.empty()) {
      auto end = rest.find('\0');
      // "a\0b\0" gives "a" and "b"; the final NUL adds no empty word.
      image.args.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return image;
}

bool image_runs_program(const ProcessImage& image, const std::string& program) {
  auto given = program_path(program);
  if (!given) return false;
  // The kernel names the executable by its real path; a script's path is
  // passed on as the spawn gave it.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(*given, ec);
  const size_t words = std::min(image.args.size(), kWordsLooked);
  // The kernel's exe may equal either the resolved or the given path.
  if (!image.exe.empty() && (image.exe == real.string() || image.exe == given->string())) return true;
  for (size_t i = 0; i < words; ++i) {
    const std::string& word = image.args[i];
    // Only absolute words are compared, after lexical normalization.
    if (word.empty() || word[0] != '/') continue;
    const fs::path named = fs::path(word).lexically_normal();
    if (named == *given || named == real) return true;
  }
  const std::string name = given->filename().string();
  // "/games/Game.exe" matches an argument "C:\\Games\\GAME.EXE" here, since only the last
  // component is compared, ignoring case.
  if (!is_windows_name(name)) return false;
  const std::string real_name = real.filename().string();
  for (size_t i = 0; i < words; ++i) {
    const std::string_view last = last_component(image.args[i]);
    if (equals_ignoring_ascii_case(last, name) || equals_ignoring_ascii_case(last, real_name)) return true;
  }
  return false;
}

}  // namespace tovrin
