/*
 * Manages the XDG autostart entry that starts the program at login. entry_path picks the folder
 * from XDG_CONFIG_HOME or HOME, and every function recomputes it from the environment on each
 * call. enable writes the entry with an escaped Exec line into a temporary file and renames it
 * into place, disable deletes it, and is_enabled reads it back.
 */
#include "shell/plugins/autostart.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tovrin::shell::autostart {

namespace fs = std::filesystem;

Result<fs::path> entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // Only an absolute XDG_CONFIG_HOME counts: /x gives /x/autostart/tovrin.desktop, while an unset
  // or relative one with HOME=/home/a gives /home/a/.config/autostart/tovrin.desktop.
  if (config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    base = fs::path(home) / ".config";
  } else {
    return make_error("Could not determine the autostart folder");
  }
  return base / "autostart" / "tovrin.desktop";
}

// Two passes, traced for a$b: quoting gives "a\$b", then the value pass doubles the backslash to
// "a\\$b"; 50% becomes "50%%" and a newline becomes the two characters \n.
std::string exec_value(const std::string& program) {
  // Inside the quotes ", `, $ and \ are escaped; then the string-value rules
  // of the entry double every backslash, and % is doubled for field codes.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

Result<void> enable(const std::string& program) {
  const fs::path path = TOVRIN_TRY(entry_path());
  std::error_code ec;
  // An existing folder is not an error; ec is set only when creation fails.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return make_error("cannot create " + path.parent_path().string() + ": " + ec.message());
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // Writing goes to the .tmp file, so the entry at the real path is only ever replaced whole by
    // the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=Tovrin\n"
        << "Comment=Auto-detect running games and launch companion apps\n"
        << "Exec=" << exec_value(program) << "\n"
        << "Terminal=false\n"
        << "StartupNotify=false\n";
    out.flush();
    // The flush comes before the state check so that write failures still sitting in the buffer
    // are caught before the rename.
    if (!out) return make_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    // The temporary file is cleaned up, and the message carries no reason because remove reuses
    // ec.
    fs::remove(tmp, ec);
    return make_error("cannot write " + path.string());
  }
  return {};
}

Result<void> disable() {
  const fs::path path = TOVRIN_TRY(entry_path());
  std::error_code ec;
  // A missing file makes remove return false without setting ec, so disabling twice succeeds.
  fs::remove(path, ec);
  if (ec) return make_error("cannot remove " + path.string() + ": " + ec.message());
  return {};
}

Result<bool> is_enabled() {
  std::ifstream in(TOVRIN_TRY(entry_path()));
  // A missing or unreadable entry reads as disabled, and only a line exactly equal to Hidden=true
  // counts, so Hidden = true is ignored.
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true") return false;
  }
  return true;
}

}  // namespace tovrin::shell::autostart
