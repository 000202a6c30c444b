#include "model/json_readers.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include "model/record_fields.h"

namespace tovrin {
namespace {

std::string invalid_type(const json& value, const char* expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + expected;
}

std::string invalid_value(const std::string& digits, const char* expected) {
  return "invalid value: integer `" + digits + "`, expected " + expected;
}

// Shortest round-trip digits written out in fixed notation (never an exponent),
// with ".0" on whole values: 5.0, 1.5, 1000.0, 0.0000001.
std::string fixed_shortest(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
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
  int exponent = std::stoi(sci.substr(e + 1));
  // digits = d1 d2 d3 ..., value = d1.d2d3... * 10^exponent
  int point = exponent + 1;  // digits before the decimal point
  std::string int_part;
  std::string frac_part;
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
  if (frac_part.empty()) frac_part = "0";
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
        if (nul == NulQuote::short_escape) {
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
    case json::value_t::discarded:
      break;
  }
  return "unit value";
}

Result<int64_t> read_i64(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return make_error(invalid_value(std::to_string(u), "i64"));
    }
    return static_cast<int64_t>(u);
  }
  return make_error(invalid_type(value, "i64"));
}

Result<int32_t> read_i32(const json& value) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return make_error(invalid_value(std::to_string(u), "i32"));
    return static_cast<int32_t>(u);
  }
  if (value.is_number_integer()) {
    int64_t i = value.get<int64_t>();
    if (i < lo || i > hi) return make_error(invalid_value(std::to_string(i), "i32"));
    return static_cast<int32_t>(i);
  }
  return make_error(invalid_type(value, "i32"));
}

Result<bool> read_bool(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return make_error(invalid_type(value, "a boolean"));
}

Result<std::string> read_string(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return make_error(invalid_type(value, "a string"));
}

namespace {
template <typename T, typename Read>
Result<std::optional<T>> read_optional(const json& value, Read read) {
  if (value.is_null()) return std::optional<T>();
  return std::optional<T>(TOVRIN_TRY(read(value)));
}
}  // namespace

Result<std::optional<int64_t>> read_optional_i64(const json& value) {
  return read_optional<int64_t>(value, read_i64);
}
Result<std::optional<int32_t>> read_optional_i32(const json& value) {
  return read_optional<int32_t>(value, read_i32);
}
Result<std::optional<bool>> read_optional_bool(const json& value) {
  return read_optional<bool>(value, read_bool);
}
Result<std::optional<std::string>> read_optional_string(const json& value) {
  return read_optional<std::string>(value, read_string);
}

Result<std::vector<int64_t>> read_i64_list(const json& value) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<int64_t> ids;
  ids.reserve(value.size());
  for (const auto& element : value) ids.push_back(TOVRIN_TRY(read_i64(element)));
  return ids;
}

namespace {

template <typename T>
Result<T> read_as(const json& v);
template <>
Result<int64_t> read_as<int64_t>(const json& v) { return read_i64(v); }
template <>
Result<int32_t> read_as<int32_t>(const json& v) { return read_i32(v); }
template <>
Result<bool> read_as<bool>(const json& v) { return read_bool(v); }
template <>
Result<std::string> read_as<std::string>(const json& v) { return read_string(v); }
template <>
Result<std::optional<int32_t>> read_as<std::optional<int32_t>>(const json& v) {
  return read_optional_i32(v);
}
template <>
Result<std::optional<bool>> read_as<std::optional<bool>>(const json& v) {
  return read_optional_bool(v);
}
template <>
Result<std::optional<std::string>> read_as<std::optional<std::string>>(const json& v) {
  return read_optional_string(v);
}

// Reads one field's value into the record.
template <typename F>
Result<void> read_field(const F& f, const json& v, typename F::Record& record) {
  record.*f.member = TOVRIN_TRY(read_as<typename F::Type>(v));
  return {};
}

// The first `len` fields (all of them when there are more elements), in order,
// up to the first that does not read.
template <typename R, size_t... I>
Result<void> read_fields_seq(const json& array, size_t len, R& record, std::index_sequence<I...>) {
  Result<void> read;
  static_cast<void>(((I < len && (read = read_field(std::get<I>(RecordFields<R>::fields), array[I], record))) && ...));
  return read;
}

template <typename R>
Result<R> read_seq(const json& array) {
  constexpr size_t n = field_count<R>;
  const size_t len = array.size();
  R record{};
  TOVRIN_TRY(read_fields_seq(array, len, record, std::make_index_sequence<n>{}));
  if (len < n) {
    return make_error("invalid length " + std::to_string(len) + ", expected struct " +
                      std::string(RecordFields<R>::name) + " with " + std::to_string(n) + " elements");
  }
  if (len > n) {
    return make_error("invalid length " + std::to_string(len) + ", expected fewer elements in array");
  }
  return record;
}

template <typename R, size_t... I>
Result<R> read_object(const json& object, std::index_sequence<I...>) {
  R record{};
  bool seen[sizeof...(I)] = {};
  // json's object map iterates keys in ascending byte order.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    Result<void> read;
    static_cast<void>(
        ((key == std::get<I>(RecordFields<R>::fields).name
              ? (read = read_field(std::get<I>(RecordFields<R>::fields), it.value(), record), seen[I] = true)
              : false) ||
         ...));
    TOVRIN_TRY(read);
  }
  std::optional<std::string> missing;
  static_cast<void>(
      ((!is_optional_v<typename std::tuple_element_t<I, std::decay_t<decltype(RecordFields<R>::fields)>>::Type> &&
                !seen[I]
            ? (missing = "missing field `" + std::string(std::get<I>(RecordFields<R>::fields).name) + "`", true)
            : false) ||
       ...));
  if (missing) return make_error(*missing);
  return record;
}

template <typename R>
Result<R> read_record(const json& value) {
  if (value.is_object()) return read_object<R>(value, std::make_index_sequence<field_count<R>>{});
  if (value.is_array()) return read_seq<R>(value);
  return make_error("invalid type: " + describe_unexpected(value) + ", expected struct " +
                    std::string(RecordFields<R>::name));
}

}  // namespace

Result<Game> deserialize_game(const json& v) { return read_record<Game>(v); }
Result<NewGame> deserialize_new_game(const json& v) { return read_record<NewGame>(v); }
Result<Companion> deserialize_companion(const json& v) { return read_record<Companion>(v); }
Result<NewCompanion> deserialize_new_companion(const json& v) { return read_record<NewCompanion>(v); }
Result<NewGameCompanion> deserialize_new_game_companion(const json& v) { return read_record<NewGameCompanion>(v); }
Result<UpdateGameCompanion> deserialize_update_game_companion(const json& v) {
  return read_record<UpdateGameCompanion>(v);
}

template <typename R>
Result<R> deserialize_seq(const json& array) {
  if (!array.is_array()) {
    return make_error("invalid type: " + describe_unexpected(array) + ", expected struct " +
                      std::string(RecordFields<R>::name));
  }
  return read_seq<R>(array);
}

template Result<Game> deserialize_seq(const json&);
template Result<NewGame> deserialize_seq(const json&);
template Result<Companion> deserialize_seq(const json&);
template Result<NewCompanion> deserialize_seq(const json&);
template Result<NewGameCompanion> deserialize_seq(const json&);
template Result<UpdateGameCompanion> deserialize_seq(const json&);

}  // namespace tovrin
