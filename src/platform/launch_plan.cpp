#include "platform/launch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/steam.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// 0 when `path` is an executable regular file, else the errno that says why not.
int executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ENOENT;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : EACCES;
}


bool starts_with_mz(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char head[2] = {0, 0};
  ssize_t n = regular ? ::read(fd, head, 2) : 0;
  ::close(fd);
  return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

// The folder holding the drive_c that the path lies in, going by its names.
std::optional<std::string> prefix_in_path(const std::string& path) {
  fs::path p(path);
  for (fs::path dir = p.parent_path(); !dir.empty() && dir != dir.root_path();
       dir = dir.parent_path()) {
    if (dir.filename() == "drive_c") return dir.parent_path().string();
  }
  return std::nullopt;
}

std::optional<std::string> real_path(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return std::nullopt;
  return std::string(real);
}

// The Wine prefix a Windows program lies in. Its real path decides: a program
// reached through a link to a folder inside a prefix runs in that prefix, not
// in a new ~/.wine. A real path in no prefix keeps the prefix its path as
// given names, if any.
std::optional<std::string> wine_prefix_of(const std::string& path) {
  if (auto real = real_path(path)) {
    if (auto prefix = prefix_in_path(*real)) return prefix;
  }
  return prefix_in_path(path);
}

PlanOutcome refused(std::string why) {
  PlanOutcome outcome;
  outcome.kind = PlanOutcome::Kind::Refused;
  outcome.failure = SpawnFailure::Refused;
  outcome.error = std::move(why);
  return outcome;
}

// A bare name on the absolute entries of `dirs`: 0 and the path, or the errno
// of why none is found (EACCES when one was found that may not be run).
int search_path(std::string_view name, std::string_view dirs, std::string& found) {
  int error = ENOENT;
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      candidate.push_back('/');
      candidate.append(name);
      int why = executable_file(candidate);
      if (why == 0) {
        found = std::move(candidate);
        return 0;
      }
      if (why == EACCES) error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs = dirs.substr(colon + 1);
  }
  return error;
}

std::string_view path_dirs(std::optional<std::string_view> path_list) {
  return path_list ? *path_list : "/usr/local/bin:/usr/bin:/bin";
}

std::optional<std::string_view> path_env() {
  const char* path = std::getenv("PATH");
  return path ? std::optional<std::string_view>(path) : std::nullopt;
}

PlanOutcome failed(SpawnFailure failure, std::string why) {
  PlanOutcome outcome;
  outcome.kind = PlanOutcome::Kind::Failed;
  outcome.failure = failure;
  outcome.error = std::move(why);
  return outcome;
}

PlanOutcome failed_errno(int error) { return failed(spawn_failure_of_errno(error), std::strerror(error)); }

// Puts the program's absolute path in `file`; why it has none otherwise.
std::optional<PlanOutcome> resolve_program(const std::string& program, std::string& file) {
  if (program.empty()) return failed_errno(ENOENT);
  if (program.find('/') == std::string::npos) {
    int error = search_path(program, path_dirs(path_env()), file);
    if (error != 0) return failed_errno(error);
    return std::nullopt;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec);
  if (ec) return failed(SpawnFailure::Failed, ec.message());
  file = absolute.string();
  return std::nullopt;
}

}  // namespace

Result<std::string> find_on_path(std::string_view name) { return find_on_path(name, path_env()); }

Result<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path_list) {
  std::string found;
  int error = search_path(name, path_dirs(path_list), found);
  if (error != 0) return make_error(std::strerror(error));
  return found;
}

std::optional<std::string> find_wine(const std::string& wine_fixed) {
  for (const char* name : {"wine", "wine64"}) {
    if (auto found = find_on_path(name)) return *found;
  }
  if (!wine_fixed.empty() && wine_fixed.front() == '/' && executable_file(wine_fixed) == 0) {
    return wine_fixed;
  }
  return std::nullopt;
}

std::optional<std::string> proton_app_of(std::string_view path) { return steam::proton_app_in(path); }

PlanOutcome plan_launch(const SpawnRequest& request, const std::string& wine_fixed) {
  if (holds_nul(request.program)) return refused("the program path holds a NUL byte");
  for (const auto& arg : request.args) {
    if (holds_nul(arg)) return refused("an argument holds a NUL byte");
  }
  if (holds_nul(request.working_dir)) return refused("the working folder holds a NUL byte");

  std::string resolved;
  if (auto unresolved = resolve_program(request.program, resolved)) return std::move(*unresolved);

  PlanOutcome outcome;
  LaunchPlan& plan = outcome.plan;
  if (starts_with_mz(resolved)) {
    if (auto proton = steam::proton_prefix_of(resolved)) {
      // Proton's own Wine build owns such a prefix; the system's Wine would
      // update it to its own version on start.
      const wine::Env env = wine::Env::process();
      steam::BuildSearch search = steam::find_proton_build(*proton, env);
      if (!search.build) {
        return failed(SpawnFailure::NoProton, steam::no_proton_build_text(*proton, search.looked_for));
      }
      plan.file = search.build->wine;
      plan.argv = {search.build->wine, resolved};
      plan.environment = steam::proton_environment(*proton, *search.build, search.steam_root, env);
      plan.note = "in the Proton prefix " + proton->pfx + " with the Proton build " + search.build->root +
                  " (found by " + search.build->found_by + ")";
    } else {
      auto wine = find_wine(wine_fixed);
      if (!wine) {
        return failed(SpawnFailure::NoWine, "wine is needed to run a Windows program but was not found on PATH");
      }
      plan.file = *wine;
      plan.argv.push_back(*wine);
      plan.argv.push_back(resolved);
      if (auto prefix = wine_prefix_of(resolved)) {
        plan.environment.emplace_back("WINEPREFIX", *prefix);
        plan.note = "in the Wine prefix " + *prefix + " with " + *wine;
      }
    }
  } else {
    plan.file = resolved;
    plan.argv.push_back(resolved);
  }
  plan.argv.insert(plan.argv.end(), request.args.begin(), request.args.end());
  outcome.kind = PlanOutcome::Kind::Ready;
  return outcome;
}

}  // namespace tovrin
