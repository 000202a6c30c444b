#include "presets/presets.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "core/json.h"
#include "core/log.h"
#include "core/utf8.h"

namespace tovrin {
namespace presets_data {
extern const char kBytes[];
extern const std::size_t kSize;
}  // namespace presets_data

namespace {

// The limit every reader of JSON from outside keeps.
constexpr int kMaxDepth = kJsonMaxDepth;

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A strict, streaming reader: records read their members as the text goes, so
// the first bad value or repeated key ends the reading where it stands.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  [[noreturn]] void fail(const std::string& msg) const {
    size_t line = 1, start = 0;
    size_t end = pos_ < t_.size() ? pos_ : t_.size();
    for (size_t i = 0; i < end; ++i)
      if (t_[i] == '\n') {
        ++line;
        start = i + 1;
      }
    // The column of the character reading stopped at (1-based), or of the last one at the end.
    const size_t column = pos_ < t_.size() ? end - start + 1 : end - start;
    throw ReadError(msg + " at line " + std::to_string(line) + " column " + std::to_string(column));
  }

  void ws() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }
  int peek() {
    ws();
    return pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_]) : -1;
  }
  bool at_end() { return peek() == -1; }

  void open() {
    if (depth_ >= kMaxDepth) fail("recursion limit exceeded");
    ++depth_;
    ++pos_;
  }
  void close() {
    --depth_;
    ++pos_;
  }

  // Object members: call first with first=true after open().
  // Answers false at the closing brace (consumed), else leaves the key read.
  bool next_key(bool first, std::string& key) {
    int c = peek();
    if (c == -1) fail("EOF while parsing an object");
    if (c == '}') {
      if (!first) fail("trailing comma");
      close();
      return false;
    }
    if (c != '"') fail("key must be a string");
    key = string_token();
    if (peek() != ':') fail(pos_ >= t_.size() ? "EOF while parsing an object" : "expected `:`");
    ++pos_;
    return true;
  }
  // After a member's value: true when another member follows.
  bool after_member() {
    int c = peek();
    if (c == ',') {
      ++pos_;
      if (peek() == '}') fail("trailing comma");
      return true;
    }
    if (c == '}') {
      close();
      return false;
    }
    if (c == -1) fail("EOF while parsing an object");
    fail("expected `,` or `}`");
  }

  // Array elements: answers whether another element follows (the closing
  // bracket is left for end_seq).
  bool has_element(bool first) {
    int c = peek();
    if (c == -1) fail("EOF while parsing a list");
    if (c == ']') return false;
    if (!first) {
      if (c != ',') fail("expected `,` or `]`");
      ++pos_;
      c = peek();
      if (c == ']') fail("trailing comma");
      if (c == -1) fail("EOF while parsing a list");
    }
    return true;
  }
  void end_seq() {
    int c = peek();
    if (c == ']') {
      close();
      return;
    }
    if (c == ',') {
      ++pos_;
      if (peek() == ']') fail("trailing comma");
      fail("trailing characters");
    }
    if (c == -1) fail("EOF while parsing a list");
    fail("trailing characters");
  }

  [[noreturn]] void invalid_type(const std::string& expected) {
    std::string desc = describe();
    fail("invalid type: " + desc + ", expected " + expected);
  }

  std::string read_string() {
    if (peek() != '"') invalid_type("a string");
    return string_token();
  }
  std::optional<std::string> read_opt_string() {
    if (peek() == 'n') {
      ident("null");
      return std::nullopt;
    }
    return read_string();
  }
  std::vector<std::string> read_string_list() {
    std::vector<std::string> out;
    if (peek() != '[') invalid_type("a sequence");
    open();
    for (bool first = true; has_element(first); first = false) out.push_back(read_string());
    end_seq();
    return out;
  }
  bool read_bool() {
    int c = peek();
    if (c == 't') {
      ident("true");
      return true;
    }
    if (c == 'f') {
      ident("false");
      return false;
    }
    invalid_type("a boolean");
  }
  std::int32_t read_i32() {
    int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type("i32");
    Number n = number_token();
    if (n.is_float) fail("invalid type: floating point `" + format_double(n.d) + "`, expected i32");
    if (n.neg) {
      if (n.i < INT32_MIN) fail("invalid value: integer `" + std::to_string(n.i) + "`, expected i32");
      return static_cast<std::int32_t>(n.i);
    }
    if (n.u > static_cast<std::uint64_t>(INT32_MAX))
      fail("invalid value: integer `" + std::to_string(n.u) + "`, expected i32");
    return static_cast<std::int32_t>(n.u);
  }

  void skip_value() {
    int c = peek();
    switch (c) {
      case -1:
        fail("EOF while parsing a value");
      case '"':
        string_token();
        return;
      case 'n':
        ident("null");
        return;
      case 't':
        ident("true");
        return;
      case 'f':
        ident("false");
        return;
      case '[':
        open();
        for (bool first = true; has_element(first); first = false) skip_value();
        end_seq();
        return;
      case '{': {
        open();
        std::string key;
        if (!next_key(true, key)) return;
        do skip_value();
        while (after_member() && next_key(false, key));
        return;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          number_token();
          return;
        }
        fail("expected value");
    }
  }

 private:
  struct Number {
    bool is_float = false;
    bool neg = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
  };

  void ident(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    for (size_t k = 0; k < n; ++k) {
      if (pos_ >= t_.size()) fail("EOF while parsing a value");
      if (t_[pos_] != word[k]) fail("expected ident");
      ++pos_;
    }
  }

  std::string describe() {
    int c = peek();
    switch (c) {
      case -1:
        fail("EOF while parsing a value");
      case 'n':
        ident("null");
        return "null";
      case 't':
        ident("true");
        return "boolean `true`";
      case 'f':
        ident("false");
        return "boolean `false`";
      case '[':
        return "sequence";
      case '{':
        return "map";
      case '"': {
        std::string s = string_token();
        std::string out = "string \"";
        for (unsigned char ch : s) {
          if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
          } else if (ch == '\n') {
            out += "\\n";
          } else if (ch == '\r') {
            out += "\\r";
          } else if (ch == '\t') {
            out += "\\t";
          } else if (ch < 0x20 || ch == 0x7F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", ch);
            out += buf;
          } else {
            out += static_cast<char>(ch);
          }
        }
        return out + "\"";
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n = number_token();
          if (n.is_float) return "floating point `" + format_double(n.d) + "`";
          return "integer `" + (n.neg ? std::to_string(n.i) : std::to_string(n.u)) + "`";
        }
        fail("expected value");
    }
  }

  Number number_token() {
    size_t start = pos_;
    bool neg = false;
    if (t_[pos_] == '-') {
      neg = true;
      ++pos_;
    }
    auto digit = [&](size_t p) { return p < t_.size() && t_[p] >= '0' && t_[p] <= '9'; };
    if (!digit(pos_)) fail("invalid number");
    if (t_[pos_] == '0') {
      ++pos_;
      if (digit(pos_)) fail("invalid number");
    } else {
      while (digit(pos_)) ++pos_;
    }
    bool is_float = false;
    if (pos_ < t_.size() && t_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (!digit(pos_)) fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    Number n;
    n.neg = neg;
    std::string text(t_.substr(start, pos_ - start));
    if (!is_float) {
      const char* b = text.data() + (neg ? 1 : 0);
      const char* e = text.data() + text.size();
      if (neg) {
        std::uint64_t mag = 0;
        auto r = std::from_chars(b, e, mag);
        if (r.ec == std::errc() && mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
          n.i = mag == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(mag);
          return n;
        }
      } else {
        auto r = std::from_chars(b, e, n.u);
        if (r.ec == std::errc()) return n;
      }
    }
    n.is_float = true;
    n.d = std::strtod(text.c_str(), nullptr);
    return n;
  }

  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= t_.size()) fail("EOF while parsing a string");
      char ch = t_[pos_++];
      v <<= 4;
      if (ch >= '0' && ch <= '9')
        v |= static_cast<unsigned>(ch - '0');
      else if (ch >= 'a' && ch <= 'f')
        v |= static_cast<unsigned>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F')
        v |= static_cast<unsigned>(ch - 'A' + 10);
      else
        fail("invalid escape");
    }
    return v;
  }

  // One UTF-8 sequence starting at pos_, checked; appended raw.
  void utf8_char(std::string& out) {
    unsigned char c = static_cast<unsigned char>(t_[pos_]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (n == 9 || pos_ + n >= t_.size()) fail("invalid unicode code point");
    unsigned cp = n == 0 ? c : n == 1 ? (c & 0x1Fu) : n == 2 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(t_[pos_ + k]);
      if ((d & 0xC0) != 0x80) fail("invalid unicode code point");
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      fail("invalid unicode code point");
    out.append(t_.substr(pos_, n + 1));
    pos_ += n + 1;
  }

  std::string string_token() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= t_.size()) fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        if (c < 0x80) {
          out += static_cast<char>(c);
          ++pos_;
        } else {
          utf8_char(out);
        }
        continue;
      }
      ++pos_;
      if (pos_ >= t_.size()) fail("EOF while parsing a string");
      char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u')
              fail("unexpected end of hex escape");
            pos_ += 2;
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  std::string_view t_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// A record's walk: object members in text order or array elements by position.
// `fields` are the member names in declaration order; `read(i)` reads member i;
// `required(i)` tells whether a missing member fails.
template <typename ReadField, typename Required>
void read_record(Reader& r, const char* expected, const std::vector<const char*>& fields, ReadField read,
                 Required required, std::vector<bool>& seen) {
  int c = r.peek();
  if (c == '{') {
    r.open();
    std::string key;
    for (bool first = true; r.next_key(first, key); first = false) {
      size_t i = 0;
      while (i < fields.size() && key != fields[i]) ++i;
      if (i == fields.size()) {
        r.skip_value();
      } else {
        if (seen[i]) r.fail(std::string("duplicate field `") + fields[i] + "`");
        seen[i] = true;
        read(i);
      }
      if (!r.after_member()) break;
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && required(i)) r.fail(std::string("missing field `") + fields[i] + "`");
    return;
  }
  if (c == '[') {
    r.open();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!r.has_element(i == 0)) {
        if (required(i))
          r.fail("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                 std::to_string(fields.size()) + " elements");
        break;
      }
      seen[i] = true;
      read(i);
    }
    r.end_seq();
    return;
  }
  r.invalid_type(expected);
}

