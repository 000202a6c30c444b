#include "auto_detect/auto_detect.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "auto_detect/dir_cache.h"
#include "auto_detect/fs_util.h"
#include "auto_detect/scan_internal.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/small_file.h"
#include "icons/icons.h"
#include "platform/steam.h"
#include "presets/presets.h"

namespace tovrin {
namespace {

constexpr const char* kTarget = "tovrin_lib::auto_detect";
constexpr size_t kMaxSteamText = 4u << 20;  // a library list or an app manifest

const std::vector<std::string>& variables() {
  static const std::vector<std::string> names = {"LOCALAPPDATA", "APPDATA",           "USERPROFILE",
                                                 "PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMDATA",
                                                 "HOMEDRIVE",    "HOMEPATH",          "PUBLIC"};
  return names;
}

// Tokens replaced one variable at a time, in table order; the bytes that came
// from a value are marked literal so they never act as glob syntax.
void expand(std::string& text, std::vector<bool>& literal, const wine::Env& env) {
  for (const auto& name : variables()) {
    const std::string token = "%" + name + "%";
    if (text.find(token) == std::string::npos) continue;
    auto value = wine::path_variable(name, env);
    if (!value) continue;
    std::string out;
    std::vector<bool> lit;
    size_t i = 0;
    for (;;) {
      size_t j = text.find(token, i);
      size_t end = j == std::string::npos ? text.size() : j;
      out.append(text, i, end - i);
      lit.insert(lit.end(), literal.begin() + static_cast<std::ptrdiff_t>(i),
                 literal.begin() + static_cast<std::ptrdiff_t>(end));
      if (j == std::string::npos) break;
      out += *value;
      lit.insert(lit.end(), value->size(), true);
      i = j + token.size();
    }
    text = std::move(out);
    literal = std::move(lit);
  }
}

using Need = DirCache::Need;

std::optional<PathHit> find_exe_native(DirCache& cache, DirCache::Dir& dir, const std::string& exe) {
  auto hit = [&](DirCache::Dir& d) -> std::optional<PathHit> {
    auto found = cache.lookup(d, exe, Need::Any);
    if (!found) return std::nullopt;
    return PathHit{fs_util::join(d.path, found->name), exe};
  };
  if (auto h = hit(dir)) return h;
  for (auto& e : dir.entries) {
    if (!cache.is_folder(dir, e)) continue;
    DirCache::Dir& sub = cache.child(dir, e);
    if (auto h = hit(sub)) return h;
    for (auto& f : sub.entries) {
      if (!cache.is_folder(sub, f)) continue;
      if (auto h = hit(cache.child(sub, f))) return h;
    }
  }
  return std::nullopt;
}

// Every sub-folder of the folder `rel` below `root` (links followed), each
// searched for the names.
std::optional<PathHit> search_root(DirCache& cache, const std::string& root, const char* rel,
                                   const std::vector<std::string>& names) {
  auto path = cache.resolve(fs_util::join(root, rel), root.size(), Need::Folder);
  if (!path) return std::nullopt;
  DirCache::Dir& dir = cache.open(*path);
  for (auto& e : dir.entries) {
    if (!cache.is_folder(dir, e)) continue;
    DirCache::Dir& sub = cache.child(dir, e);
    for (const auto& name : names)
      if (auto hit = find_exe_native(cache, sub, name)) return hit;
  }
  return std::nullopt;
}

// Where a game's engine keeps its program below a folder of the install
// folder, deeper than the two levels searched everywhere: Unreal's
// <project>/Binaries/Win64 (Win32 for older builds).
std::optional<PathHit> find_exe_in_engine_layout(DirCache& cache, DirCache::Dir& game,
                                                 const std::string& exe) {
  for (auto& e : game.entries) {
    if (!cache.is_folder(game, e)) continue;
    DirCache::Dir& project = cache.child(game, e);
    auto binaries = cache.lookup(project, "Binaries", Need::Folder);
    if (!binaries) continue;
    DirCache::Dir& platforms = cache.enter(project, *binaries);
    for (const char* platform : {"Win64", "Win32"}) {
      auto folder = cache.lookup(platforms, platform, Need::Folder);
      if (!folder) continue;
      DirCache::Dir& dir = cache.enter(platforms, *folder);
      if (auto found = cache.lookup(dir, exe, Need::Any))
        return PathHit{fs_util::join(dir.path, found->name), exe};
    }
  }
  return std::nullopt;
}

// The install folders the app manifests of each Steam library name, read on
// first need and once per scan.
class InstallFolders {
 public:
  bool named(DirCache& cache, const std::string& library, std::string_view folder) {
    auto [it, fresh] = folders_.try_emplace(library);
    if (fresh) it->second = read(cache, library);
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const std::string& dir) { return equals_ignoring_ascii_case(dir, folder); });
  }

