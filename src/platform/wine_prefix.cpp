/*
 * Maps a Wine prefix onto native paths, reading every variable through an `Env` and checking the
 * file system with `stat` and `realpath`. `prefix_dir` picks the prefix, and both `drives` and
 * `prefix_user` start from it. `to_native` takes the `Drive` list that `drives` returns and joins
 * a `X:\rest` text onto that letter's root. `path_variable` prefers the environment and otherwise
 * builds Windows-form defaults, using the profile folder that `prefix_user` finds under
 * `drive_c/users`. `native_steam_roots` is separate from the prefix: it keeps the standard Steam
 * folders that exist, in canonical form.
 */
#include "platform/wine_prefix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/utf8.h"

namespace tovrin::wine {
namespace {

// `stat` follows symlinks, so a dangling link counts as missing.
bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A variable that is set but empty counts as unset, so `WINEPREFIX=""` falls back to
// `$HOME/.wine`.
std::optional<std::string> nonempty(const Env& env, const char* name) {
  auto v = env.get(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The Windows user of the prefix: $USER when the prefix has that profile,
// else Proton's steamuser, else the first profile that is not Public.
std::optional<std::string> prefix_user(const Env& env) {
  auto prefix = prefix_dir(env);
  if (!prefix) return std::nullopt;
  std::string users = *prefix + "/drive_c/users";
  // A `$USER` that contains '/' is rejected, so the joined path stays one folder below `users`.
  if (auto user = nonempty(env, "USER");
      user && user->find('/') == std::string::npos && is_dir(users + "/" + *user))
    return user;
  if (is_dir(users + "/steamuser")) return std::string("steamuser");
  std::vector<std::string> names;
  if (DIR* d = ::opendir(users.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Skips the dot entries, the shared Public profile and any name that is not valid UTF-8.
      if (n == "." || n == ".." || n == "Public" || !valid_utf8(n)) continue;
      if (is_dir(users + "/" + n)) names.push_back(n);
    }
    ::closedir(d);
  }
  if (names.empty()) return std::nullopt;
  // Sorting makes the choice independent of `readdir` order: with folders "bob" and "alice", the
  // result is "alice".
  std::sort(names.begin(), names.end());
  return names.front();
}

}  // namespace

Env Env::process() {
  return Env([](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

Env Env::of(std::map<std::string, std::string> vars) {
  return Env([vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::string> prefix_dir(const Env& env) {
  if (auto p = nonempty(env, "WINEPREFIX")) return p;
  if (auto home = nonempty(env, "HOME")) return *home + "/.wine";
  return std::nullopt;
}

std::vector<Drive> drives(const Env& env) {
  std::vector<Drive> out;
  auto prefix = prefix_dir(env);
  if (!prefix) return out;
  // Letters whose `dosdevices` link is missing or dangling are left out, so the list keeps A-to-Z
  // order but can have gaps.
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string link = *prefix + "/dosdevices/" + c + ":";
    char buf[PATH_MAX];
    // `realpath` resolves the whole link chain, so the root is canonical; `z:` pointing at "/"
    // gives the root "/".
    if (!::realpath(link.c_str(), buf)) continue;
    out.push_back(Drive{static_cast<char>(c - 'a' + 'A'), std::string(buf)});
  }
  return out;
}

bool is_windows_drive_path(std::string_view t) {
  // "C:" alone passes, while "C:x" and "1:\" fail.
  if (t.size() < 2 || t[1] != ':') return false;
  char c = t[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return t.size() == 2 || t[2] == '\\' || t[2] == '/';
}

std::optional<std::string> to_native(std::string_view text, const std::vector<Drive>& drives) {
  std::string rest;
  std::string root;
  if (is_windows_drive_path(text)) {
    // The letter is upper-cased before the lookup, so "c:\Games" finds drive 'C'.
    char letter = static_cast<char>(text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0]);
    auto it = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.letter == letter; });
    if (it == drives.end()) return std::nullopt;
    root = it->root;
    // The rest keeps its leading separator; the join below strips it.
    rest = std::string(text.substr(2));
  } else {
    rest = std::string(text);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // A non-drive text only has its backslashes converted, so "/x" stays absolute and "a\b" becomes
  // the relative "a/b".
  if (root.empty()) return rest;
  // Join onto the root with one separator.
  size_t skip = 0;
  while (skip < rest.size() && rest[skip] == '/') ++skip;
  // Example: root "/home/u/.wine/drive_c" with "C:\\Games" gives rest "//Games", which is trimmed
  // to "Games", so the result is "/home/u/.wine/drive_c/Games". "C:" alone gives the root plus
  // '/'.
  rest.erase(0, skip);
  if (root.back() != '/') root += '/';
  return root + rest;
}

std::optional<std::string> path_variable(const std::string& name, const Env& env) {
  // Unlike `nonempty`, a value that is set but empty is returned as it is; a value that is not
  // valid UTF-8 falls through to the defaults.
  if (auto v = env.get(name); v && valid_utf8(*v)) return v;
  if (name == "PROGRAMFILES") return std::string("C:\\Program Files");
  if (name == "PROGRAMFILES(X86)") return std::string("C:\\Program Files (x86)");
  if (name == "PROGRAMDATA") return std::string("C:\\ProgramData");
  if (name == "HOMEDRIVE") return std::string("C:");
  if (name == "PUBLIC") return std::string("C:\\users\\Public");
  // Only the four profile-based names go on; any other name has no default.
  if (name != "USERPROFILE" && name != "LOCALAPPDATA" && name != "APPDATA" && name != "HOMEPATH")
    return std::nullopt;
  // These names need the prefix's user, so they give none when there is no prefix or no profile
  // folder.
  auto user = prefix_user(env);
  if (!user || !valid_utf8(*user)) return std::nullopt;
  std::string profile = "\\users\\" + *user;
  if (name == "HOMEPATH") return profile;
  if (name == "USERPROFILE") return "C:" + profile;
  if (name == "LOCALAPPDATA") return "C:" + profile + "\\AppData\\Local";
  return "C:" + profile + "\\AppData\\Roaming";
}

std::string canonical_or_self(const std::string& path) {
  char buf[PATH_MAX];
  // A path that does not resolve, for example one that is missing, is returned unchanged.
  if (::realpath(path.c_str(), buf)) return std::string(buf);
  return path;
}

std::vector<std::string> native_steam_roots(const Env& env) {
  std::vector<std::string> candidates;
  auto home = nonempty(env, "HOME");
  if (home) candidates.push_back(*home + "/.steam/steam");
  // A relative `XDG_DATA_HOME` is ignored in favour of the default `~/.local/share`.
  if (auto xdg = nonempty(env, "XDG_DATA_HOME"); xdg && (*xdg)[0] == '/')
    candidates.push_back(*xdg + "/Steam");
  else if (home)
    candidates.push_back(*home + "/.local/share/Steam");
  if (home) {
    candidates.push_back(*home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
    candidates.push_back(*home + "/snap/steam/common/.local/share/Steam");
  }
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    if (!exists(c)) continue;
    std::string canon = canonical_or_self(c);
    // Candidates that resolve to the same folder appear once, at the first one's position.
    if (std::find(out.begin(), out.end(), canon) == out.end()) out.push_back(canon);
  }
  return out;
}

}  // namespace tovrin::wine
