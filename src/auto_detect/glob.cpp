// Shell-style matching of path patterns, one folder level per component:
// `?`, `*`, `[...]`, `[!...]` and `**` as a whole component. Each level is
// walked in ascending byte order of its names; wildcards match leading dots;
// ASCII letters match in either case, as in Wine; components without
// wildcards are looked up by name (the exact spelling first).
#include <algorithm>
#include <cstdint>

#include "auto_detect/auto_detect.h"
#include "auto_detect/dir_cache.h"
#include "auto_detect/fs_util.h"
#include "auto_detect/scan_internal.h"
#include "core/ascii.h"
#include "core/utf8.h"

namespace tovrin {
namespace {

// compile's fail appends these reasons after the position.
constexpr const char* kInvalidRange = "invalid range pattern";
constexpr const char* kWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kRecursive = "recursive wildcards must form a single path component";

// One pattern code point, carrying the caller's literal flag; a literal unit never acts as syntax.
struct Unit {
  std::uint32_t cp;
  bool literal;
};

// The literal flag is ignored here, so a flagged separator still splits components.
bool is_sep(const Unit& u) { return u.cp == '/' || u.cp == '\\'; }
bool is_syntax(const Unit& u, std::uint32_t c) { return !u.literal && u.cp == c; }

struct SetItem {
  std::uint32_t lo, hi;
};

struct Token {
  // Char is a plain character, Any comes from `?`, Seq from `*`, Recursive from `**`, and Within
  // and Without from `[...]` and `[!...]`.
  enum Kind { Char, Any, Seq, Recursive, Within, Without } kind;
  std::uint32_t cp = 0;
  std::vector<SetItem> set;
};

// The members of a set; a '-' from an expanded value is a member, not a range.
std::vector<SetItem> parse_set(const std::vector<Unit>& s, size_t from, size_t to) {
  std::vector<SetItem> out;
  size_t i = from;
  while (i < to) {
    // A range needs three units with an unflagged '-' in the middle. For example "a-z" gives
    // {a,z}, while a '-' in the last or second-to-last place of the set is a plain member.
    if (i + 3 <= to && is_syntax(s[i + 1], '-')) {
      out.push_back({s[i].cp, s[i + 2].cp});
      i += 3;
    } else {
      out.push_back({s[i].cp, s[i].cp});
      ++i;
    }
  }
  return out;
}

// Position of the first closing bracket at or after `from`, or npos.
size_t find_close(const std::vector<Unit>& u, size_t from) {
  for (size_t k = from; k < u.size(); ++k)
    if (is_syntax(u[k], ']')) return k;
  return SIZE_MAX;
}

struct Compiled {
  std::optional<std::string> error;
  std::vector<Token> tokens;
};

// Turns units into tokens, or into the first syntax error. The error position is counted in units
// (code points), not in bytes.
Compiled compile(const std::vector<Unit>& u) {
  Compiled out;
  auto fail = [&](size_t pos, const char* msg) {
    out.error = "Pattern syntax error near position " + std::to_string(pos) + ": " + msg;
    return out;
  };
  size_t i = 0;
  const size_t n = u.size();
  while (i < n) {
    const Unit& c = u[i];
    if (c.literal) {
      out.tokens.push_back({Token::Char, c.cp, {}});
      ++i;
      continue;
    }
    if (c.cp == '?') {
      out.tokens.push_back({Token::Any, 0, {}});
      ++i;
    } else if (c.cp == '*') {
      size_t old = i;
      while (i < n && is_syntax(u[i], '*')) ++i;
      size_t count = i - old;
      // Example: "***" at the start fails at position 2.
      if (count > 2) return fail(old + 2, kWildcards);
      if (count == 2) {
        // A `**` must start the pattern or follow a separator, and must be followed by a separator
        // or the end. That following separator is consumed into the token; "a**" fails at the 'a'.
        if (old == 0 || is_sep(u[old - 1])) {
          if (i < n && is_sep(u[i])) {
            ++i;
          } else if (i != n) {
            return fail(i, kRecursive);
          }
        } else {
          return fail(old - 1, kRecursive);
        }
        out.tokens.push_back({Token::Recursive, 0, {}});
      } else {
        out.tokens.push_back({Token::Seq, 0, {}});
      }
    } else if (c.cp == '[') {
      // Negated by a '!' of the pattern's own; one from an expanded value is a member.
      if (i + 4 <= n && is_syntax(u[i + 1], '!')) {
        // The search for the closing bracket starts one unit past the first member, so a ']' right
        // after "[!" or "[" is a member. Example: "[]a]" closes at index 3, giving the set
        // {']','a'}.
        size_t j = find_close(u, i + 3);
        if (j != SIZE_MAX) {
          out.tokens.push_back({Token::Without, 0, parse_set(u, i + 2, j)});
          i = j + 1;
          continue;
        }
      } else if (i + 3 <= n && !is_syntax(u[i + 1], '!')) {
        size_t j = find_close(u, i + 2);
        if (j != SIZE_MAX) {
          out.tokens.push_back({Token::Within, 0, parse_set(u, i + 1, j)});
          i = j + 1;
          continue;
        }
      }
      // An unclosed bracket, a set too short, or a '[' followed by a too-short "!..." fails at the
      // '['. Examples: "[a" and "[!a".
      return fail(i, kInvalidRange);
    } else {
      out.tokens.push_back({Token::Char, c.cp, {}});
      ++i;
    }
  }
  return out;
}

// ASCII letters match in either case, in sets too.
bool in_set(const std::vector<SetItem>& set, std::uint32_t c) {
  for (const auto& s : set)
    for (std::uint32_t v : {c, ascii_lower(c), ascii_upper(c)})
      if (s.lo <= v && v <= s.hi) return true;
  return false;
}

bool token_matches(const Token& t, std::uint32_t c) {
  switch (t.kind) {
    case Token::Char:
      return ascii_lower(t.cp) == ascii_lower(c);
    case Token::Any:
      return true;
    case Token::Within:
      return in_set(t.set, c);
    case Token::Without:
      return !in_set(t.set, c);
    // Seq and Recursive never match a single character here; matches and the Walker handle them.
    default:
      return false;
  }
}

// Wildcard match with a single back-track point: correct for `*` mixed with
// single-character tokens.
bool matches(const std::vector<Token>& p, const std::vector<std::uint32_t>& s) {
  // star holds the index of the last `*` seen, and mark is where that `*` began to consume. On a
  // mismatch, the `*` takes one more code point and matching resumes after it. Example: "a*c"
  // against "abc": 'a' matches, then `*` sets mark 1, 'c' fails against 'b', mark moves to 2, and
  // 'c' matches.
  size_t pi = 0, si = 0, star = SIZE_MAX, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi].kind == Token::Seq) {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && token_matches(p[pi], s[si])) {
      ++pi;
      ++si;
    } else if (star != SIZE_MAX) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Token::Seq) ++pi;
  return pi == p.size();
}

