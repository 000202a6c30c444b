#pragma once
// JSON text as the page and the records expect it: compact, keys in insertion
// order, invalid UTF-8 from the file system replaced rather than thrown on,
// doubles in shortest round-trip form.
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
// True when every byte of the text is plain.
bool json_plain_text(std::string_view text);

// Arrays and objects nest at most this deep in JSON that reaches the program
// from outside (the page, events, the release server, presets.json). Copying,
// comparing and writing a value recurse once per level, so a deeper text is
// never turned into a value at all.
inline constexpr int kJsonMaxDepth = 127;

enum class JsonFault { none, not_json, too_deep };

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

extern template json parse_json<json>(std::string_view, JsonFault*);
extern template ordered_json parse_json<ordered_json>(std::string_view, JsonFault*);
extern template json parse_json_pruned<json>(std::string_view, bool&);
extern template ordered_json parse_json_pruned<ordered_json>(std::string_view, bool&);

}  // namespace tovrin
