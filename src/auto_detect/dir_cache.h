#pragma once
// The folder listings of one scan. Each folder is listed at most once; names
// are looked up in those listings ignoring ASCII letter case, as Windows and
// Wine do, and answered as they are on disk. A name absent from a listing
// does not exist; a name present is confirmed with stat before it is
// answered as existing, so dangling links and unsearchable folders count as
// they would for a direct stat. Dropped with the scan.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovrin {

class DirCache {
 public:
  struct Dir;

  // What stat says of a path, links followed.
  enum class Kind : unsigned char { NotAsked, None, Other, Folder };
  // What lstat says: whether the path itself is a symbolic link.
  enum class Link : unsigned char { NotAsked, No, Yes };

  struct Entry {
    std::string name;
    std::string key;     // ascii_fold(name)
    unsigned char type;  // d_type
    Kind kind = Kind::NotAsked;
    Link link = Link::NotAsked;
    Dir* child = nullptr;
  };

  struct Dir {
    std::string path;  // native; "" is the current folder
    bool listed = false;
    std::vector<Entry> entries;           // by folded name, bytes breaking ties
    std::vector<std::uint32_t> by_bytes;  // entry indices by name bytes, made on first use
    bool by_bytes_made = false;
  };

  enum class Need { Any, Folder };

  DirCache() = default;
  DirCache(const DirCache&) = delete;
  DirCache& operator=(const DirCache&) = delete;

  // The folder at a native path, listed on first use (unlistable: no entries).
  Dir& open(const std::string& path);
  Dir& child(Dir& dir, Entry& entry);

  // The name as it is on disk of the entry of `dir` equal to `name` ignoring
  // ASCII case that meets `need`: the exact spelling first, else the first in
  // listing order. In a folder that cannot be listed only the exact spelling
  // is tried, with stat. Texts holding NUL name nothing.
  struct Found {
    std::string name;
    Entry* entry;  // none when the folder could not be listed
  };
  std::optional<Found> lookup(Dir& dir, std::string_view name, Need need);
  // The folder a lookup found.
  Dir& enter(Dir& dir, const Found& found);

  // A native path text below a root kept as written (`root_len` bytes of
  // `text`): each further component looked up as above. The answer keeps the
  // text's separators and carries the on-disk names.
  std::optional<std::string> resolve(std::string_view text, size_t root_len, Need need);

  // The entry is a folder, links followed; an entry the listing marks as a
  // folder needs no stat.
  bool is_folder(Dir& dir, Entry& entry);
  // Exists (stat succeeds), or is a symbolic link (lstat).
  bool exists(Dir& dir, Entry& entry);
  bool is_link(Dir& dir, Entry& entry);
  // Entry indices in ascending byte order of their names.
  const std::vector<std::uint32_t>& byte_order(Dir& dir);

 private:
  std::unordered_map<std::string, std::unique_ptr<Dir>> dirs_;
};

// Whether stat succeeds on the path (a text holding NUL never is tried).
bool path_exists(const std::string& path);

}  // namespace tovrin
