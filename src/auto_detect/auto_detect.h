#pragma once
// Finding installed games and companion programs: path patterns of the
// presets, the drives of the Wine prefix, Steam libraries and program folders.
// Nothing here fails: whatever cannot be read counts as not found.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record_fields.h"
#include "platform/wine_prefix.h"

namespace tovrin {

struct DetectedGame {
  std::optional<std::string> preset_id;
  std::string name;
  std::string exe_name;
  std::string exe_path;  // native
  std::string icon;      // icon file path, or the preset's emoji
  std::string color;
  // The Steam app the program belongs to (its library's manifest names the
  // folder it lies in), as launch_game sees it: its Proton prefix is the one
  // of that app id.
  std::optional<std::string> steam_app_id;

  bool operator==(const DetectedGame&) const = default;
};

struct DetectedCompanion {
  std::optional<std::string> preset_id;
  std::string name;
  std::string exe_path;  // native
  std::string icon;
  std::int32_t recommended_delay = 0;
  bool recommended_auto_close = false;
  // The Steam app whose Proton prefix holds the program, as the launcher sees
  // it (the program then runs in that game's prefix and nowhere else), and
  // the app's name from its library's manifest; none outside every Proton
  // prefix, and no name when the library has no manifest of the app.
  std::optional<std::string> prefix_app_id;
  std::optional<std::string> prefix_game;

  bool operator==(const DetectedCompanion&) const = default;
};

// Bodies of the commands scan_installed_games / scan_installed_companions.
// The one-argument forms read the environment (and so the Wine prefix, the
// Steam roots and the icon cache folder) through `env`. A game is found in its
// Steam folder two levels down, and, where its library's manifest names that
// folder, also where games keep their program deeper (<x>/Binaries/Win64).
// A companion is answered once for each prefix it is found in: the default
// prefix, then each Proton prefix of the Steam libraries.
std::vector<DetectedGame> scan_installed_games();
std::vector<DetectedGame> scan_installed_games(const wine::Env& env);
std::vector<DetectedCompanion> scan_installed_companions();
std::vector<DetectedCompanion> scan_installed_companions(const wine::Env& env);

// The first existing native path a pattern denotes (environment tokens
// expanded, Windows-form text mapped onto the prefix's drives), or none.
// Names are looked up ignoring ASCII letter case, as Wine does (the spelling
// written wins among entries differing only in case, else the first in
// listing order), and answered as they are on disk.
std::optional<std::string> resolve_path_pattern(std::string_view pattern);
std::optional<std::string> resolve_path_pattern(std::string_view pattern, const wine::Env& env);
std::optional<std::string> resolve_path_pattern(std::string_view pattern, const wine::Env& env,
                                                const std::vector<wine::Drive>& drives);

// The drive letters whose root exists; logs "Found drives: [...]".
std::vector<char> list_drives();
std::vector<char> list_drives(const wine::Env& env);
// The same with their native roots.
std::vector<wine::Drive> list_drive_roots(const wine::Env& env);

// `dir/exe_name`, else in the subfolders one and two levels below, depth
// first, folders in case-folded name order; names ignore ASCII case as above.
// `dir` is native or Windows-form.
std::optional<std::string> find_exe_in_dir(std::string_view dir, std::string_view exe_name);

// The glob matcher of the path patterns. `pattern` is native or Windows-form
// (its drive mapped through `drives`); answers are native paths that exist, in
// the matcher's order, with the on-disk names (letters match in either case). The error text is "Pattern
// syntax error near position N: reason". `literal` (one flag per byte of `pattern`, or empty) marks
// characters that are plain text even when they look like wildcards.
struct GlobResult {
  std::optional<std::string> error;
  std::vector<std::string> matches;
};
GlobResult glob_paths(std::string_view pattern, const std::vector<wine::Drive>& drives,
                      const std::vector<bool>& literal = {}, size_t max_matches = SIZE_MAX);

// The fields in declaration order, the keys of the scans' answers.
template <>
struct RecordFields<DetectedGame> {
  using D = DetectedGame;
  static constexpr std::string_view name = "DetectedGame";
  static constexpr auto fields = std::make_tuple(
      field("preset_id", &D::preset_id), field("name", &D::name), field("exe_name", &D::exe_name),
      field("exe_path", &D::exe_path), field("icon", &D::icon), field("color", &D::color),
      field("steam_app_id", &D::steam_app_id));
};

template <>
struct RecordFields<DetectedCompanion> {
  using D = DetectedCompanion;
  static constexpr std::string_view name = "DetectedCompanion";
  static constexpr auto fields = std::make_tuple(
      field("preset_id", &D::preset_id), field("name", &D::name), field("exe_path", &D::exe_path),
      field("icon", &D::icon), field("recommended_delay", &D::recommended_delay),
      field("recommended_auto_close", &D::recommended_auto_close), field("prefix_app_id", &D::prefix_app_id),
      field("prefix_game", &D::prefix_game));
};

}  // namespace tovrin