GamePreset read_game(Reader& r) {
  static const std::vector<const char*> fields = {"id", "name", "exe_names", "icon", "color", "paths", "steam_folder"};
  GamePreset g;
  std::vector<bool> seen(fields.size());
  read_record(
      r, "struct GamePreset", fields,
      [&](size_t i) {
        switch (i) {
          case 0: g.id = r.read_string(); break;
          case 1: g.name = r.read_string(); break;
          case 2: g.exe_names = r.read_string_list(); break;
          case 3: g.icon = r.read_string(); break;
          case 4: g.color = r.read_string(); break;
          case 5: g.paths = r.read_string_list(); break;
          default: g.steam_folder = r.read_opt_string(); break;
        }
      },
      [](size_t i) { return i < 5; }, seen);
  return g;
}

CompanionPreset read_companion(Reader& r) {
  static const std::vector<const char*> fields = {"id", "name", "icon", "paths", "recommended_delay",
                                                  "recommended_auto_close", "notes"};
  CompanionPreset p;
  std::vector<bool> seen(fields.size());
  read_record(
      r, "struct CompanionPreset", fields,
      [&](size_t i) {
        switch (i) {
          case 0: p.id = r.read_string(); break;
          case 1: p.name = r.read_string(); break;
          case 2: p.icon = r.read_string(); break;
          case 3: p.paths = r.read_string_list(); break;
          case 4: p.recommended_delay = r.read_i32(); break;
          case 5: p.recommended_auto_close = r.read_bool(); break;
          default: p.notes = r.read_opt_string(); break;
        }
      },
      [](size_t i) { return i < 6; }, seen);
  return p;
}