 private:
  static std::vector<std::string> read(DirCache& cache, const std::string& library) {
    std::vector<std::string> out;
    auto steamapps = cache.resolve(fs_util::join(library, "steamapps"), library.size(), Need::Folder);
    if (!steamapps) return out;
    DirCache::Dir& dir = cache.open(*steamapps);
    for (const auto& e : dir.entries) {
      if (!steam::is_app_manifest_name(e.name)) continue;
      auto text = read_small_file(fs_util::join(dir.path, e.name), kMaxSteamText);
      auto manifest = text ? steam::parse_app_manifest(*text, e.name) : std::nullopt;
      if (manifest) out.push_back(std::move(manifest->installdir));
    }
    return out;
  }

  std::unordered_map<std::string, std::vector<std::string>> folders_;
};

// The preset's folder below steamapps/common of each library in turn: its
// names two levels down, then, where Steam installed it there (a manifest of
// that library names the folder), where its engine keeps the program.
std::optional<PathHit> search_steam_folder(DirCache& cache, InstallFolders& manifests,
                                           const std::vector<std::string>& libraries,
                                           const GamePreset& preset) {
  for (const auto& lib : libraries) {
    auto game_dir = cache.resolve(fs_util::join(lib, "steamapps/common/" + *preset.steam_folder), lib.size(),
                                  Need::Folder);
    if (!game_dir) continue;
    DirCache::Dir& dir = cache.open(*game_dir);
    for (const auto& name : preset.exe_names)
      if (auto hit = find_exe_native(cache, dir, name)) return hit;
    auto folder = fs_util::last_component(*game_dir, "/");
    if (!folder || !manifests.named(cache, lib, *folder)) continue;
    for (const auto& name : preset.exe_names)
      if (auto hit = find_exe_in_engine_layout(cache, dir, name)) return hit;
  }
  return std::nullopt;
}

class UniqueList {
 public:
  void add(const std::string& path) {
    if (seen_.insert(path).second) list_.push_back(path);
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::vector<std::string> list_;
  std::unordered_set<std::string> seen_;
};

// Only absolute texts name a library: native, or a drive with its separator.
bool absolute_library_text(std::string_view folder) {
  if (folder.find('\0') != std::string_view::npos) return false;
  if (!folder.empty() && folder[0] == '/') return true;
  return folder.size() >= 3 && wine::is_windows_drive_path(folder);
}

// One spelling per folder: repeated separators, "." components and trailing
// separators dropped.
std::string lexical(const std::string& path) {
  std::string out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') out = "/";
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view part(path.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(part);
    }
    i = j + 1;
  }
  return out.empty() ? path : out;
}

std::vector<std::string> steam_libraries(DirCache& cache, const std::vector<wine::Drive>& drives,
                                         const wine::Env& env) {
  UniqueList libs;
  for (const auto& root : wine::native_steam_roots(env)) libs.add(root);
  for (const auto& d : drives)
    for (const char* sub : {"Program Files (x86)/Steam", "Program Files/Steam", "Steam"})
      if (auto p = cache.resolve(fs_util::join(d.root, sub), d.root.size(), Need::Any)) libs.add(*p);
  for (const auto& d : drives)
    if (auto p = cache.resolve(fs_util::join(d.root, "SteamLibrary"), d.root.size(), Need::Any)) libs.add(*p);
  const std::vector<std::string> roots = libs.list();  // libraries found below are not read in turn
  for (const auto& root : roots) {
    auto file = cache.resolve(fs_util::join(root, "steamapps/libraryfolders.vdf"), root.size(), Need::Any);
    if (!file) continue;
    auto text = read_small_file(*file, kMaxSteamText);
    if (!text) continue;
    std::unordered_set<std::string> tried;
    for (const auto& folder : steam::library_folders_in(*text)) {
      if (!absolute_library_text(folder)) continue;
      // Spellings that differ only in separators are looked up once. A
      // backslash separates only in a Windows path; in a native one it is
      // part of a name.
      const bool drive = wine::is_windows_drive_path(folder);
      std::string spelled = folder;
      if (drive) {
        std::replace(spelled.begin(), spelled.end(), '\\', '/');
        spelled = spelled.substr(0, 2) + lexical(spelled.substr(2));
      } else {
        spelled = lexical(spelled);
      }
      if (!tried.insert(spelled).second) continue;
      auto native = drive ? resolve_text(spelled, drives, cache, Need::Any, false)
                          : cache.resolve(spelled, 1, Need::Any);
      if (!native) continue;
      libs.add(drive ? lexical(*native) : wine::canonical_or_self(*native));
    }
  }
  return libs.list();
}

