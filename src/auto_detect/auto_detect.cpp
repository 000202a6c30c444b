#include "auto_detect/auto_detect.h"

#include <algorithm>

#include "auto_detect/fs_util.h"
#include "core/utf8.h"
#include "core/log.h"
#include "icons/icons.h"
#include "presets/presets.h"

namespace tovrin {
namespace {

constexpr const char* kTarget = "tovrin_lib::auto_detect";
constexpr size_t kMaxLibraryFile = 4u << 20;

const std::vector<std::string>& variables() {
  static const std::vector<std::string> names = {"LOCALAPPDATA", "APPDATA",     "USERPROFILE",
                                                 "PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMDATA",
                                                 "HOMEDRIVE",    "HOMEPATH",    "PUBLIC"};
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

std::optional<std::string> find_exe_native(const std::string& dir, const std::string& exe) {
  std::string direct = fs_util::join(dir, exe);
  if (fs_util::exists(direct)) return direct;
  auto entries = fs_util::subfolders(dir);
  if (!entries) return std::nullopt;
  for (const auto& e : *entries) {
    std::string ep = fs_util::join(dir, e);
    std::string p1 = fs_util::join(ep, exe);
    if (fs_util::exists(p1)) return p1;
    auto subs = fs_util::subfolders(ep);
    if (!subs) continue;
    for (const auto& f : *subs) {
      std::string p2 = fs_util::join(fs_util::join(ep, f), exe);
      if (fs_util::exists(p2)) return p2;
    }
  }
  return std::nullopt;
}

// Every sub-folder of `root` (links followed), each searched for the names.
std::optional<std::string> search_root(const std::string& root, const std::vector<std::string>& names) {
  auto entries = fs_util::subfolders(root);
  if (!entries) return std::nullopt;
  for (const auto& e : *entries) {
    std::string ep = fs_util::join(root, e);
    for (const auto& name : names)
      if (auto hit = find_exe_native(ep, name)) return hit;
  }
  return std::nullopt;
}

void add_unique(std::vector<std::string>& list, const std::string& path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

// Library folders named in one libraryfolders.vdf text.
std::vector<std::string> library_lines(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = fs_util::trim_white_space(line);
    if (line.substr(0, 6) != "\"path\"") continue;
    std::vector<std::string_view> pieces;
    size_t a = 0;
    for (;;) {
      size_t b = line.find('"', a);
      if (b == std::string_view::npos) {
        pieces.push_back(line.substr(a));
        break;
      }
      pieces.push_back(line.substr(a, b - a));
      a = b + 1;
    }
    if (pieces.size() < 4) continue;
    std::string folder;
    std::string_view v = pieces[3];
    for (size_t k = 0; k < v.size(); ++k) {
      folder += v[k];
      if (v[k] == '\\' && k + 1 < v.size() && v[k + 1] == '\\') ++k;
    }
    out.push_back(std::move(folder));
  }
  return out;
}

std::vector<std::string> steam_libraries(const std::vector<wine::Drive>& drives, const wine::Env& env) {
  std::vector<std::string> list;
  for (const auto& root : wine::native_steam_roots(env)) add_unique(list, root);
  for (const auto& d : drives)
    for (const char* sub : {"Program Files (x86)/Steam", "Program Files/Steam", "Steam"}) {
      std::string p = fs_util::join(d.root, sub);
      if (fs_util::exists(p)) add_unique(list, p);
    }
  for (const auto& d : drives) {
    std::string p = fs_util::join(d.root, "SteamLibrary");
    if (fs_util::exists(p)) add_unique(list, p);
  }
  const size_t roots = list.size();  // libraries found below are not read in turn
  for (size_t r = 0; r < roots; ++r) {
    auto text = fs_util::read_small_file(fs_util::join(list[r], "steamapps/libraryfolders.vdf"), kMaxLibraryFile);
    if (!text || !valid_utf8(*text)) continue;
    for (const auto& folder : library_lines(*text)) {
      auto native = wine::to_native(folder, drives);
      if (!native || !fs_util::exists(*native)) continue;
      if (!native->empty() && (*native)[0] == '/' && !wine::is_windows_drive_path(folder))
        *native = wine::canonical_or_self(*native);
      add_unique(list, *native);
    }
  }
  return list;
}

std::string icon_for(const std::string& path, const std::string& emoji, const wine::Env& env) {
  auto icon = get_or_extract_icon(path, env);
  return icon ? *icon : emoji;
}

std::optional<std::string> first_pattern_hit(const std::vector<std::string>& patterns, const wine::Env& env,
                                             const std::vector<wine::Drive>& drives) {
  for (const auto& p : patterns)
    if (auto hit = resolve_path_pattern(p, env, drives)) return hit;
  return std::nullopt;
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
  std::string text(pattern);
  std::vector<bool> literal(text.size(), false);
  expand(text, literal, env);
  bool wild = false;
  for (size_t i = 0; i < text.size() && !wild; ++i)
    wild = !literal[i] && (text[i] == '*' || text[i] == '?' || text[i] == '[');
  if (wild) {
    GlobResult g = glob_paths(text, drives, literal, 1);
    if (g.error) {
      log::get(kTarget)->warn("Bad glob pattern {}: {}", text, *g.error);
      return std::nullopt;
    }
    if (g.matches.empty()) return std::nullopt;
    return g.matches.front();
  }
  auto native = wine::to_native(text, drives);
  if (!native || !fs_util::exists(*native)) return std::nullopt;
  return native;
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
  std::string native(dir);
  if (wine::is_windows_drive_path(dir)) {
    auto mapped = wine::to_native(dir, wine::drives(wine::Env::process()));
    if (!mapped) return std::nullopt;
    native = *mapped;
  }
  return find_exe_native(native, std::string(exe_name));
}

std::vector<DetectedGame> scan_installed_games() { return scan_installed_games(wine::Env::process()); }

std::vector<DetectedGame> scan_installed_games(const wine::Env& env) {
  auto log = log::get(kTarget);
  auto file = load_presets();
  std::vector<GamePreset> presets = file ? std::move(file->games) : std::vector<GamePreset>{};
  auto drives = list_drive_roots(env);
  auto libraries = steam_libraries(drives, env);
  log->info("Scanning {} drive(s) and {} Steam library path(s) for {} game preset(s)", drives.size(),
            libraries.size(), presets.size());

  static const char* const kRoots[] = {"Program Files (x86)/Steam/steamapps/common",
                                       "Program Files/Steam/steamapps/common",
                                       "SteamLibrary/steamapps/common",
                                       "Games",
                                       "Program Files (x86)",
                                       "Program Files"};
  std::vector<DetectedGame> found;
  for (const auto& preset : presets) {
    auto hit = first_pattern_hit(preset.paths, env, drives);
    if (!hit && preset.steam_folder) {
      for (const auto& lib : libraries) {
        std::string game_dir = fs_util::join(fs_util::join(lib, "steamapps/common"), *preset.steam_folder);
        if (!fs_util::exists(game_dir)) continue;
        for (const auto& name : preset.exe_names)
          if ((hit = find_exe_native(game_dir, name))) break;
        if (hit) break;
      }
    }
    for (size_t d = 0; !hit && d < drives.size(); ++d)
      for (const char* root : kRoots)
        if ((hit = search_root(fs_util::join(drives[d].root, root), preset.exe_names))) break;
    if (!hit) continue;
    log->info("Found {} at {}", preset.name, *hit);
    DetectedGame g;
    g.preset_id = preset.id;
    g.name = preset.name;
    auto last = fs_util::last_component(*hit, "/");
    g.exe_name = last ? *last : (preset.exe_names.empty() ? std::string() : preset.exe_names.front());
    g.exe_path = *hit;
    g.icon = icon_for(*hit, preset.icon, env);
    g.color = preset.color;
    found.push_back(std::move(g));
  }
  log->info("Auto-detect scan complete: found {} game(s)", found.size());
  return found;
}

std::vector<DetectedCompanion> scan_installed_companions() { return scan_installed_companions(wine::Env::process()); }

std::vector<DetectedCompanion> scan_installed_companions(const wine::Env& env) {
  auto log = log::get(kTarget);
  auto file = load_presets();
  std::vector<CompanionPreset> presets = file ? std::move(file->companions) : std::vector<CompanionPreset>{};
  auto drives = list_drive_roots(env);
  log->info("Scanning for {} companion preset(s) across {} drive(s)", presets.size(), drives.size());
  std::vector<DetectedCompanion> found;
  for (const auto& preset : presets) {
    if (preset.paths.empty()) continue;
    auto hit = first_pattern_hit(preset.paths, env, drives);
    if (!hit) {
      auto name = fs_util::last_component(preset.paths.front(), "\\/");
      for (size_t d = 0; name && !hit && d < drives.size(); ++d)
        for (const char* root : {"Program Files", "Program Files (x86)"})
          if ((hit = search_root(fs_util::join(drives[d].root, root), {*name}))) break;
    }
    if (!hit) continue;
    log->info("Found companion {} at {}", preset.name, *hit);
    DetectedCompanion c;
    c.preset_id = preset.id;
    c.name = preset.name;
    c.exe_path = *hit;
    c.icon = icon_for(*hit, preset.icon, env);
    c.recommended_delay = preset.recommended_delay;
    c.recommended_auto_close = preset.recommended_auto_close;
    found.push_back(std::move(c));
  }
  log->info("Companion scan complete: found {} companion(s)", found.size());
  return found;
}

ordered_json to_json_value(const DetectedGame& g) {
  ordered_json o = ordered_json::object();
  o["preset_id"] = g.preset_id ? ordered_json(*g.preset_id) : ordered_json(nullptr);
  o["name"] = g.name;
  o["exe_name"] = g.exe_name;
  o["exe_path"] = g.exe_path;
  o["icon"] = g.icon;
  o["color"] = g.color;
  return o;
}

ordered_json to_json_value(const DetectedCompanion& c) {
  ordered_json o = ordered_json::object();
  o["preset_id"] = c.preset_id ? ordered_json(*c.preset_id) : ordered_json(nullptr);
  o["name"] = c.name;
  o["exe_path"] = c.exe_path;
  o["icon"] = c.icon;
  o["recommended_delay"] = c.recommended_delay;
  o["recommended_auto_close"] = c.recommended_auto_close;
  return o;
}

ordered_json to_json_value(const std::vector<DetectedGame>& games) {
  ordered_json a = ordered_json::array();
  for (const auto& g : games) a.push_back(to_json_value(g));
  return a;
}

ordered_json to_json_value(const std::vector<DetectedCompanion>& companions) {
  ordered_json a = ordered_json::array();
  for (const auto& c : companions) a.push_back(to_json_value(c));
  return a;
}

std::string serialize_detected_game(const DetectedGame& game) { return write_json(to_json_value(game)); }
std::string serialize_detected_companion(const DetectedCompanion& c) { return write_json(to_json_value(c)); }

}  // namespace tovrin