template <typename T, typename F>
std::vector<T> read_list(Reader& r, F read_one) {
  std::vector<T> out;
  if (r.peek() != '[') r.invalid_type("a sequence");
  r.open();
  for (bool first = true; r.has_element(first); first = false) out.push_back(read_one(r));
  r.end_seq();
  return out;
}

}  // namespace

std::string_view presets_json() { return std::string_view(presets_data::kBytes, presets_data::kSize); }

Result<PresetsFile> parse_presets_file(std::string_view text) {
  Reader r(text);
  PresetsFile file;
  try {
    static const std::vector<const char*> fields = {"companions", "games"};
    std::vector<bool> seen(fields.size());
    read_record(
        r, "struct PresetsFile", fields,
        [&](size_t i) {
          if (i == 0)
            file.companions = read_list<CompanionPreset>(r, read_companion);
          else
            file.games = read_list<GamePreset>(r, read_game);
        },
        [](size_t) { return true; }, seen);
    if (!r.at_end()) r.fail("trailing characters");
  } catch (const ReadError& e) {
    return make_error(e.what());
  }
  return file;
}

std::optional<PresetsFile> load_presets() { return load_presets(presets_json()); }

std::optional<PresetsFile> load_presets(std::string_view document) {
  auto parsed = parse_presets_file(document);
  if (!parsed) {
    log::get("tovrin_lib::presets")->error("Failed to parse presets.json: {}", parsed.error());
    return std::nullopt;
  }
  return std::move(parsed).value();
}

std::vector<GamePreset> get_game_presets() {
  auto file = load_presets();
  return file ? std::move(file->games) : std::vector<GamePreset>{};
}

std::vector<CompanionPreset> get_companion_presets() {
  auto file = load_presets();
  return file ? std::move(file->companions) : std::vector<CompanionPreset>{};
}

}  // namespace tovrin
