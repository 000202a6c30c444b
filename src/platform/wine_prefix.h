#pragma once
// How Windows-form paths of the presets meet a Linux machine: drive letters
// come from one Wine prefix's dosdevices, `X:\...` texts map onto those roots,
// and the Windows environment variables fall back to the prefix's defaults.
// Everything reads its environment through `wine::Env`, so tests can point it
// at a fake prefix in a temporary folder.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::wine {

class Env {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;

  explicit Env(Lookup lookup) : lookup_(std::move(lookup)) {}

  // The process environment, read on every lookup.
  static Env process();
  // A fixed set of variables; everything else is unset.
  static Env of(std::map<std::string, std::string> vars);

  // The value of a variable, or none when unset.
  std::optional<std::string> get(const std::string& name) const { return lookup_(name); }

 private:
  Lookup lookup_;
};

// `$WINEPREFIX` when set and non-empty, else `$HOME/.wine`; none without either.
std::optional<std::string> prefix_dir(const Env& env);

struct Drive {
  char letter;       // upper case, 'A'..'Z'
  std::string root;  // native, canonical ("/" for a Z: mapped onto the root)
};

// The letters of the prefix whose `dosdevices/<x>:` resolves, A to Z.
std::vector<Drive> drives(const Env& env);

// Native form of a Windows-form or native path text: `X:\rest` maps onto X's
// root (none when X is not a drive), `/...` stays native; other texts are
// relative. Backslashes become slashes.
std::optional<std::string> to_native(std::string_view text, const std::vector<Drive>& drives);

// Whether the text starts with a drive letter and a colon, followed by a
// separator or nothing.
bool is_windows_drive_path(std::string_view text);

// The value of one of the nine path variables (LOCALAPPDATA, APPDATA,
// USERPROFILE, PROGRAMFILES, PROGRAMFILES(X86), PROGRAMDATA, HOMEDRIVE,
// HOMEPATH, PUBLIC): from the environment when set and valid UTF-8, else the
// prefix's default in Windows form; none when neither gives one.
std::optional<std::string> path_variable(const std::string& name, const Env& env);

// Native Steam installations that exist (~/.steam/steam, the XDG data one,
// Flatpak, Snap), each canonical, without repeats, in that order.
std::vector<std::string> native_steam_roots(const Env& env);

// Canonical form of an existing native path, or the text itself.
std::string canonical_or_self(const std::string& path);

}  // namespace tovrin::wine