struct Component {
  std::string text;  // as written, for literal lookups
  bool recursive = false;
  bool wild = false;
  std::vector<Token> tokens;
};

// Walks components depth first and appends native paths to out until max_ is reached.
class Walker {
 public:
  Walker(const std::vector<Component>& comps, size_t max, DirCache& cache)
      : comps_(comps), max_(max), cache_(cache) {}

  void walk(DirCache::Dir& dir, size_t k) {
    if (done()) return;
    if (k == comps_.size()) {
      // Reached only when there are no components, or after a `**` that is the last component. The
      // folder reached is answered if it still stats.
      if (path_exists(dir.path.empty() ? "." : dir.path)) out.push_back(dir.path);
      return;
    }
    const Component& c = comps_[k];
    const bool last = k + 1 == comps_.size();
    if (c.recursive) {
      // `**` first matches zero folders at this level, then each sub-folder depth first in byte
      // order.
      walk(dir, k + 1);
      recurse(dir, k);
      return;
    }
    const auto need = last ? DirCache::Need::Any : DirCache::Need::Folder;
    // Components without wildcards go through lookup, which prefers the exact spelling; no
    // byte-order walk is needed.
    if (!c.wild) {
      auto found = cache_.lookup(dir, c.text, need);
      if (!found) return;
      // lookup has already checked existence with Need::Any, so the found name is answered
      // directly.
      if (last)
        out.push_back(fs_util::join(dir.path, found->name));
      else
        walk(cache_.enter(dir, *found), k + 1);
      return;
    }
    // An unreadable folder is an error item: skipped.
    for (std::uint32_t i : cache_.byte_order(dir)) {
      if (done()) return;
      DirCache::Entry& e = dir.entries[i];
      auto cps = decode_utf8(e.name);
      if (!cps || !matches(c.tokens, *cps)) continue;
      if (last) {
        // The last component only has to exist; an earlier one has to be a folder, with links
        // followed.
        if (cache_.exists(dir, e)) out.push_back(fs_util::join(dir.path, e.name));
      } else if (cache_.is_folder(dir, e)) {
        walk(cache_.child(dir, e), k + 1);
      }
    }
  }

