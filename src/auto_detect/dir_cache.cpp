/*
 * Implements DirCache: each native folder path is listed with readdir the first time open sees it,
 * and its entries are kept sorted by ASCII-folded name with raw bytes breaking ties. Later opens
 * of the same path return the same Dir. lookup binary-searches that order, prefers the exact
 * spelling, and stats an entry only when its kind is first needed, storing the answer on the
 * entry. resolve walks a path text one component at a time through lookup and enter, so its answer
 * carries the on-disk spellings. Entries hold raw Dir pointers; these stay valid because each Dir
 * has its own unique_ptr and dirs_ is only ever added to.
 */
#include "auto_detect/dir_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "auto_detect/fs_util.h"
#include "core/ascii.h"
#include "core/utf8.h"

namespace tovrin {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

using Kind = DirCache::Kind;
using Link = DirCache::Link;

// stat follows links, so a dangling link answers None and a link to a folder answers Folder. Empty
// text and text holding NUL are refused before the call, because c_str would cut the text at the
// NUL.
Kind stat_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || has_nul(path) || ::stat(path.c_str(), &st) != 0) return Kind::None;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// A folder meets either need; anything else that exists meets only Need::Any.
bool kind_meets(Kind kind, DirCache::Need need) {
  return kind == Kind::Folder || (kind == Kind::Other && need == DirCache::Need::Any);
}

// The folded key comes first so that all case variants of a name sit next to each other for
// lower_bound; raw bytes then order the variants, so "ABC" comes before "abc".
bool ordered(const DirCache::Entry& a, const DirCache::Entry& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.name < b.name;
}

}  // namespace

bool path_exists(const std::string& path) { return stat_kind(path) != Kind::None; }

DirCache::Dir& DirCache::open(const std::string& path) {
  // A slot is inserted only for a new path; a repeated open returns the stored Dir without listing
  // again, even when the first listing failed.
  auto [it, fresh] = dirs_.try_emplace(path);
  if (!fresh) return *it->second;
  it->second = std::make_unique<Dir>();
  Dir& dir = *it->second;
  dir.path = path;
  if (has_nul(path)) return dir;
  // The empty path stands for the current folder.
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return dir;
  dir.listed = true;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // Names that are not valid UTF-8 are dropped, so neither lookup nor the glob walk ever sees
    // them.
    if (n == "." || n == ".." || !valid_utf8(n)) continue;
    dir.entries.push_back(Entry{std::string(n), ascii_fold(n), e->d_type});
  }
  ::closedir(d);
  // lookup's lower_bound depends on this order, so the sort has to finish before the Dir is
  // returned.
  std::sort(dir.entries.begin(), dir.entries.end(), ordered);
  return dir;
}

DirCache::Dir& DirCache::child(Dir& dir, Entry& entry) {
  // The child pointer is stored on the entry, so repeated descents skip both the join and the map
  // search.
  if (!entry.child) entry.child = &open(fs_util::join(dir.path, entry.name));
  return *entry.child;
}

DirCache::Dir& DirCache::enter(Dir& dir, const Found& found) {
  return found.entry ? child(dir, *found.entry) : open(fs_util::join(dir.path, found.name));
}

bool DirCache::exists(Dir& dir, Entry& e) {
  // Each entry is stat'ed at most once; is_folder reads the same cached kind.
  if (e.kind == Kind::NotAsked) e.kind = stat_kind(fs_util::join(dir.path, e.name));
  return e.kind != Kind::None;
}

bool DirCache::is_folder(Dir& dir, Entry& e) {
  // DT_DIR settles the answer without a stat, and any other known type except a link is never a
  // folder. Links and unknown types need a stat, which follows links.
  if (e.type == DT_DIR) return true;
  if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
  exists(dir, e);
  return e.kind == Kind::Folder;
}