// One Windows machine the companion scan searches: the default prefix, or a
// game's Proton prefix with its own C: and user profile.
struct Machine {
  wine::Env env;
  std::vector<wine::Drive> drives;
};

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The environment of a Proton prefix: the nine path variables of our own
// environment describe the default prefix, so inside this one they take the
// prefix's defaults (its steamuser profile).
wine::Env proton_env(const wine::Env& env, const std::string& pfx) {
  return wine::Env([env, pfx](const std::string& name) -> std::optional<std::string> {
    if (name == "WINEPREFIX") return pfx;
    const auto& names = variables();
    if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
    return env.get(name);
  });
}

// Each Proton prefix (`steamapps/compatdata/<appid>/pfx` holding a drive_c)
// of every library, by library and then by app id; a C: already searched
// (`seen`, real paths) is not searched again. Its C: is spelled through
// the library even where compatdata, the app's folder or pfx is a link to
// another disk: what is found there must be known by its path as lying in
// that app's prefix, which only those names tell.
std::vector<Machine> proton_machines(DirCache& cache, const std::vector<std::string>& libraries,
                                     const wine::Env& env, std::unordered_set<std::string> seen) {
  std::vector<Machine> out;
  for (const auto& lib : libraries) {
    auto compatdata = cache.resolve(fs_util::join(lib, "steamapps/compatdata"), lib.size(), Need::Folder);
    if (!compatdata) continue;
    DirCache::Dir& dir = cache.open(*compatdata);
    std::vector<const DirCache::Entry*> apps;
    for (const auto& e : dir.entries)
      if (all_digits(e.name)) apps.push_back(&e);
    std::sort(apps.begin(), apps.end(), [](const DirCache::Entry* a, const DirCache::Entry* b) {
      return a->name.size() != b->name.size() ? a->name.size() < b->name.size() : a->name < b->name;
    });
    for (const DirCache::Entry* app : apps) {
      const std::string base = fs_util::join(*compatdata, app->name);
      auto pfx = cache.resolve(fs_util::join(base, "pfx"), base.size(), Need::Folder);
      if (!pfx) continue;
      auto drive_c = cache.resolve(fs_util::join(*pfx, "drive_c"), pfx->size(), Need::Folder);
      if (!drive_c) continue;
      if (!seen.insert(wine::canonical_or_self(*drive_c)).second) continue;
      out.push_back(Machine{proton_env(env, wine::canonical_or_self(*pfx)), {wine::Drive{'C', *drive_c}}});
    }
  }
  return out;
}

std::string icon_for(const std::string& path, const std::string& emoji, const wine::Env& env) {
  auto icon = get_or_extract_icon(path, env);
  return icon ? *icon : emoji;
}

