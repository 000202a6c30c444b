/*
 * Builds the phrases error messages use to name an unexpected JSON value, and copies a JSON scalar
 * into a ScalarValue for the scalar readers. describe_unexpected chooses a phrase by value type,
 * using fixed_shortest for floating values and debug_quoted for strings. scalar_of sets the one
 * field that matches the kind tag.
 */
#include "model/json_readers.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace tovrin {
namespace {

// Shortest round-trip digits written out in fixed notation (never an exponent),
// with ".0" on whole values: 5.0, 1.5, 1000.0, 0.0000001.
std::string fixed_shortest(double value) {
  char buf[64];
  // Scientific format with no precision yields the shortest digits that read back as the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  // If to_chars fails, the description falls back to "0.0".
  if (ec != std::errc()) return "0.0";
  std::string sci(buf, end);
  std::string out;
  size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  // stoi accepts the signed exponent, so "+03" gives 3 and "-07" gives -7.
  int exponent = std::stoi(sci.substr(e + 1));
  // digits = d1 d2 d3 ..., value = d1.d2d3... * 10^exponent
  int point = exponent + 1;  // digits before the decimal point
  std::string int_part;
  std::string frac_part;
  // Example: 1e-7 is "1e-07", so point is -6, the integer part is "0" and the fraction is six
  // zeros then "1", giving 0.0000001.
  if (point <= 0) {
    int_part = "0";
    frac_part = std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    int_part = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    int_part = digits.substr(0, static_cast<size_t>(point));
    frac_part = digits.substr(static_cast<size_t>(point));
  }
  while (!frac_part.empty() && frac_part.back() == '0') frac_part.pop_back();
  // push_back rather than = "0": GCC 12 at -O3 reports the assignment as an
  // overlapping copy (-Wrestrict), wrongly.
  if (frac_part.empty()) frac_part.push_back('0');
  return out + int_part + "." + frac_part;
}

}  // namespace

std::string debug_quoted(std::string_view text, NulQuote nul) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        if (nul == NulQuote::ShortEscape) {
          out += "\\0";
          break;
        }
        [[fallthrough]];
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + fixed_shortest(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    // A discarded value is described as "unit value", the same as any type not listed.
    case json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::optional<ScalarValue> scalar_of(const json& value) {
  using Kind = ScalarValue::Kind;
  switch (value.type()) {
    case json::value_t::null:
      return ScalarValue(Kind::Null);
    case json::value_t::boolean: {
      ScalarValue scalar(Kind::Boolean);
      scalar.boolean = value.get<bool>();
      return scalar;
    }
    case json::value_t::number_integer: {
      ScalarValue scalar(Kind::Integer);
      scalar.integer = value.get<int64_t>();
      return scalar;
    }
    case json::value_t::number_unsigned: {
      ScalarValue scalar(Kind::UnsignedInteger);
      scalar.unsigned_integer = value.get<uint64_t>();
      return scalar;
    }
    case json::value_t::number_float: {
      ScalarValue scalar(Kind::Floating);
      scalar.floating = value.get<double>();
      return scalar;
    }
    case json::value_t::string: {
      ScalarValue scalar(Kind::Text);
      scalar.text = value.get_ref<const std::string&>();
      return scalar;
    }
    // Arrays, objects, binary values and discarded values have no scalar.
    default:
      return std::nullopt;
  }
}

}  // namespace tovrin
