/*
 * Reads Steam's files on disk. A tolerant KeyValues reader feeds library folders, app manifests
 * and tool configs. The program's path tells whether it lies in a Steam install folder or a Proton
 * prefix. find_proton_build looks first at the build the prefix's config_info names, then at the
 * tool config.vdf maps the app to, in compatibility tool folders and Valve's own tool apps, and
 * every build a file names must pass untrusted_build. proton_environment gives the variables that
 * run that build's Wine on the prefix, and steam_launch turns an installed app's program into a
 * steam: link opened through steam, xdg-open or gio.
 */
#include "platform/steam.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "core/ascii.h"
#include "core/log.h"
#include "core/small_file.h"
#include "core/utf8.h"
#include "platform/launch_plan.h"

namespace tovrin::steam {
namespace {

// Largest VDF or manifest read, 4 MiB, passed as the cap to read_small_file.
constexpr size_t kMaxVdf = 4u << 20;
// config_info is read with a 64 KiB cap.
constexpr size_t kMaxConfigInfo = 64u << 10;
// Nesting deeper than this makes block fail, which bounds its recursion on hostile or damaged
// text.
constexpr int kMaxVdfDepth = 64;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file (after links) that access reports executable for this process.
bool is_executable_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool all_digits(std::string_view text) {
  // Empty text is not a number, so an empty appid or key never passes as digits.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  // realpath resolves links and "..", and fails when any part of the path is missing.
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Names of a folder's entries, byte-sorted so every search runs in one order.
std::vector<std::string> list_names(const std::string& dir) {
  // An unreadable or missing folder gives an empty list.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string_view> components(std::string_view path) {
  // Empty pieces are dropped: "/a//b/" gives {"a", "b"}.
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// The first `count` components, each after a '/': parts {"home","u","x"} with count 2 give
// "/home/u"; a count of 0 gives "/".
std::string joined(const std::vector<std::string_view>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += '/';
    out.append(parts[i]);
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> nonempty(const wine::Env& env, const char* name) {
  auto value = env.get(name);
  // Unset and set-but-empty variables are treated alike.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

void add_once(std::vector<std::string>& list, const std::string& item) {
  // Linear search; the first occurrence keeps its place, so the order of first sight is kept.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The pieces of a text between `separator`s, each without a trailing CR.
std::vector<std::string> split(std::string_view text, char separator) {
  // Empty pieces are kept and a text with n separators gives n+1 pieces: "a::b" gives {"a", "",
  // "b"}, and "" gives one empty piece.
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    std::string piece(text.substr(at, end - at));
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    pieces.push_back(std::move(piece));
    at = end + 1;
  }
  return pieces;
}

// The absolute folder texts of a colon-separated list ($XDG_DATA_DIRS and the like).
std::vector<std::string> absolute_dirs(std::string_view list) {
  std::vector<std::string> dirs;
  for (auto& dir : split(list, ':')) {
    // Relative and empty entries are dropped, so "/usr/share::share" keeps "/usr/share" alone.
    if (!dir.empty() && dir.front() == '/') dirs.push_back(std::move(dir));
  }
  return dirs;
}

// The lines of config_info that name absolute paths, trailing separators and
// blanks dropped.
std::vector<std::string> absolute_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (auto& line : split(text, '\n')) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '/')) line.pop_back();
    // A line holding NUL is left out, as it could not be passed whole to a C path call.
    if (!line.empty() && line.front() == '/' && line.find('\0') == std::string::npos)
      lines.push_back(std::move(line));
  }
  return lines;
}

// --- KeyValues text -------------------------------------------------------

class VdfReader {
 public:
  // Only views the text, which must outlive the reader.
  explicit VdfReader(std::string_view text) : text_(text) {}

  // None unless the whole text parses; leading_pairs keeps what came before the damage instead.
  std::optional<Vdf> document() {
    Vdf root;
    if (!block(root, 0)) return std::nullopt;
    return root;
  }

  // The pairs read up to where the text stops making sense (all of them when
  // it never does).
  Vdf leading_pairs() {
    Vdf root;
    block(root, 0);
    return root;
  }

 private:
  enum class Token { End, Open, Close, Text };

