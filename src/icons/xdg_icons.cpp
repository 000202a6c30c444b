// The desktop's own picture of a program: the Icon= of a desktop entry that
// runs it, else the generic executable icon, looked up as PNG files in the XDG
// icon folders (no icon-theme library: this runs off the GTK thread).
#include <algorithm>
#include <filesystem>

#include "icons/icons.h"
#include "icons/icons_internal.h"

namespace tovrin::icons_internal {
namespace {

constexpr size_t kMaxDesktopFile = 64u << 10;
constexpr size_t kMaxDesktopFiles = 5000;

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
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string d = list.substr(i, j - i);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!d.empty() && d[0] == '/' && std::find(bases.begin(), bases.end(), d) == bases.end()) bases.push_back(d);
    i = j + 1;
  }
  return bases;
}

// The program an Exec= line runs: its first word, quotes removed.
std::string first_word(const std::string& exec) {
  std::string out;
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      out += exec[i];
    }
    return out;
  }
  for (; i < exec.size() && exec[i] != ' '; ++i) out += exec[i];
  return out;
}

std::optional<std::string> desktop_icon_name(const std::string& exe, const std::vector<std::string>& bases) {
  size_t seen = 0;
  for (const auto& base : bases) {
    std::error_code ec;
    std::filesystem::directory_iterator it(base + "/applications", ec), end;
    std::vector<std::string> files;
    for (; !ec && it != end && seen < kMaxDesktopFiles; it.increment(ec), ++seen) {
      const std::string p = it->path().string();
      if (p.size() > 8 && p.compare(p.size() - 8, 8, ".desktop") == 0) files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      auto bytes = read_regular_file(file, kMaxDesktopFile);
      if (!bytes) continue;
      std::string text(bytes->begin(), bytes->end());
      bool in_entry = false, runs = false;
      std::string icon;
      size_t i = 0;
      while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string line = text.substr(i, j - i);
        i = j + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
          in_entry = line == "[Desktop Entry]";
          continue;
        }
        if (!in_entry) continue;
        if (line.rfind("Exec=", 0) == 0 && first_word(line.substr(5)) == exe) runs = true;
        if (line.rfind("TryExec=", 0) == 0 && line.substr(8) == exe) runs = true;
        if (line.rfind("Icon=", 0) == 0) icon = line.substr(5);
      }
      if (runs && !icon.empty()) return icon;
    }
  }
  return std::nullopt;
}

std::optional<Rgba> load_png_file(const std::string& path) {
  auto bytes = read_regular_file(path, kMaxBlob);
  if (!bytes) return std::nullopt;
  return decode_png(bytes->data(), bytes->size(), kMaxPngSide);
}

std::optional<Rgba> lookup_icon(const std::string& name, const std::vector<std::string>& bases) {
  if (name.empty()) return std::nullopt;
  if (name[0] == '/') return load_png_file(name);
  if (name.find('/') != std::string::npos) return std::nullopt;
  static const int kSizes[] = {32, 48, 64, 24, 96, 128, 256, 22, 16, 512};
  for (const auto& base : bases)
    for (const char* theme : {"hicolor", "Adwaita"})
      for (int size : kSizes)
        for (const char* context : {"apps", "mimetypes"}) {
          std::string s = std::to_string(size);
          std::string p = base + "/icons/" + theme + "/" + s + "x" + s + "/" + context + "/" + name + ".png";
          if (auto image = load_png_file(p)) return image;
        }
  for (const auto& base : bases)
    if (auto image = load_png_file(base + "/pixmaps/" + name + ".png")) return image;
  return std::nullopt;
}

}  // namespace

std::optional<Rgba> xdg_icon(const std::string& exe_path, const wine::Env& env) {
  auto bases = data_bases(env);
  if (auto name = desktop_icon_name(exe_path, bases))
    if (auto image = lookup_icon(*name, bases)) return image;
  return lookup_icon("application-x-executable", bases);
}

}  // namespace tovrin::icons_internal
