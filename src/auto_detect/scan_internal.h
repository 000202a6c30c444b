#pragma once
// The glob matcher and the pattern resolver over one scan's folder listings.
#include "auto_detect/auto_detect.h"
#include "auto_detect/dir_cache.h"

namespace tovrin {

GlobResult glob_paths(std::string_view pattern, const std::vector<wine::Drive>& drives,
                      const std::vector<bool>& literal, size_t max_matches, DirCache& cache);

// A hit: the path as it is on disk, and the last component as the pattern or
// the searched name wrote it.
struct PathHit {
  std::string path;
  std::optional<std::string> written_name;
};

std::optional<PathHit> resolve_pattern(std::string_view pattern, const wine::Env& env,
                                       const std::vector<wine::Drive>& drives, DirCache& cache);

// A Windows-form or native absolute text looked up below its root (a drive's
// root, or "/"); relative texts are looked up below the current folder when
// `relative` is set, else name nothing.
std::optional<std::string> resolve_text(std::string_view text, const std::vector<wine::Drive>& drives,
                                        DirCache& cache, DirCache::Need need, bool relative);

}  // namespace tovrin