  void skip_space() {
    // A "//" starts a comment that runs to the end of the line.
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  // Returns the next token; `out` is rewritten only for a Text token. An unquoted word ends at a
  // blank, a brace or a quote.
  Token next(std::string& out) {
    skip_space();
    if (at_ >= text_.size()) return Token::End;
    char c = text_[at_];
    if (c == '{') return ++at_, Token::Open;
    if (c == '}') return ++at_, Token::Close;
    out.clear();
    if (c == '"') {
      ++at_;
      while (at_ < text_.size() && text_[at_] != '"') {
        char ch = text_[at_++];
        if (ch == '\\' && at_ < text_.size()) {
          char esc = text_[at_];
          // Steam escapes its quotes and backslashes; any other backslash is
          // the text's own (a Windows path written by hand).
          if (esc == '"' || esc == '\\' || esc == 'n' || esc == 't') {
            ++at_;
            ch = esc == 'n' ? '\n' : esc == 't' ? '\t' : esc;
          }
        }
        out += ch;
      }
      // An unterminated quote moves past the end, so the next call sees End.
      ++at_;  // the closing quote, or past the end
      return Token::Text;
    }
    while (at_ < text_.size()) {
      char ch = text_[at_];
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '{' || ch == '}' || ch == '"') break;
      out += ch;
      ++at_;
    }
    return Token::Text;
  }

