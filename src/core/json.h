#pragma once
// JSON text as the page and the records expect it: compact, keys in insertion
// order, invalid UTF-8 from the file system replaced rather than thrown on,
// doubles in shortest round-trip form.
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovrin {

using json = nlohmann::json;                  // for parsing
using ordered_json = nlohmann::ordered_json;  // for writing, declaration order

// Compact text; invalid UTF-8 becomes U+FFFD.
std::string write_json(const ordered_json& value);

// Shortest text that reads back as the same double, with ".0" on whole values
// ("0.0", "45.0", "1.5"); non-finite values are "null".
std::string format_double(double value);

// A JSON string literal (with quotes) of the text, escaped as write_json does.
std::string quote_json(std::string_view text);
// The same, appended to `out`.
void append_quoted_json(std::string& out, std::string_view text);
// True for a byte that stands between the quotes unchanged: ASCII from the
// blank up, other than quote and backslash.
constexpr bool json_plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Arrays and objects nest at most this deep in JSON that reaches the program
// from outside (the page, events, the release server, presets.json). Copying,
// comparing and writing a value recurse once per level, so a deeper text is
// never turned into a value at all.
inline constexpr int kJsonMaxDepth = 127;

enum class JsonFault { None, NotJson, TooDeep };

// Parses JSON text from outside the program. The parser itself does not
// recurse; on a fault the value is discarded (is_discarded()) and `fault`, when
// given, tells which one.
template <typename J>
J parse_json(std::string_view text, JsonFault* fault = nullptr);

// As parse_json, except that only the arrays and objects past the depth limit
// are cut out: each becomes a discarded value where it stood (its member or
// element) and `too_deep` is set. For messages whose outer members are still
// wanted when an inner one is refused. Text that is not JSON gives a discarded
// value with `too_deep` false.
template <typename J>
J parse_json_pruned(std::string_view text, bool& too_deep);

// Reads JSON text event by event through nlohmann's SAX parser (the same
// parser as parse_json; it does not recurse and builds no value), for readers
// that fill their records as the text goes and name the position where they
// stop. `sax` is a handler of nlohmann's SAX interface, called with
// J::number_*_t and J::string_t values.
//
// While it runs, taken() is how many bytes of the text the parser has read.
// The text is read as if one NUL byte followed it (the parser's own end of
// input, which it also takes), so that every token ends with a byte read: a
// number by the byte after it, a string by its closing quote, a literal by its
// last letter. So within a handler call taken() - 1 is the last byte of the
// token just read, or the byte after a number; a byte at text.size() is the
// end of the text.
template <typename J>
class JsonEventReader {
 public:
  explicit JsonEventReader(std::string_view text) : text_(text) {}

  template <typename Sax>
  bool read(Sax& sax) {
    taken_ = 0;
    return J::sax_parse(Byte(text_, 0, &taken_), Byte(text_, text_.size() + 1, &taken_), &sax);
  }
  size_t taken() const { return taken_; }
  std::string_view text() const { return text_; }

 private:
  // An input iterator over the text and the NUL byte after it that records
  // how far it got.
  struct Byte {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Byte(std::string_view text, size_t at, size_t* taken) : text(text), at(at), taken(taken) {}
    char operator*() const { return at < text.size() ? text[at] : '\0'; }
    Byte& operator++() {
      *taken = ++at;
      return *this;
    }
    bool operator==(const Byte& other) const { return at == other.at; }
    bool operator!=(const Byte& other) const { return at != other.at; }

    std::string_view text;
    size_t at;
    size_t* taken;
  };

  std::string_view text_;
  size_t taken_ = 0;
};

extern template json parse_json<json>(std::string_view, JsonFault*);
extern template ordered_json parse_json<ordered_json>(std::string_view, JsonFault*);
extern template json parse_json_pruned<json>(std::string_view, bool&);
extern template ordered_json parse_json_pruned<ordered_json>(std::string_view, bool&);

}  // namespace tovrin
