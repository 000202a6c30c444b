#pragma once
// JSON text as the page and the records expect it: compact, keys in insertion
// order, invalid UTF-8 from the file system replaced rather than thrown on,
// doubles in shortest round-trip form.
#include <nlohmann/json.hpp>

#include <string>

namespace tovrin {

using json = nlohmann::json;                  // for parsing
using ordered_json = nlohmann::ordered_json;  // for writing, declaration order

// Compact text; invalid UTF-8 becomes U+FFFD.
std::string write_json(const ordered_json& value);

// Shortest text that reads back as the same double, with ".0" on whole values
// ("0.0", "45.0", "1.5"); non-finite values are "null".
std::string format_double(double value);

// A JSON string literal (with quotes) of the text, escaped as write_json does.
std::string quote_json(const std::string& text);

}  // namespace tovrin
