#include "platform/launch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/steam.h"

extern char** environ;

namespace tovrin {
namespace {

namespace fs = std::filesystem;

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// 0 when `path` is an executable regular file, else the errno that says why not.
int executable_file(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ENOENT;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : EACCES;
}

bool starts_with_mz(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char head[2] = {0, 0};
  ssize_t n = regular ? ::read(fd, head, 2) : 0;
  ::close(fd);
  return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

// The folder holding the drive_c that the path lies in, going by its names.
std::optional<std::string> prefix_in_path(const std::string& path) {
  fs::path p(path);
  for (fs::path dir = p.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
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

PlanOutcome refused(std::string why, std::string detail = {}) {
  PlanOutcome outcome;
  outcome.kind = PlanOutcome::Kind::Refused;
  outcome.failure = SpawnFailure::Refused;
  outcome.detail = detail.empty() ? why : std::move(detail);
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

PlanOutcome failed(SpawnFailure failure, std::string why, std::string detail) {
  PlanOutcome outcome;
  outcome.kind = PlanOutcome::Kind::Failed;
  outcome.failure = failure;
  outcome.error = std::move(why);
  outcome.detail = std::move(detail);
  return outcome;
}

// The program named `program` cannot be found or run: the player is told which.
PlanOutcome failed_errno(int error, const std::string& program) {
  return failed(spawn_failure_of_errno(error), std::strerror(error), program);
}

// Puts the program's absolute path in `file`; why it has none otherwise.
std::optional<PlanOutcome> resolve_program(const std::string& program, std::string& file) {
  if (program.empty()) return failed_errno(ENOENT, program);
  if (program.find('/') == std::string::npos) {
    int error = search_path(program, path_dirs(path_env()), file);
    if (error != 0) return failed_errno(error, program);
    return std::nullopt;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec);
  if (ec) return failed(SpawnFailure::Failed, ec.message(), ec.message());
  file = absolute.string();
  return std::nullopt;
}

// --- a program of a game that runs its Proton prefix ------------------------

bool starts_with(std::string_view text, std::string_view lead) { return text.substr(0, lead.size()) == lead; }

// The variables of a game's process that a program sharing its wineserver
// takes over: Wine's own settings (the sync flags the server was started
// with, DLL overrides and paths, debug channels), Proton's and its
// translation layers', Steam's compatibility and app id variables, and the
// search paths that lead to the build's own libraries.
bool game_setting(std::string_view name) {
  for (std::string_view lead : {"WINE", "PROTON_", "DXVK_", "VKD3D_", "STEAM_COMPAT_"}) {
    if (starts_with(name, lead)) return true;
  }
  for (std::string_view exact :
       {"SteamAppId", "SteamGameId", "PATH", "LD_LIBRARY_PATH", "ORIG_LD_LIBRARY_PATH"}) {
    if (name == exact) return true;
  }
  return false;
}

// What Wine sets for one process alone: its inherited server socket, its
// loader's reserved range. Another process that took them over would talk
// through a descriptor it does not have.
bool per_process_setting(std::string_view name) {
  return name == "WINESERVERSOCKET" || name == "WINEPRELOADRESERVE" || name == "WINELOADERNOEXEC";
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The game's Wine and Proton settings over our environment: each one the game
// has, and none of ours that it lacks (a WINEFSYNC the game's server was not
// started with makes its client exit).
void take_game_settings(const PrefixProcess& game, LaunchPlan& plan) {
  for (const auto& entry : game.environment) {
    std::string_view name = name_of(entry);
    if (!game_setting(name) || per_process_setting(name)) continue;
    plan.environment.emplace_back(std::string(name), entry.substr(name.size() + 1));
  }
  for (char** e = environ; e && *e; ++e) {
    std::string_view name = name_of(*e);
    if (!game_setting(name)) continue;
    if (per_process_setting(name) || !game.variable(name)) plan.unset.emplace_back(name);
  }
}

// The variables of a process, as the look-ups over an environment read them.
wine::Env environment_of(const PrefixProcess& process) {
  return wine::Env([process](const std::string& name) { return process.variable(name); });
}

void set_variable(LaunchPlan& plan, const std::string& name, const std::string& value) {
  for (auto& [n, v] : plan.environment) {
    if (n == name) {
      v = value;
      return;
    }
  }
  plan.environment.emplace_back(name, value);
  plan.unset.erase(std::remove(plan.unset.begin(), plan.unset.end(), name), plan.unset.end());
}

// A host path below the prefix as the sandboxed game names it; none outside it.
std::optional<std::string> in_sandbox(const std::string& path, const steam::ProtonPrefix& proton,
                                      const PrefixProcess& game) {
  auto real = real_path(path);
  const std::string pfx = real_path(proton.pfx).value_or(proton.pfx);
  if (!real) return std::nullopt;
  if (*real == pfx) return game.prefix;
  if (!starts_with(*real, pfx + "/")) return std::nullopt;
  return game.prefix + real->substr(pfx.size());
}

// The Wine that runs the prefix now: the one beside its wineserver, else
// beside the game's own loader.
std::optional<std::string> running_wine(const PrefixRun& run, std::string& found_by) {
  if (run.server) {
    if (auto wine = wine_beside(*run.server, run.server->exe)) {
      found_by = "the wineserver " + run.server->exe + " (pid " + std::to_string(run.server->pid) + ")";
      return wine;
    }
  }
  if (auto wine = wine_beside(*run.game, run.game->exe)) {
    found_by = "the game's Wine " + run.game->exe + " (pid " + std::to_string(run.game->pid) + ")";
    return wine;
  }
  return std::nullopt;
}

// A Windows program in a Proton prefix: as a program of the game that runs
// the prefix, else through the prefix's own build, never the system's Wine,
// which would update that prefix to its own version.
PlanOutcome plan_in_proton_prefix(const SpawnRequest& request, const std::string& resolved,
                                  const steam::ProtonPrefix& proton, const PlanContext& context) {
  PrefixRun run = running_in_prefix(proton.pfx, context.started_here);
  if (request.detached && !run.game) {
    return refused(
        kGameNotRunning + proton.pfx +
        ": Proton waits for every program in a game's prefix to end before it starts the game, so a "
        "companion started there now would hold up the game's next start; start the game first");
  }
  PlanOutcome outcome;
  LaunchPlan& plan = outcome.plan;
  plan.working_dir = request.working_dir;
  std::string found_by;
  std::optional<std::string> wine = run.game ? running_wine(run, found_by) : std::nullopt;

  if (run.game && run.game->sandboxed) {
    const PrefixProcess& game = *run.game;
    auto program = in_sandbox(resolved, proton, game);
    if (!wine || !program) {
      const std::string why = "the game (pid " + std::to_string(game.pid) +
                              ") runs in a sandbox, and the Wine that runs its prefix there was not found";
      return failed(
          SpawnFailure::Sandboxed, why,
          "Its game runs in a sandbox whose Wine was not found, and a companion started outside the "
          "sandbox would start a second Wine server on the game's prefix");
    }
    if (!request.working_dir.empty()) {
      plan.working_dir = in_sandbox(request.working_dir, proton, game).value_or(request.working_dir);
    }
    plan.join = game.pid;
    plan.file = *wine;
    plan.argv = {*wine, *program};
    plan.note = "in the Proton prefix " + proton.pfx + " inside the sandbox of its game (pid " +
                std::to_string(game.pid) + "), with the Wine of " + found_by;
  } else if (wine) {
    plan.file = *wine;
    plan.argv = {*wine, resolved};
    plan.note = "in the Proton prefix " + proton.pfx + " with the Wine of " + found_by;
  }
  if (run.game) {
    take_game_settings(*run.game, plan);
    if (wine && run.server) set_variable(plan, "WINESERVER", run.server->exe);
  }
  if (!wine) {
    // The running game's processes name no build: the prefix's own, set up
    // as Proton sets it up over the game's settings (or ours).
    const wine::Env own = wine::Env::process();
    const wine::Env env = run.game ? environment_of(*run.game) : own;
    steam::BuildSearch search = steam::find_proton_build(proton, own);
    if (!search.build) {
      return failed(SpawnFailure::NoProton, steam::no_proton_build_text(proton, search.looked_for),
                    search.wanted);
    }
    plan.file = search.build->wine;
    plan.argv = {search.build->wine, resolved};
    for (auto& [name, value] : steam::proton_environment(proton, *search.build, search.steam_root, env)) {
      set_variable(plan, name, value);
    }
    plan.note = "in the Proton prefix " + proton.pfx + " with the Proton build " + search.build->root +
                " (found by " + search.build->found_by + ")";
  }
  if (run.game) {
    plan.note += ", and the Wine and Proton settings of the game's process (pid " +
                 std::to_string(run.game->pid) + ")";
  }
  plan.argv.insert(plan.argv.end(), request.args.begin(), request.args.end());
  outcome.kind = PlanOutcome::Kind::Ready;
  return outcome;
}

}  // namespace

Result<std::string> find_on_path(std::string_view name) { return find_on_path(name, path_env()); }

Result<std::string> find_on_path(std::string_view name, std::optional<std::string_view> path_list) {
  std::string found;
  int error = search_path(name, path_dirs(path_list), found);
  if (error != 0) return make_error(std::strerror(error));
  return found;
}

bool program_exists(const std::string& program) {
  if (program.empty() || holds_nul(program)) return false;
  if (program.find('/') == std::string::npos) {
    // A file that may not be run is there all the same: its launch fails as
    // not executable, not as missing.
    std::string found;
    return search_path(program, path_dirs(path_env()), found) != ENOENT;
  }
  struct stat st{};
  return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  PlanContext context;
  context.wine_fixed = wine_fixed;
  return plan_launch(request, context);
}

PlanOutcome plan_launch(const SpawnRequest& request, const PlanContext& context) {
  const std::string& wine_fixed = context.wine_fixed;
  if (holds_nul(request.program)) return refused("the program path holds a NUL byte");
  for (const auto& arg : request.args) {
    if (holds_nul(arg)) return refused("an argument holds a NUL byte");
  }
  if (holds_nul(request.working_dir)) return refused("the working folder holds a NUL byte");

  std::string resolved;
  if (auto unresolved = resolve_program(request.program, resolved)) return std::move(*unresolved);

  PlanOutcome outcome;
  LaunchPlan& plan = outcome.plan;
  plan.working_dir = request.working_dir;
  if (starts_with_mz(resolved)) {
    if (auto proton = steam::proton_prefix_of(resolved)) {
      return plan_in_proton_prefix(request, resolved, *proton, context);
    } else {
      auto wine = find_wine(wine_fixed);
      if (!wine) {
        return failed(SpawnFailure::NoWine,
                      "wine is needed to run a Windows program but was not found on PATH",
                      "wine or wine64 on PATH, or " + wine_fixed);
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
