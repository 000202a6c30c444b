// The desktop's own picture of a program: the Icon= of a desktop entry that
// runs it, else the generic executable icon, looked up as PNG files in the XDG
// icon folders (no icon-theme library: this runs off the GTK thread).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/small_file.h"
#include "icons/icons.h"
#include "icons/icons_internal.h"
#include "platform/launch_plan.h"

namespace tovrin::icons_internal {
namespace {

constexpr size_t kMaxDesktopFile = 64u << 10;
constexpr size_t kMaxDesktopFiles = 5000;

// Search roots in order: XDG_DATA_HOME if absolute, else HOME/.local/share, then each absolute
// entry of XDG_DATA_DIRS, which defaults to /usr/local/share:/usr/share.
std::vector<std::string> data_bases(const wine::Env& env) {
  std::vector<std::string> bases;
  auto home = env.get("XDG_DATA_HOME");
  if (home && !home->empty() && (*home)[0] == '/') {
    bases.push_back(*home);
  } else if (auto h = env.get("HOME"); h && !h->empty() && (*h)[0] == '/') {
    bases.push_back(*h + "/.local/share");
  }
  auto dirs = env.get("XDG_DATA_DIRS");
  std::string list = dirs && !dirs->empty() ? *dirs : "/usr/local/share:/usr/share";
  size_t i = 0;
  // The <= also takes the element after the last colon. "/usr/share/:rel:/opt" gives /usr/share
  // and /opt, with trailing slashes trimmed and relative or repeated entries dropped.
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string d = list.substr(i, j - i);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!d.empty() && d[0] == '/' && std::find(bases.begin(), bases.end(), d) == bases.end())
      bases.push_back(d);
    i = j + 1;
  }
  return bases;
}

// A value of type string: \s \n \t \r \\ stand for their characters.
std::string unescape_value(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A lone trailing backslash is kept, and an unknown escape such as \x keeps both characters.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += v[i];
        break;
    }
  }
  return out;
}

// The program an Exec value runs: its first argument after the quoting rules
// (inside double quotes a backslash escapes " ` $ and \), field codes such
// as %U dropped and %% taken as %.
std::string exec_program(std::string_view exec) {
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  std::string arg;
  bool quoted = false;
  for (; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        arg += exec[++i];
      } else {
        arg += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ' ' || c == '\t') {
      break;
    } else {
      arg += c;
    }
  }
  std::string program;
  for (size_t k = 0; k < arg.size(); ++k) {
    // A % removes itself and the next character unless that is another %. So "a%fb" gives ab,
    // "50%%" gives 50%, and a final lone % stays.
    if (arg[k] != '%' || k + 1 == arg.size()) {
      program += arg[k];
    } else if (arg[++k] == '%') {
      program += '%';
    }
  }
  return program;
}

// The file a program named in an entry runs, canonical: an absolute path as
// it stands, a bare name looked up on PATH (absolute entries only), as
// launching it would.
std::optional<std::string> program_file(const std::string& program, const wine::Env& env) {
  if (program.empty()) return std::nullopt;
  if (program[0] == '/') return wine::canonical_or_self(program);
  // A relative path that contains a slash is not resolved, so it matches no program.
  if (program.find('/') != std::string::npos) return std::nullopt;
  auto path = env.get("PATH");
  auto found = find_on_path(program, path ? std::optional<std::string_view>(*path) : std::nullopt);
  if (!found) return std::nullopt;
  return wine::canonical_or_self(*found);
}

// A line's key and value ("Key = value": spaces around '=' ignored).
bool key_value(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = line.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  value = line.substr(eq + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return true;
}

std::optional<std::string> desktop_icon_name(const std::string& exe, const std::vector<std::string>& bases,
                                             const wine::Env& env) {
  const std::string target = wine::canonical_or_self(exe);
  auto runs_target = [&](const std::string& program) {
    auto file = program_file(program, env);
    return file && *file == target;
  };
  // seen counts every directory entry across all bases, not only .desktop files, and stops listing
  // at 5000.
  size_t seen = 0;
  for (const auto& base : bases) {
    std::error_code ec;
    std::filesystem::directory_iterator it(base + "/applications", ec), end;
    std::vector<std::string> files;
    for (; !ec && it != end && seen < kMaxDesktopFiles; it.increment(ec), ++seen) {
      const std::string p = it->path().string();
      if (p.size() > 8 && p.compare(p.size() - 8, 8, ".desktop") == 0) files.push_back(p);
    }
    // Sorting per base makes the same entry win on every run. User bases come first, so their
    // entries take precedence.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      auto read = read_small_file(file, kMaxDesktopFile);
      if (!read) continue;
      const std::string& text = *read;
      // Text holding NUL names no file: the whole entry is refused.
      if (text.find('\0') != std::string::npos) continue;
      bool in_entry = false, runs = false;
      std::string icon;
      size_t i = 0;
      while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string_view line(text.data() + i, j - i);
        i = j + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line[0] == '[') {
          // Any other group header, such as a desktop action, ends the [Desktop Entry] section
          // until that header appears again.
          in_entry = line == "[Desktop Entry]";
          continue;
        }
        std::string_view key, value;
        if (!in_entry || !key_value(line, key, value)) continue;
        // An Exec or TryExec that resolves to the same file as the program marks the entry. The
        // last Icon key in the section is the one kept.
        if (key == "Exec" && !runs && runs_target(exec_program(unescape_value(value)))) runs = true;
        if (key == "TryExec" && !runs && runs_target(unescape_value(value))) runs = true;
        if (key == "Icon") icon = unescape_value(value);
      }
      // The first entry that both runs the program and names an icon wins, and later files are not
      // read.
      if (runs && !icon.empty()) return icon;
    }
  }
  return std::nullopt;
}

std::optional<Rgba> load_png_file(const std::string& path) {
  auto bytes = read_small_file(path, kMaxBlob);
  if (!bytes) return std::nullopt;
  return decode_png(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), kMaxPngSide);
}

std::optional<Rgba> lookup_icon(const std::string& name, const std::vector<std::string>& bases) {
  if (name.empty()) return std::nullopt;
  // An absolute Icon value is loaded directly as a PNG, while a name with a slash anywhere else is
  // refused.
  if (name[0] == '/') return load_png_file(name);
  if (name.find('/') != std::string::npos) return std::nullopt;
  // Sizes 32 and 48 are tried before larger ones. Within each base, hicolor is tried before
  // Adwaita.
  static const int kSizes[] = {32, 48, 64, 24, 96, 128, 256, 22, 16, 512};
  for (const auto& base : bases)
    for (const char* theme : {"hicolor", "Adwaita"})
      for (int size : kSizes)
        for (const char* context : {"apps", "mimetypes"}) {
          std::string s = std::to_string(size);
          std::string p = base + "/icons/" + theme + "/" + s + "x" + s + "/" + context + "/" + name + ".png";
          if (auto image = load_png_file(p)) return image;
        }
  // The pixmaps folders are tried only after every theme path in every base has failed.
  for (const auto& base : bases)
    if (auto image = load_png_file(base + "/pixmaps/" + name + ".png")) return image;
  return std::nullopt;
}

}  // namespace

std::optional<Rgba> xdg_icon(const std::string& exe_path, const wine::Env& env) {
  auto bases = data_bases(env);
  if (auto name = desktop_icon_name(exe_path, bases, env))
    if (auto image = lookup_icon(*name, bases)) return image;
  // Used both when no entry matches and when the entry's icon cannot be loaded as a PNG.
  return lookup_icon("application-x-executable", bases);
}

}  // namespace tovrin::icons_internal