  std::vector<std::string> out;

 private:
  bool done() const { return out.size() >= max_; }

  // The sub-folders below `dir` for a `**` at k; folder links are not followed.
  void recurse(DirCache::Dir& dir, size_t k) {
    for (std::uint32_t i : cache_.byte_order(dir)) {
      if (done()) return;
      DirCache::Entry& e = dir.entries[i];
      // Skipping links keeps `**` from descending through folder links, and with that from looping
      // through them.
      if (!cache_.is_folder(dir, e) || cache_.is_link(dir, e)) continue;
      DirCache::Dir& next = cache_.child(dir, e);
      walk(next, k + 1);
      recurse(next, k);
    }
  }

  const std::vector<Component>& comps_;
  size_t max_;
  DirCache& cache_;
};

}  // namespace

GlobResult glob_paths(std::string_view pattern, const std::vector<wine::Drive>& drives,
                      const std::vector<bool>& literal, size_t max_matches) {
  // Each call gets a fresh cache; the overload that takes a cache lets a caller share listings
  // across patterns.
  DirCache cache;
  return glob_paths(pattern, drives, literal, max_matches, cache);
}

GlobResult glob_paths(std::string_view pattern, const std::vector<wine::Drive>& drives,
                      const std::vector<bool>& literal, size_t max_matches, DirCache& cache) {
  GlobResult result;
  // Code points with the literal flag of their first byte.
  std::vector<Unit> units;
  for (size_t i = 0; i < pattern.size();) {
    unsigned char c = static_cast<unsigned char>(pattern[i]);
    // The lead byte sets the sequence length. A truncated or invalid sequence becomes one U+FFFD
    // unit of one byte, and each unit takes the literal flag of its first byte.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > pattern.size()) n = pattern.size() - i;
    auto cps = decode_utf8(pattern.substr(i, n));
    std::uint32_t cp = cps && cps->size() == 1 ? (*cps)[0] : 0xFFFD;
    if (!cps || cps->size() != 1) n = 1;
    bool lit = i < literal.size() && literal[i];
    units.push_back({cp, lit});
    i += n;
  }
  if (auto whole = compile(units); whole.error) {
    result.error = whole.error;
    return result;
  }

  // The root the components hang from.
  std::string root;
  size_t start = 0;
  // "X:" is mapped through the drives. An unknown drive answers no matches and no error.
  if (wine::is_windows_drive_path(pattern)) {
    auto mapped = wine::to_native(pattern.substr(0, 2), drives);
    if (!mapped) return result;  // no such drive: nothing matches
    root = *mapped;
    start = 2;
  } else if (!units.empty() && is_sep(units[0])) {
    root.push_back('/');
  }

  std::vector<Component> comps;
  size_t i = start;
  while (i < units.size()) {
    size_t j = i;
    while (j < units.size() && !is_sep(units[j])) ++j;
    if (j > i) {
      std::vector<Unit> part(units.begin() + static_cast<std::ptrdiff_t>(i),
                             units.begin() + static_cast<std::ptrdiff_t>(j));
      Compiled compiled = compile(part);
      if (compiled.error) {
        result.error = compiled.error;
        return result;
      }
      Component comp;
      for (const auto& u : part) comp.text += encode_utf8(u.cp);
      // A component is recursive only when it is exactly `**`. It is wild when any token is not a
      // plain character, so a flagged '*' leaves a component non-wild and it is looked up by name.
      comp.recursive = compiled.tokens.size() == 1 && compiled.tokens[0].kind == Token::Recursive;
      comp.wild = std::any_of(compiled.tokens.begin(), compiled.tokens.end(),
                              [](const Token& t) { return t.kind != Token::Char; });
      comp.tokens = std::move(compiled.tokens);
      comps.push_back(std::move(comp));
    }
    i = j + 1;
  }
  Walker walker(comps, max_matches, cache);
  walker.walk(cache.open(root), 0);
  result.matches = std::move(walker.out);
  return result;
}

}  // namespace tovrin
