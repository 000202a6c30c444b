#pragma once
// Strict readers of the records and plain values the page sends as command
// arguments. A record is read from an object (fields by exact key, members
// taken in ascending byte order of key, unknown keys skipped unread) or from an
// array (fields by position). Nothing is coerced: integers only as JSON
// integers within range, booleans only as true/false, null only where optional.
// Errors are the exact texts the page sees inside the argument error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "model/records.h"

namespace tovrin {

// The description of a value found where something else was expected:
// "null", "boolean `true`", "integer `-5`", "floating point `5.0`",
// "string \"5\"", "sequence", "map".
std::string describe_unexpected(const json& value);

// How debug_quoted writes a NUL byte: "\0", or "\u{0}" as other control
// characters are written.
enum class NulQuote { short_escape, code_point };

// A text as an error names it: in double quotes, with quote, backslash, line
// break, carriage return and tab escaped, other control characters and DEL as
// "\u{hex}", every other byte as it stands.
std::string debug_quoted(std::string_view text, NulQuote nul = NulQuote::short_escape);

// Plain values. Failure texts:
//   "invalid type: {desc}, expected i64" / "expected i32" / "expected a boolean" /
//   "expected a string" / "expected a sequence" (lists),
//   "invalid value: integer `{n}`, expected i64" / "expected i32" (out of range).
Result<int64_t> read_i64(const json& value);
Result<int32_t> read_i32(const json& value);
Result<bool> read_bool(const json& value);
Result<std::string> read_string(const json& value);
// null gives absent; anything else reads as the plain type.
Result<std::optional<int64_t>> read_optional_i64(const json& value);
Result<std::optional<int32_t>> read_optional_i32(const json& value);
Result<std::optional<bool>> read_optional_bool(const json& value);
Result<std::optional<std::string>> read_optional_string(const json& value);
// A JSON array of i64, order kept; a bad element gives that element's text.
Result<std::vector<int64_t>> read_i64_list(const json& value);

// Records: an object or an array; any other value gives
// "invalid type: {desc}, expected struct Game" (and so on per record).
Result<Game> deserialize_game(const json& value);
Result<NewGame> deserialize_new_game(const json& value);
Result<Companion> deserialize_companion(const json& value);
Result<NewCompanion> deserialize_new_companion(const json& value);
Result<NewGameCompanion> deserialize_new_game_companion(const json& value);
Result<UpdateGameCompanion> deserialize_update_game_companion(const json& value);

// The array form of any of the six records above; anything but a JSON array
// gives the same "invalid type" text.
template <typename R>
Result<R> deserialize_seq(const json& array);

}  // namespace tovrin