// The names of the games whose Proton prefixes hold companions, from their
// libraries' manifests, each read once per scan.
class PrefixGames {
 public:
  std::optional<std::string> name_of(const steam::ProtonPrefix& prefix) {
    auto [it, fresh] = names_.try_emplace(prefix.library + '\0' + prefix.appid);
    if (fresh) {
      auto manifest = steam::app_manifest(prefix.library, prefix.appid);
      if (manifest && !manifest->name.empty()) it->second = manifest->name;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::optional<std::string>> names_;
};

std::optional<PathHit> first_pattern_hit(const std::vector<std::string>& patterns, const wine::Env& env,
                                         const std::vector<wine::Drive>& drives, DirCache& cache) {
  for (const auto& p : patterns)
    if (auto hit = resolve_pattern(p, env, drives, cache)) return hit;
  return std::nullopt;
}

// The last component of the hit, in the case the pattern or preset wrote it
// when the two differ only in case.
std::optional<std::string> hit_name(const PathHit& hit) {
  auto last = fs_util::last_component(hit.path, "/");
  if (last && hit.written_name && equals_ignoring_ascii_case(*last, *hit.written_name))
    return hit.written_name;
  return last;
}

}  // namespace

std::optional<std::string> resolve_path_pattern(std::string_view pattern) {
  return resolve_path_pattern(pattern, wine::Env::process());
}

std::optional<std::string> resolve_path_pattern(std::string_view pattern, const wine::Env& env) {
  return resolve_path_pattern(pattern, env, wine::drives(env));
}

std::optional<std::string> resolve_path_pattern(std::string_view pattern, const wine::Env& env,
                                                const std::vector<wine::Drive>& drives) {
  DirCache cache;
  auto hit = resolve_pattern(pattern, env, drives, cache);
  if (!hit) return std::nullopt;
  return hit->path;
}

std::optional<std::string> resolve_text(std::string_view text, const std::vector<wine::Drive>& drives,
                                        DirCache& cache, DirCache::Need need, bool relative) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  auto native = wine::to_native(text, drives);
  if (!native) return std::nullopt;
  size_t root_len = 0;
  if (wine::is_windows_drive_path(text)) {
    const char letter = static_cast<char>(text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0]);
    for (const auto& d : drives)
      if (d.letter == letter) root_len = d.root.size();
  } else if (!native->empty() && (*native)[0] == '/') {
    root_len = 1;
  } else if (!relative) {
    return std::nullopt;
  }
  return cache.resolve(*native, root_len, need);
}

std::optional<PathHit> resolve_pattern(std::string_view pattern, const wine::Env& env,
                                       const std::vector<wine::Drive>& drives, DirCache& cache) {
  std::string text(pattern);
  std::vector<bool> literal(text.size(), false);
  expand(text, literal, env);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  bool wild = false;
  for (size_t i = 0; i < text.size() && !wild; ++i)
    wild = !literal[i] && (text[i] == '*' || text[i] == '?' || text[i] == '[');
  auto written = fs_util::last_component(text, "\\/");
  if (wild) {
    GlobResult g = glob_paths(text, drives, literal, 1, cache);
    if (g.error) {
      log::get(kTarget)->warn("Bad glob pattern {}: {}", text, *g.error);
      return std::nullopt;
    }
    if (g.matches.empty()) return std::nullopt;
    return PathHit{g.matches.front(), written};
  }
  auto path = resolve_text(text, drives, cache, Need::Any, true);
  if (!path) return std::nullopt;
  return PathHit{*path, written};
}

std::vector<wine::Drive> list_drive_roots(const wine::Env& env) {
  auto drives = wine::drives(env);
  std::string shown = "[";
  for (size_t i = 0; i < drives.size(); ++i) {
    if (i) shown += ", ";
    shown += '\'';
    shown += drives[i].letter;
    shown += '\'';
  }
  shown += "]";
  log::get(kTarget)->info("Found drives: {}", shown);
  return drives;
}

std::vector<char> list_drives() { return list_drives(wine::Env::process()); }

std::vector<char> list_drives(const wine::Env& env) {
  std::vector<char> letters;
  for (const auto& d : list_drive_roots(env)) letters.push_back(d.letter);
  return letters;
}

std::optional<std::string> find_exe_in_dir(std::string_view dir, std::string_view exe_name) {
  DirCache cache;
  std::string native(dir);
  if (wine::is_windows_drive_path(dir)) {
    auto mapped = resolve_text(dir, wine::drives(wine::Env::process()), cache, Need::Folder, false);
    if (!mapped) return std::nullopt;
    native = *mapped;
  }
  auto hit = find_exe_native(cache, cache.open(native), std::string(exe_name));
  if (!hit) return std::nullopt;
  return hit->path;
}

std::vector<DetectedGame> scan_installed_games() { return scan_installed_games(wine::Env::process()); }

