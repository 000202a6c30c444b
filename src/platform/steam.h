#pragma once
// Steam and Proton as Linux players have them: the app a game's folder belongs
// to, the Proton prefixes of a library, the Proton build that owns a prefix and
// how a program starts inside that prefix, and how a Steam game is started.
// Only Steam's and Proton's own text files are read; nothing here writes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/process_service.h"
#include "platform/wine_prefix.h"

namespace tovrin::steam {

// Steam's KeyValues text (libraryfolders.vdf, appmanifest_*.acf, config.vdf,
// compatibilitytool.vdf): quoted or bare keys, each with a text or a block.
struct Vdf {
  // A key and its node; a pair of the node's own type would be incomplete here.
  struct Child;
  std::string value;
  std::vector<Child> children;  // in file order

  // The first child whose key equals `key` ignoring ASCII case, as Steam reads them.
  const Vdf* find(std::string_view key) const;
  // The first node of that key anywhere below, depth first.
  const Vdf* find_below(std::string_view key) const;
};
struct Vdf::Child {
  std::string key;
  Vdf node;
};
// None when the text does not parse.
std::optional<Vdf> parse_vdf(std::string_view text);
std::optional<Vdf> read_vdf(const std::string& path);

// The folder texts a libraryfolders.vdf text names, escapes undone, in file
// order, in every form Steam has written: each library's "path" (any letter
// case, its value on the same line or the next, inside an entry or not) and
// the oldest files' bare folders under numbered keys. A text that is not
// UTF-8 names none; one that stops making sense keeps what came before.
std::vector<std::string> library_folders_in(std::string_view text);

// The library folders a Steam root's steamapps/libraryfolders.vdf names,
// native absolute texts only, as written, each once.
std::vector<std::string> library_folders(const std::string& steam_root);

// What an appmanifest_<appid>.acf says of an installed app.
struct AppManifest {
  std::string appid;       // digits
  std::string name;        // as Steam shows it; empty when the file names none
  std::string installdir;  // its folder below steamapps/common
};
// Whether a file name is an app manifest's (appmanifest_<appid>.acf).
bool is_app_manifest_name(std::string_view file_name);
// The manifest text of the file `file_name`; its app id from the name when the
// text has none. None when the text does not parse, names no installdir, or
// the app id is not all digits.
std::optional<AppManifest> parse_app_manifest(std::string_view text, std::string_view file_name);
// The manifest of `appid` in a library (`<library>/steamapps/appmanifest_<appid>.acf`).
std::optional<AppManifest> app_manifest(const std::string& library, const std::string& appid);

// The Steam app a program belongs to: its real path lies in
// `<library>/steamapps/common/<installdir>/`, and an appmanifest_<appid>.acf
// of that library names that installdir. A library inside a Wine prefix (a
// Windows Steam run by Wine) is not the native Steam's.
struct InstalledApp {
  std::string library;
  std::string appid;
};
std::optional<InstalledApp> installed_app_of(const std::string& program);

// A Proton prefix: `<library>/steamapps/compatdata/<appid>/pfx`.
struct ProtonPrefix {
  std::string compatdata;  // <library>/steamapps/compatdata/<appid>
  std::string pfx;
  std::string appid;
  std::string library;
};
// The Proton prefix whose drive_c holds the path (its real path decides, else
// the path as given).
std::optional<ProtonPrefix> proton_prefix_of(const std::string& path);
// The app of the prefix the path names, going by its names alone.
std::optional<std::string> proton_app_in(std::string_view path);

// A Proton build: the folder holding `proton`, with its Wine under `files/`
// (older builds: `dist/`).
struct ProtonBuild {
  std::string root;
  std::string dist;  // root + "/files" or root + "/dist"
  std::string wine;  // dist + "/bin/wine"
  std::string found_by;
};
struct BuildSearch {
  std::optional<ProtonBuild> build;
  std::vector<std::string> looked_for;    // what was tried, for the failure text
  std::optional<std::string> steam_root;  // the Steam installation, when known
  // The build looked for by the name a player knows it by ("Proton 9.0",
  // "GE-Proton9-1"); empty when nothing names one.
  std::string wanted;
};
// The build that owns the prefix: the one its config_info points into (the
// build that last ran it), else the tool Steam's CompatToolMapping names for
// the app (else its default, "0"), a custom tool through the
// compatibilitytools.d folders, one of Valve's through the app manifest of
// its app id, else through the folders Steam names it by in steamapps/common.
// A folder named by config_info or by a tool's install_path is used only
// when it is the player's or root's and nobody else may write to it: a stale
// line could otherwise run what another local user put there.
BuildSearch find_proton_build(const ProtonPrefix& prefix, const wine::Env& env);

// Valve's Proton builds are Steam apps: the app id of an internal tool name
// ("proton_9"), none for names not known here.
std::optional<std::string_view> valve_tool_app(std::string_view name);

// Why nobody but the player or root vouches for the build below `root`
// (`root`, its Wine folder or its wine owned by another user, or writable by
// others); none when it may be run.
std::optional<std::string> untrusted_build(const ProtonBuild& build);

// The start of a Windows program's failure text when no build owns its
// prefix: made in one place, so callers can tell this failure from others.
inline constexpr char kNoProtonBuild[] = "no Proton build found for the Proton prefix ";
std::string no_proton_build_text(const ProtonPrefix& prefix, const std::vector<std::string>& looked_for);

// The environment `proton` sets up for a program in the prefix, for the
// build's own wine started directly: the program is then the started process
// itself (no wrapper waits in between) and it talks to the wineserver of the
// game running in that prefix. `base` is our own environment.
std::vector<std::pair<std::string, std::string>> proton_environment(
    const ProtonPrefix& prefix, const ProtonBuild& build, const std::optional<std::string>& steam_root,
    const wine::Env& base);

// What launch_game starts for a Steam game: `steam steam://rungameid/<appid>`
// (the steam on PATH), else the desktop's opener for a `steam:` link when a
// desktop entry handles them. None for a program that is no Steam game; an
// error text when Steam is not to be found.
std::optional<Result<SpawnRequest>> steam_launch(const std::string& program, const wine::Env& env);

}  // namespace tovrin::steam