bool DirCache::is_link(Dir& dir, Entry& e) {
  if (e.type == DT_LNK) return true;
  if (e.type != DT_UNKNOWN) return false;
  // lstat runs only when readdir reported DT_UNKNOWN, and its answer is cached in e.link.
  if (e.link == Link::NotAsked) {
    struct stat st;
    const bool link = ::lstat(fs_util::join(dir.path, e.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    e.link = link ? Link::Yes : Link::No;
  }
  return e.link == Link::Yes;
}

const std::vector<std::uint32_t>& DirCache::byte_order(Dir& dir) {
  // The index is built lazily, once per Dir, because only wildcard walks need byte order; lookups
  // use the folded order.
  if (!dir.by_bytes_made) {
    dir.by_bytes.resize(dir.entries.size());
    for (std::uint32_t i = 0; i < dir.by_bytes.size(); ++i) dir.by_bytes[i] = i;
    std::sort(dir.by_bytes.begin(), dir.by_bytes.end(),
              [&](std::uint32_t a, std::uint32_t b) { return dir.entries[a].name < dir.entries[b].name; });
    dir.by_bytes_made = true;
  }
  return dir.by_bytes;
}

std::optional<DirCache::Found> DirCache::lookup(Dir& dir, std::string_view name, Need need) {
  if (name.empty() || has_nul(name)) return std::nullopt;
  auto meets = [&](Entry& e) { return need == Need::Folder ? is_folder(dir, e) : exists(dir, e); };
  // ".", ".." and texts holding a slash can never be listing entries, so they take the same stat
  // path as a folder that could not be listed.
  const bool plain = name != "." && name != ".." && name.find('/') == std::string_view::npos;
  if (!dir.listed || !plain) {
    // Only a stat can tell; the text is taken as written.
    if (!kind_meets(stat_kind(fs_util::join(dir.path, name)), need)) return std::nullopt;
    return Found{std::string(name), nullptr};
  }
  // Example: looking up "Game.exe" in a listing with "GAME.EXE" and "game.exe" gives the key
  // "game.exe", whose run holds both. Neither is the exact spelling, so the first in order,
  // "GAME.EXE", is answered if it meets the need.
  const std::string key = ascii_fold(name);
  auto first = std::lower_bound(dir.entries.begin(), dir.entries.end(), key,
                                [](const Entry& e, const std::string& k) { return e.key < k; });
  auto last = first;
  while (last != dir.entries.end() && last->key == key) ++last;
  // The exact spelling is tried first. If it exists but fails the need, the loop breaks and the
  // other case variants are still tried below.
  for (auto it = first; it != last; ++it)
    if (it->name == name) {
      if (meets(*it)) return Found{it->name, &*it};
      break;
    }
  for (auto it = first; it != last; ++it)
    if (it->name != name && meets(*it)) return Found{it->name, &*it};
  return std::nullopt;
}

std::optional<std::string> DirCache::resolve(std::string_view text, size_t root_len, Need need) {
  if (has_nul(text) || root_len > text.size()) return std::nullopt;
  // Components are stored as byte ranges. Empty ones, from repeated separators, are skipped, but
  // their separators are still copied into the answer.
  std::vector<std::pair<size_t, size_t>> parts;
  for (size_t i = root_len; i < text.size();) {
    size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) parts.emplace_back(i, j);
    i = j + 1;
  }
  // When nothing follows the root, the root text itself is checked with stat.
  if (parts.empty()) {
    const std::string whole(text);
    if (!kind_meets(stat_kind(whole), need)) return std::nullopt;
    return whole;
  }
  // A trailing separator means even the last component must be a folder. Example: for "/a/b/" with
  // root_len 1, the parts are (1,2) and (3,4); 4 < 5, so the text is trailing.
  const bool trailing = parts.back().second < text.size();
  Dir* cur = &open(std::string(text.substr(0, root_len)));
  std::string out(text.substr(0, root_len));
  size_t done = root_len;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto [b, e] = parts[k];
    // The separators between the previous component and this one are copied exactly as written.
    out.append(text.substr(done, b - done));
    const bool last = k + 1 == parts.size();
    const Need want = last && !trailing ? need : Need::Folder;
    auto found = lookup(*cur, text.substr(b, e - b), want);
    if (!found) return std::nullopt;
    out += found->name;
    done = e;
    // The cache descends only between components, so the folder named by the last component is
    // never opened.
    if (!last) cur = &enter(*cur, *found);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace tovrin