std::vector<DetectedGame> scan_installed_games(const wine::Env& env) {
  auto log = log::get(kTarget);
  auto file = load_presets();
  std::vector<GamePreset> presets = file ? std::move(file->games) : std::vector<GamePreset>{};
  auto drives = list_drive_roots(env);
  DirCache cache;
  auto libraries = steam_libraries(cache, drives, env);
  log->info("Scanning {} drive(s) and {} Steam library path(s) for {} game preset(s)", drives.size(),
            libraries.size(), presets.size());

  static const char* const kRoots[] = {"Program Files (x86)/Steam/steamapps/common",
                                       "Program Files/Steam/steamapps/common",
                                       "SteamLibrary/steamapps/common",
                                       "Games",
                                       "Program Files (x86)",
                                       "Program Files"};
  InstallFolders manifests;
  std::vector<DetectedGame> found;
  for (const auto& preset : presets) {
    auto hit = first_pattern_hit(preset.paths, env, drives, cache);
    if (!hit && preset.steam_folder) hit = search_steam_folder(cache, manifests, libraries, preset);
    for (size_t d = 0; !hit && d < drives.size(); ++d)
      for (const char* root : kRoots)
        if ((hit = search_root(cache, drives[d].root, root, preset.exe_names))) break;
    if (!hit) continue;
    log->info("Found {} at {}", preset.name, hit->path);
    DetectedGame g;
    g.preset_id = preset.id;
    g.name = preset.name;
    auto last = hit_name(*hit);
    g.exe_name = last ? *last : (preset.exe_names.empty() ? std::string() : preset.exe_names.front());
    g.exe_path = hit->path;
    g.icon = icon_for(hit->path, preset.icon, env);
    g.color = preset.color;
    if (auto app = steam::installed_app_of(hit->path)) g.steam_app_id = app->appid;
    found.push_back(std::move(g));
  }
  log->info("Auto-detect scan complete: found {} game(s)", found.size());
  return found;
}

std::vector<DetectedCompanion> scan_installed_companions() {
  return scan_installed_companions(wine::Env::process());
}

std::vector<DetectedCompanion> scan_installed_companions(const wine::Env& env) {
  auto log = log::get(kTarget);
  auto file = load_presets();
  std::vector<CompanionPreset> presets = file ? std::move(file->companions) : std::vector<CompanionPreset>{};
  auto drives = list_drive_roots(env);
  log->info("Scanning for {} companion preset(s) across {} drive(s)", presets.size(), drives.size());
  DirCache cache;
  std::unordered_set<std::string> searched;
  for (const auto& d : drives)
    if (d.letter == 'C') searched.insert(wine::canonical_or_self(d.root));
  std::vector<Machine> machines{Machine{env, drives}};
  // Players install the companions a game needs into its Proton prefix, where
  // they share the game's wineserver.
  auto prefixes = proton_machines(cache, steam_libraries(cache, drives, env), env, std::move(searched));
  log->info("Searching {} Proton prefix(es) of the Steam libraries after the default prefix",
            prefixes.size());
  for (auto& m : prefixes) machines.push_back(std::move(m));
  PrefixGames prefix_games;
  std::vector<DetectedCompanion> found;
  for (const auto& preset : presets) {
    if (preset.paths.empty()) continue;
    const auto name = fs_util::last_component(preset.paths.front(), "\\/");
    // A copy in each prefix is a companion of its own: it runs there, beside
    // that prefix's game alone.
    std::unordered_set<std::string> answered;
    for (const Machine& machine : machines) {
      std::optional<PathHit> hit = first_pattern_hit(preset.paths, machine.env, machine.drives, cache);
      for (size_t d = 0; name && !hit && d < machine.drives.size(); ++d)
        for (const char* root : {"Program Files", "Program Files (x86)"})
          if ((hit = search_root(cache, machine.drives[d].root, root, {*name}))) break;
      if (!hit || !answered.insert(wine::canonical_or_self(hit->path)).second) continue;
      log->info("Found companion {} at {}", preset.name, hit->path);
      DetectedCompanion c;
      c.preset_id = preset.id;
      c.name = preset.name;
      c.exe_path = hit->path;
      c.icon = icon_for(hit->path, preset.icon, env);
      c.recommended_delay = preset.recommended_delay;
      c.recommended_auto_close = preset.recommended_auto_close;
      if (auto prefix = steam::proton_prefix_of(hit->path)) {
        c.prefix_app_id = prefix->appid;
        c.prefix_game = prefix_games.name_of(*prefix);
      }
      found.push_back(std::move(c));
    }
  }
  log->info("Companion scan complete: found {} companion(s)", found.size());
  return found;
}

}  // namespace tovrin