  // Key-value pairs up to the closing brace (or the end, at the top).
  bool block(Vdf& into, int depth) {
    // Each nested block adds one, so a 65th level fails the read.
    if (depth > kMaxVdfDepth) return false;
    std::string key;
    for (;;) {
      Token t = next(key);
      // End inside a nested block means a missing '}' and fails; at the top it is the normal
      // finish.
      if (t == Token::End) return depth == 0;
      // A '}' with nothing open fails.
      if (t == Token::Close) return depth > 0;
      // A '{' where a key belongs fails.
      if (t == Token::Open) return false;
      // A platform condition such as [$WIN32] stands after a value; it never
      // starts a pair.
      if (!key.empty() && key.front() == '[') continue;
      std::string value;
      Token v = next(value);
      Vdf node;
      if (v == Token::Open) {
        // The child is kept even when its block fails, so leading_pairs still holds the pairs read
        // inside it before the damage.
        const bool whole = block(node, depth + 1);
        into.children.push_back(Vdf::Child{std::move(key), std::move(node)});
        if (!whole) return false;
        continue;
      }
      if (v == Token::Text) {
        node.value = std::move(value);
      } else {
        // A key followed by End or '}' has no value: the read fails and the key is dropped.
        return false;
      }
      into.children.push_back(Vdf::Child{std::move(key), std::move(node)});
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

// --- Proton builds --------------------------------------------------------

// The build whose Wine lies below `root`/files (or the older `root`/dist).
std::optional<ProtonBuild> build_at(const std::string& root, const std::string& found_by) {
  // files/ is tried before dist/; the build is its root, the folder holding bin/wine, that wine
  // and what found it.
  for (const char* dist : {"/files", "/dist"}) {
    std::string wine = root + dist + "/bin/wine";
    if (is_executable_file(wine)) return ProtonBuild{root, root + dist, wine, found_by};
  }
  return std::nullopt;
}

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::platform"); }

// A build found by what a file names is used only when nobody but the player
// or root may have put it there; the look-up goes on otherwise.
std::optional<ProtonBuild> vouched_for(std::optional<ProtonBuild> build, BuildSearch& search) {
  // No build passes through unchanged.
  if (!build) return build;
  if (auto why = untrusted_build(*build)) {
    // Logged and recorded in looked_for, so the final no-build text tells why the build was passed
    // over.
    logger()->warn("Skipping the Proton build {} named by {}: {}", build->root, build->found_by, *why);
    search.looked_for.push_back("the build " + build->root + " named by " + build->found_by +
                                " (skipped: " + *why + ")");
    return std::nullopt;
  }
  return build;
}

// The root of the build a config_info line points into: the folder above the
// files/ or dist/ of that line, from the right.
std::vector<std::string> roots_in_config_info(const std::string& text) {
  // Each line's root is a prefix before a "/files/" or "/dist/", every occurrence tried from the
  // right. "/s/common/Proton 9.0/files/share/fonts" gives "/s/common/Proton 9.0".
  std::vector<std::string> roots;
  for (std::string line : absolute_lines(text)) {
    // The added slash lets a line ending in ".../files" match "/files/" too.
    line += '/';
    for (const char* marker : {"/files/", "/dist/"}) {
      // pos > 0 leaves out a marker at the very start, which would give an empty root.
      for (size_t pos = line.rfind(marker); pos != std::string::npos && pos > 0;
           pos = line.rfind(marker, pos - 1)) {
        add_once(roots, line.substr(0, pos));
      }
    }
  }
  return roots;
}

// config_info holds, among other lines, folders of the build that last set
// the prefix up (its fonts, libraries, default prefix), all below its files/
// or dist/ folder; each such spelling is tried from the right.
std::optional<ProtonBuild> build_in_config_info(const std::string& text, BuildSearch& search) {
  // The first root with a wine below it that passes the ownership check wins.
  for (const auto& root : roots_in_config_info(text)) {
    if (auto build = vouched_for(build_at(root, "config_info"), search)) return build;
  }
  return std::nullopt;
}

// The last component of a folder path: the name a build shows in Steam.
std::string folder_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  // A path without '/' is its own name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The Steam installation config_info was written under: the line naming a
// folder that holds Steam's config or its steamapps.
std::optional<std::string> steam_root_in_config_info(const std::string& text) {
  // The first absolute line whose folder holds config/config.vdf (of any file type) or a steamapps
  // folder.
  for (const auto& line : absolute_lines(text)) {
    struct stat st{};
    if (::stat((line + "/config/config.vdf").c_str(), &st) == 0 || is_dir(line + "/steamapps")) return line;
  }
  return std::nullopt;
}

// The folders Valve's internal tool names are installed under in
// steamapps/common: proton_experimental, proton_hotfix, proton_<digits>
// (proton_8 is "Proton 8.0", proton_63 "Proton 6.3", proton_513 "Proton 5.13").
std::vector<std::string> valve_folder_names(const std::string& name) {
  // "proton_63" gives "Proton 63.0", then "Proton 6.3"; "proton_513" gives "Proton 513.0", "Proton
  // 5.13", "Proton 51.3". Any other name gives none.
  std::vector<std::string> out;
  if (name == "proton_experimental") out.push_back("Proton - Experimental");
  if (name == "proton_hotfix") out.push_back("Proton Hotfix");
  const std::string lead = "proton_";
  if (name.rfind(lead, 0) == 0 && all_digits(std::string_view(name).substr(lead.size()))) {
    std::string digits = name.substr(lead.size());
    out.push_back("Proton " + digits + ".0");
    for (size_t k = 1; k < digits.size(); ++k)
      out.push_back("Proton " + digits.substr(0, k) + "." + digits.substr(k));
  }
  return out;
}

// Where Steam looks for tools that are not its own.
std::vector<std::string> compat_tool_dirs(const std::vector<std::string>& roots, const wine::Env& env) {
  // In order: each Steam root's compatibilitytools.d, the absolute entries of
  // STEAM_EXTRA_COMPAT_TOOLS_PATHS, then the two system folders, duplicates dropped.
  std::vector<std::string> dirs;
  for (const auto& root : roots) add_once(dirs, root + "/compatibilitytools.d");
  if (auto extra = nonempty(env, "STEAM_EXTRA_COMPAT_TOOLS_PATHS")) {
    for (const auto& dir : absolute_dirs(*extra)) add_once(dirs, dir);
  }
  add_once(dirs, "/usr/local/share/steam/compatibilitytools.d");
  add_once(dirs, "/usr/share/steam/compatibilitytools.d");
  return dirs;
}

std::optional<ProtonBuild> custom_tool(const std::string& name, const std::vector<std::string>& dirs,
                                       BuildSearch& search) {
  // Every subfolder of every tool folder, in byte order, is read for a compatibilitytool.vdf whose
  // compat_tools block, at any depth, lists `name` in any ASCII letter case.
  for (const auto& dir : dirs) {
    for (const auto& sub : list_names(dir)) {
      std::string folder = dir + "/" + sub;
      auto vdf = read_vdf(folder + "/compatibilitytool.vdf");
      if (!vdf) continue;
      const Vdf* tools = vdf->find_below("compat_tools");
      const Vdf* tool = tools ? tools->find(name) : nullptr;
      if (!tool) continue;
      const Vdf* install = tool->find("install_path");
      // No install_path means the tool's own folder; a relative one is taken against that folder.
      std::string path = install ? install->value : ".";
      std::string root = !path.empty() && path.front() == '/' ? path : folder + "/" + path;
      // A build failing the ownership check does not end the search; the next subfolder is tried.
      if (auto build =
              vouched_for(build_at(wine::canonical_or_self(root), folder + "/compatibilitytool.vdf"), search))
        return build;
    }
  }
  return std::nullopt;
}

// The folder an app manifest names for the app; none when the library has
// no such manifest, or it names no single folder below steamapps/common.
std::optional<std::string> manifest_installdir(const std::string& steamapps, const std::string& file) {
  auto vdf = read_vdf(steamapps + "/" + file);
  const Vdf* state = vdf ? vdf->find("AppState") : nullptr;
  const Vdf* dir = state ? state->find("installdir") : nullptr;
  // ".", "..", a '/' or a NUL is refused, so the result is one folder directly below
  // steamapps/common.
  if (!dir || dir->value.empty() || dir->value == "." || dir->value == ".." ||
      dir->value.find('/') != std::string::npos || dir->value.find('\0') != std::string::npos)
    return std::nullopt;
  return dir->value;
}

std::optional<ProtonBuild> valve_tool(const std::string& name, const std::vector<std::string>& libraries) {
  // Steam installs its own tools as apps: their manifests name the folder,
  // whatever it is called this time ("Proton 9.0 (Beta)").
  if (auto app = valve_tool_app(name)) {
    // proton_9, for instance, gives appmanifest_2805730.acf through valve_tool_app.
    const std::string file = "appmanifest_" + std::string(*app) + ".acf";
    for (const auto& lib : libraries) {
      const std::string steamapps = lib + "/steamapps";
      auto dir = manifest_installdir(steamapps, file);
      if (!dir) continue;
      if (auto build = build_at(steamapps + "/common/" + *dir, name + " as " + file)) return build;
    }
  }
  // Second way: the folder names the tool is shown under, in each library in order.
  const auto folders = valve_folder_names(name);
  if (folders.empty()) return std::nullopt;
  for (const auto& lib : libraries) {
    for (const auto& folder : folders) {
      if (auto build =
              build_at(lib + "/steamapps/common/" + folder, name + " as steamapps/common/" + folder)) {
        return build;
      }
    }
  }
  // A tool installed under another folder name than its shown one: its app
  // manifest names both.
  for (const auto& lib : libraries) {
    const std::string steamapps = lib + "/steamapps";
    for (const auto& file : list_names(steamapps)) {
      if (file.rfind("appmanifest_", 0) != 0) continue;
      auto vdf = read_vdf(steamapps + "/" + file);
      const Vdf* state = vdf ? vdf->find("AppState") : nullptr;
      const Vdf* shown = state ? state->find("name") : nullptr;
      const Vdf* dir = state ? state->find("installdir") : nullptr;
      if (!shown || !dir || dir->value.empty() || dir->value == ".." ||
          dir->value.find('/') != std::string::npos)
        continue;
      // The manifest's shown name must equal one of those folder names byte for byte.
      if (std::find(folders.begin(), folders.end(), shown->value) == folders.end()) continue;
      if (auto build = build_at(steamapps + "/common/" + dir->value, name + " as " + file)) return build;
    }
  }
  return std::nullopt;
}

// The tool name Steam maps the app to: its own entry, else the default "0".
std::optional<std::string> mapped_tool(const std::string& config_vdf, const std::string& appid) {
  auto vdf = read_vdf(config_vdf);
  // CompatToolMapping may sit at any depth of config.vdf.
  const Vdf* mapping = vdf ? vdf->find_below("CompatToolMapping") : nullptr;
  if (!mapping) return std::nullopt;
  // The app's own entry first; one with no name or an empty one falls through to the default "0".
  for (const std::string& key : {appid, std::string("0")}) {
    const Vdf* entry = mapping->find(key);
    const Vdf* name = entry ? entry->find("name") : nullptr;
    if (name && !name->value.empty()) return name->value;
  }
  return std::nullopt;
}

// --- the desktop's handler for steam: links --------------------------------

bool lists_steam_scheme(const std::string& line) {
  const std::string type = "x-scheme-handler/steam";
  // The type counts only as a whole item of the list: "MimeType=x-scheme-handler/steam;" matches,
  // "MimeType=x-scheme-handler/steamcmd;" does not.
  for (size_t pos = line.find(type); pos != std::string::npos; pos = line.find(type, pos + 1)) {
    size_t end = pos + type.size();
    bool starts = pos > 0 && (line[pos - 1] == '=' || line[pos - 1] == ';');
    bool ends = end == line.size() || line[end] == ';' || line[end] == '=';
    if (starts && ends) return true;
  }
  return false;
}

bool desktop_handles_steam_links(const wine::Env& env) {
  std::vector<std::string> data;
  // $XDG_DATA_HOME when absolute, else $HOME/.local/share, then each folder of $XDG_DATA_DIRS (or
  // its default).
  if (auto xdg = nonempty(env, "XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    data.push_back(*xdg);
  } else if (auto home = nonempty(env, "HOME")) {
    data.push_back(*home + "/.local/share");
  }
  for (auto& dir : absolute_dirs(nonempty(env, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share"))) {
    data.push_back(std::move(dir));
  }
  for (const auto& dir : data) {
    const std::string apps = dir + "/applications";
    for (const auto& name : list_names(apps)) {
      // Only names longer than ".desktop" that end in it; each file is read up to 256 KiB.
      if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
      auto text = read_small_file(apps + "/" + name, 256u << 10);
      if (!text) continue;
      for (const auto& line : split(*text, '\n')) {
        if (line.rfind("MimeType=", 0) == 0 && lists_steam_scheme(line)) return true;
      }
    }
  }
  return false;
}

}  // namespace

const Vdf* Vdf::find(std::string_view key) const {
  // The first child whose key matches in any ASCII letter case; a later duplicate is never found.
  for (const auto& [k, node] : children) {
    if (equals_ignoring_ascii_case(k, key)) return &node;
  }
  return nullptr;
}

const Vdf* Vdf::find_below(std::string_view key) const {
  // A child of this node is preferred over a deeper one; otherwise children are searched depth
  // first, in file order.
  if (const Vdf* here = find(key)) return here;
  for (const auto& [k, node] : children) {
    if (const Vdf* below = node.find_below(key)) return below;
  }
  return nullptr;
}

std::optional<Vdf> parse_vdf(std::string_view text) { return VdfReader(text).document(); }

std::optional<Vdf> read_vdf(const std::string& path) {
  // None when read_small_file gives no text or the text does not parse whole.
  auto text = read_small_file(path, kMaxVdf);
  if (!text) return std::nullopt;
  return parse_vdf(*text);
}

namespace {

// Folders below `node` in file order; `listing` is set inside the
// libraryfolders block itself, where the oldest files put bare folders under
// numbered keys beside other numbers (TimeNextStatsReport and the like).
void collect_library_folders(const Vdf& node, bool listing, std::vector<std::string>& out) {
  // In the newer layout "libraryfolders" { "0" { "path" "/home/u/.steam" } }, "0" has children and
  // is searched with listing false, so "path" is taken. In the older one, "libraryfolders" { "1"
  // "/mnt/games" "TimeNextStatsReport" "123" }, "1" is taken and the other key is not digits.
  for (const auto& [key, child] : node.children) {
    if (!child.children.empty()) {
      collect_library_folders(child, equals_ignoring_ascii_case(key, "libraryfolders"), out);
    } else if (!child.value.empty() &&
               (equals_ignoring_ascii_case(key, "path") || (listing && all_digits(key)))) {
      out.push_back(child.value);
    }
  }
}

}  // namespace

std::vector<std::string> library_folders_in(std::string_view text) {
  std::vector<std::string> out;
  // Text that is not valid UTF-8 names no folders at all.
  if (!valid_utf8(text)) return out;
  // Steam writes whole files; one cut short or edited by hand still names
  // the libraries before the damage.
  collect_library_folders(VdfReader(text).leading_pairs(), false, out);
  return out;
}

std::vector<std::string> library_folders(const std::string& steam_root) {
  std::vector<std::string> out;
  auto text = read_small_file(steam_root + "/steamapps/libraryfolders.vdf", kMaxVdf);
  if (!text) return out;
  std::unordered_set<std::string> seen;
  for (auto& folder : library_folders_in(*text)) {
    // Entries are never empty here; relative ones and ones holding NUL are skipped, and repeats
    // keep their first place.
    if (folder.front() != '/' || folder.find('\0') != std::string::npos) continue;
    if (seen.insert(folder).second) out.push_back(std::move(folder));
  }
  return out;
}

bool is_app_manifest_name(std::string_view file_name) {
  // At least one character must stand between the lead and the tail, so "appmanifest_.acf" is not
  // a manifest name.
  constexpr std::string_view lead = "appmanifest_", tail = ".acf";
  return file_name.size() > lead.size() + tail.size() && file_name.substr(0, lead.size()) == lead &&
         file_name.substr(file_name.size() - tail.size()) == tail;
}

std::optional<AppManifest> parse_app_manifest(std::string_view text, std::string_view file_name) {
  auto vdf = parse_vdf(text);
  const Vdf* state = vdf ? vdf->find("AppState") : nullptr;
  const Vdf* dir = state ? state->find("installdir") : nullptr;
  // A manifest without AppState's installdir is no manifest; the installdir may still be empty.
  if (!dir) return std::nullopt;
  AppManifest manifest;
  if (const Vdf* id = state->find("appid")) {
    manifest.appid = id->value;
  } else if (is_app_manifest_name(file_name)) {
    // 12 is the length of "appmanifest_" and 16 adds ".acf": "appmanifest_440.acf" gives "440".
    manifest.appid = std::string(file_name.substr(12, file_name.size() - 16));
  }
  // A non-numeric appid, or none at all, rejects the manifest.
  if (!all_digits(manifest.appid)) return std::nullopt;
  if (const Vdf* name = state->find("name")) manifest.name = name->value;
  manifest.installdir = dir->value;
  return manifest;
}

std::optional<AppManifest> app_manifest(const std::string& library, const std::string& appid) {
  // A digits-only appid cannot add path components to the file name.
  if (!all_digits(appid)) return std::nullopt;
  const std::string file = "appmanifest_" + appid + ".acf";
  auto text = read_small_file(library + "/steamapps/" + file, kMaxVdf);
  if (!text) return std::nullopt;
  return parse_app_manifest(*text, file);
}

std::optional<InstalledApp> installed_app_of(const std::string& program) {
  if (program.find('\0') != std::string::npos) return std::nullopt;
  auto real = real_path(program);
  if (!real) return std::nullopt;
  // Components of the resolved path, so links and ".." cannot hide or fake a steamapps folder.
  const auto parts = components(*real);
  // The installdir and the file inside it follow steamapps/common.
  if (parts.size() < 4) return std::nullopt;
  // From the right, the first steamapps/common pair with an installdir and at least one component
  // after it. For /h/st/steamapps/common/Game/bin/game, the installdir is "Game" and the library
  // "/h/st".
  for (size_t i = parts.size() - 3; i-- > 0;) {
    if (!equals_ignoring_ascii_case(parts[i], "steamapps") ||
        !equals_ignoring_ascii_case(parts[i + 1], "common")) {
      continue;
    }
    for (size_t k = 0; k < i; ++k) {
      // A drive_c before the pair puts this steamapps inside a Wine prefix, which is not a Steam
      // library.
      if (parts[k] == "drive_c") return std::nullopt;
    }
    const std::string installdir(parts[i + 2]);
    const std::string steamapps = joined(parts, i + 1);
    std::optional<std::string> loose;
    for (const auto& file : list_names(steamapps)) {
      if (!is_app_manifest_name(file)) continue;
      auto text = read_small_file(steamapps + "/" + file, kMaxVdf);
      auto manifest = text ? parse_app_manifest(*text, file) : std::nullopt;
      if (!manifest) continue;
      // An exact installdir match returns at once; the first match in any ASCII letter case, in
      // byte-sorted file order, is kept in case none is exact.
      if (manifest->installdir == installdir) return InstalledApp{joined(parts, i), manifest->appid};
      if (!loose && equals_ignoring_ascii_case(manifest->installdir, installdir)) loose = manifest->appid;
    }
    if (loose) return InstalledApp{joined(parts, i), *loose};
    // Only the rightmost pair is tried, found or not.
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

std::optional<ProtonPrefix> prefix_by_names(std::string_view path) {
  const auto parts = components(path);
  // Seeks steamapps/compatdata/<digits>/pfx/drive_c with something after drive_c.
  // /L/steamapps/compatdata/440/pfx/drive_c/G/x.exe gives library "/L", compatdata
  // "/L/steamapps/compatdata/440" and pfx one level deeper. drive_c must match exactly; the other
  // names match in any ASCII letter case.
  for (size_t i = 4; i + 1 < parts.size(); ++i) {
    if (parts[i] == "drive_c" && equals_ignoring_ascii_case(parts[i - 1], "pfx") &&
        all_digits(parts[i - 2]) && equals_ignoring_ascii_case(parts[i - 3], "compatdata") &&
        equals_ignoring_ascii_case(parts[i - 4], "steamapps")) {
      ProtonPrefix prefix;
      prefix.library = joined(parts, i - 4);
      prefix.compatdata = joined(parts, i - 1);
      prefix.pfx = joined(parts, i);
      prefix.appid = std::string(parts[i - 2]);
      return prefix;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProtonPrefix> proton_prefix_of(const std::string& path) {
  if (auto real = real_path(path)) {
    if (auto prefix = prefix_by_names(*real)) return prefix;
  }
  // The path as written is the fallback, such as when it does not exist and realpath fails.
  return prefix_by_names(path);
}

std::optional<std::string> proton_app_in(std::string_view path) {
  // From the path's names alone, with no file system access.
  auto prefix = prefix_by_names(path);
  if (!prefix) return std::nullopt;
  return prefix->appid;
}

std::optional<std::string_view> valve_tool_app(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kApps[] = {
      {"proton_experimental", "1493710"},
      {"proton_9", "2805730"},
      {"proton_8", "2348590"},
  };
  for (const auto& [tool, app] : kApps) {
    if (tool == name) return app;
  }
  return std::nullopt;
}

std::optional<std::string> untrusted_build(const ProtonBuild& build) {
  // All four paths, from the root down to its wine, must be readable, owned by the player or root,
  // and not writable by group or others; the first failure's reason is returned.
  const uid_t self = ::geteuid();
  // Each step from the build's folder down to its wine: whoever may change one
  // of them decides what runs.
  std::vector<std::string> steps = {build.root};
  // dist is checked on its own only when its text starts with the root's.
  if (build.dist.rfind(build.root, 0) == 0) steps.push_back(build.dist);
  steps.push_back(build.dist + "/bin");
  steps.push_back(build.wine);
  for (const auto& path : steps) {
    // stat follows links, so a link's target is judged, not the link.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return path + " cannot be read";
    if (st.st_uid != self && st.st_uid != 0) {
      return path + " belongs to user id " + std::to_string(st.st_uid) + ", neither to the player (" +
             std::to_string(self) + ") nor to root";
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return path + " may be changed by other users";
  }
  return std::nullopt;
}

BuildSearch find_proton_build(const ProtonPrefix& prefix, const wine::Env& env) {
  BuildSearch search;
  const std::string config_info = prefix.compatdata + "/config_info";
  auto info = read_small_file(config_info, kMaxConfigInfo);
  // Recorded whether or not the file is there, so the no-build text always names it.
  search.looked_for.push_back("the build named in " + config_info + (info ? "" : " (missing)"));
  if (info) {
    auto named = roots_in_config_info(*info);
    // A first guess at the build's shown name, as "Proton 9.0" from ".../Proton 9.0/files/...".
    if (!named.empty()) search.wanted = folder_name(named.front());
  }

  // Steam roots in order: the one config_info names, the prefix's library when it holds Steam's
  // config itself, then the native roots from the environment, duplicates dropped.
  std::vector<std::string> roots;
  if (info) {
    if (auto root = steam_root_in_config_info(*info)) add_once(roots, wine::canonical_or_self(*root));
  }
  struct stat st{};
  if (::stat((prefix.library + "/config/config.vdf").c_str(), &st) == 0) {
    add_once(roots, wine::canonical_or_self(prefix.library));
  }
  for (const auto& root : wine::native_steam_roots(env)) add_once(roots, root);
  if (!roots.empty()) search.steam_root = roots.front();

  if (info) {
    // The build that last set up the prefix wins before any config.vdf is read.
    if (auto build = build_in_config_info(*info, search)) {
      search.build = std::move(build);
      return search;
    }
  }

  // The prefix's own library first, then each root and the libraries its libraryfolders.vdf names.
  std::vector<std::string> libraries;
  add_once(libraries, prefix.library);
  for (const auto& root : roots) {
    add_once(libraries, root);
    for (const auto& lib : library_folders(root)) add_once(libraries, lib);
  }
  const auto tool_dirs = compat_tool_dirs(roots, env);
  bool any_config = false;
  bool named_by_steam = false;
  // Each root with a config.vdf in turn; the first whose mapped tool is found ends the search.
  for (const auto& root : roots) {
    const std::string config = root + "/config/config.vdf";
    if (::stat(config.c_str(), &st) != 0) continue;
    any_config = true;
    auto name = mapped_tool(config, prefix.appid);
    if (!name) {
      search.looked_for.push_back("CompatToolMapping of app " + prefix.appid + " or 0 in " + config +
                                  " (none)");
      continue;
    }
    search.looked_for.push_back("the tool " + *name + " that " + config + " maps app " + prefix.appid +
                                " to");
    // The tool Steam starts the game with now names the build better than
    // the one that last ran the prefix.
    if (!named_by_steam) {
      const auto folders = valve_folder_names(*name);
      // Only the first mapping sets the shown name: "proton_8" gives "Proton 8.0", and a custom
      // tool keeps its own name.
      search.wanted = folders.empty() ? *name : folders.front();
      named_by_steam = true;
    }
    // A custom tool of that name is tried before Valve's own.
    if (auto build = custom_tool(*name, tool_dirs, search)) {
      search.build = std::move(build);
      return search;
    }
    if (auto build = valve_tool(*name, libraries)) {
      search.build = std::move(build);
      return search;
    }
    std::string where = "compatibilitytools.d";
    for (const auto& folder : valve_folder_names(*name)) where += ", steamapps/common/" + folder;
    search.looked_for.push_back(*name + " in " + where + " of " + std::to_string(libraries.size()) +
                                " Steam folder(s)");
  }
  if (!any_config) search.looked_for.push_back("Steam's config/config.vdf (no Steam installation found)");
  return search;
}

std::string no_proton_build_text(const ProtonPrefix& prefix, const std::vector<std::string>& looked_for) {
  // The looked_for entries are joined with "; " after the prefix and app.
  std::string text = kNoProtonBuild + prefix.pfx + " of Steam app " + prefix.appid + "; looked for ";
  for (size_t i = 0; i < looked_for.size(); ++i) {
    if (i) text += "; ";
    text += looked_for[i];
  }
  return text + "; the system's Wine would change that prefix, so nothing was started";
}

// Only the variables to set, each with its new value, not the whole environment.
std::vector<std::pair<std::string, std::string>> proton_environment(
    const ProtonPrefix& prefix, const ProtonBuild& build, const std::optional<std::string>& steam_root,
    const wine::Env& base) {
  std::vector<std::pair<std::string, std::string>> env;
  // The given subfolders of dist that exist, joined with ':'; empty when none does.
  auto existing = [&](std::initializer_list<const char*> subs) {
    std::string list;
    for (const char* sub : subs) {
      std::string dir = build.dist + sub;
      if (!is_dir(dir)) continue;
      if (!list.empty()) list += ':';
      list += dir;
    }
    return list;
  };
  auto prepend = [&](const char* name, const std::string& front) {
    auto old = nonempty(base, name);
    // Nothing is set when no folder exists; otherwise the old value follows the new folders, as
    // "/p/files/bin:/usr/bin".
    if (front.empty()) return;
    env.emplace_back(name, old ? front + ":" + *old : front);
  };
  // Set to anything but "0" turns the matching Wine sync off.
  auto nonzero = [&](const char* name) {
    auto v = nonempty(base, name);
    return v && *v != "0";
  };

  env.emplace_back("WINEPREFIX", prefix.pfx);
  const std::string server = build.dist + "/bin/wineserver";
  if (is_executable_file(server)) env.emplace_back("WINESERVER", server);
  env.emplace_back("STEAM_COMPAT_DATA_PATH", prefix.compatdata);
  if (steam_root) env.emplace_back("STEAM_COMPAT_CLIENT_INSTALL_PATH", *steam_root);
  env.emplace_back("STEAM_COMPAT_APP_ID", prefix.appid);
  env.emplace_back("SteamAppId", prefix.appid);
  env.emplace_back("SteamGameId", prefix.appid);
  prepend("PATH", build.dist + "/bin");
  // Set only when absent, and before LD_LIBRARY_PATH is changed below, so it holds the value the
  // caller had, or empty.
  if (!base.get("ORIG_LD_LIBRARY_PATH"))
    env.emplace_back("ORIG_LD_LIBRARY_PATH", base.get("LD_LIBRARY_PATH").value_or(""));
  prepend("LD_LIBRARY_PATH", existing({"/lib/x86_64-linux-gnu", "/lib/i386-linux-gnu", "/lib64", "/lib"}));
  prepend("WINEDLLPATH", existing({"/lib/vkd3d", "/lib/wine", "/lib64/wine"}));
  // Wine's debug output is turned off unless the caller set WINEDEBUG.
  if (!nonempty(base, "WINEDEBUG")) env.emplace_back("WINEDEBUG", "-all");
  // The wineserver the game runs under was started with these; a client
  // that disagrees on them cannot share it.
  if (!nonzero("PROTON_NO_FSYNC")) env.emplace_back("WINEFSYNC", "1");
  if (!nonzero("PROTON_NO_ESYNC")) env.emplace_back("WINEESYNC", "1");
  return env;
}

std::optional<Result<SpawnRequest>> steam_launch(const std::string& program, const wine::Env& env) {
  // None means the program is not inside a Steam install folder, so the caller starts it some
  // other way.
  auto app = installed_app_of(program);
  if (!app) return std::nullopt;
  const std::string url = "steam://rungameid/" + app->appid;
  auto path = env.get("PATH");
  auto on_path = [&](const char* name) {
    return find_on_path(name, path ? std::optional<std::string_view>(*path) : std::nullopt);
  };
  SpawnRequest request;
  // Not detached, like launch_game.
  request.detached = false;
  // Steam on PATH comes first; the desktop's handler is used only without it.
  if (auto steam = on_path("steam")) {
    request.program = *steam;
    request.args = {url};
    return Result<SpawnRequest>(std::move(request));
  }
  // Only when some .desktop file lists steam: links are xdg-open and then gio open tried.
  if (desktop_handles_steam_links(env)) {
    if (auto opener = on_path("xdg-open")) {
      request.program = *opener;
      request.args = {url};
      return Result<SpawnRequest>(std::move(request));
    }
    if (auto gio = on_path("gio")) {
      request.program = *gio;
      request.args = {"open", url};
      return Result<SpawnRequest>(std::move(request));
    }
  }
  return Result<SpawnRequest>(make_error("Steam app " + app->appid +
                                         " starts through Steam, but Steam was not found: no steam on PATH "
                                         "and no handler for steam: links"));
}

}  // namespace tovrin::steam
