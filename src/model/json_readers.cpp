#include "model/json_readers.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <system_error>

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

std::string debug_quoted(const std::string& text) {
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
        out += "\\0";
        break;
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

}  // namespace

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
  auto r = read(value);
  if (!r) return make_error(r.error());
  return std::optional<T>(std::move(r).value());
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
  for (const auto& element : value) {
    auto id = read_i64(element);
    if (!id) return make_error(id.error());
    ids.push_back(*id);
  }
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

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// One field of a record: its exact key, whether it may be left out, and how
// its value is read into the record (nullopt on success, else the error text).
template <typename R>
struct Field {
  const char* name;
  bool required;
  std::function<std::optional<std::string>(const json&, R&)> read;
};

template <typename R, typename T>
Field<R> field(const char* name, T R::*member) {
  return Field<R>{name, !is_optional<T>::value,
                  [member](const json& v, R& record) -> std::optional<std::string> {
                    auto r = read_as<T>(v);
                    if (!r) return r.error();
                    record.*member = std::move(r).value();
                    return std::nullopt;
                  }};
}

template <typename R>
struct RecordShape {
  const char* name;  // "Game"
  std::vector<Field<R>> fields;
};

template <typename R>
Result<R> read_seq(const json& array, const RecordShape<R>& shape) {
  R record{};
  const size_t n = shape.fields.size();
  const size_t len = array.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= len) {
      return make_error("invalid length " + std::to_string(len) + ", expected struct " +
                        shape.name + " with " + std::to_string(n) + " elements");
    }
    if (auto err = shape.fields[i].read(array[i], record)) return make_error(*err);
  }
  if (len > n) {
    return make_error("invalid length " + std::to_string(len) + ", expected fewer elements in array");
  }
  return record;
}

template <typename R>
Result<R> read_object(const json& object, const RecordShape<R>& shape) {
  R record{};
  std::vector<bool> seen(shape.fields.size(), false);
  // json's object map iterates keys in ascending byte order.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (key != shape.fields[i].name) continue;
      if (auto err = shape.fields[i].read(it.value(), record)) return make_error(*err);
      seen[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) {
      return make_error(std::string("missing field `") + shape.fields[i].name + "`");
    }
  }
  return record;
}

template <typename R>
Result<R> read_record(const json& value, const RecordShape<R>& shape) {
  if (value.is_object()) return read_object(value, shape);
  if (value.is_array()) return read_seq(value, shape);
  return make_error("invalid type: " + describe_unexpected(value) + ", expected struct " + shape.name);
}

const RecordShape<Game>& game_shape() {
  static const RecordShape<Game> shape{
      "Game",
      {field("id", &Game::id), field("name", &Game::name), field("exe_name", &Game::exe_name),
       field("exe_path", &Game::exe_path), field("icon", &Game::icon), field("color", &Game::color),
       field("detect_method", &Game::detect_method), field("poll_interval", &Game::poll_interval),
       field("auto_launch", &Game::auto_launch), field("quick_launch", &Game::quick_launch),
       field("sort_order", &Game::sort_order)}};
  return shape;
}

const RecordShape<NewGame>& new_game_shape() {
  static const RecordShape<NewGame> shape{
      "NewGame",
      {field("name", &NewGame::name), field("exe_name", &NewGame::exe_name),
       field("exe_path", &NewGame::exe_path), field("icon", &NewGame::icon),
       field("color", &NewGame::color), field("detect_method", &NewGame::detect_method),
       field("poll_interval", &NewGame::poll_interval), field("auto_launch", &NewGame::auto_launch),
       field("quick_launch", &NewGame::quick_launch)}};
  return shape;
}

const RecordShape<Companion>& companion_shape() {
  static const RecordShape<Companion> shape{
      "Companion",
      {field("id", &Companion::id), field("name", &Companion::name),
       field("exe_path", &Companion::exe_path), field("icon", &Companion::icon),
       field("args", &Companion::args), field("working_dir", &Companion::working_dir)}};
  return shape;
}

const RecordShape<NewCompanion>& new_companion_shape() {
  static const RecordShape<NewCompanion> shape{
      "NewCompanion",
      {field("name", &NewCompanion::name), field("exe_path", &NewCompanion::exe_path),
       field("icon", &NewCompanion::icon), field("args", &NewCompanion::args),
       field("working_dir", &NewCompanion::working_dir)}};
  return shape;
}

const RecordShape<NewGameCompanion>& new_game_companion_shape() {
  static const RecordShape<NewGameCompanion> shape{
      "NewGameCompanion",
      {field("game_id", &NewGameCompanion::game_id),
       field("companion_id", &NewGameCompanion::companion_id),
       field("launch_delay", &NewGameCompanion::launch_delay),
       field("auto_close", &NewGameCompanion::auto_close),
       field("enabled", &NewGameCompanion::enabled)}};
  return shape;
}

const RecordShape<UpdateGameCompanion>& update_game_companion_shape() {
  static const RecordShape<UpdateGameCompanion> shape{
      "UpdateGameCompanion",
      {field("id", &UpdateGameCompanion::id),
       field("launch_delay", &UpdateGameCompanion::launch_delay),
       field("auto_close", &UpdateGameCompanion::auto_close),
       field("enabled", &UpdateGameCompanion::enabled),
       field("sort_order", &UpdateGameCompanion::sort_order)}};
  return shape;
}

template <typename R>
Result<R> seq_only(const json& array, const RecordShape<R>& shape) {
  if (!array.is_array()) {
    return make_error("invalid type: " + describe_unexpected(array) + ", expected struct " + shape.name);
  }
  return read_seq(array, shape);
}

}  // namespace

Result<Game> deserialize_game(const json& v) { return read_record(v, game_shape()); }
Result<NewGame> deserialize_new_game(const json& v) { return read_record(v, new_game_shape()); }
Result<Companion> deserialize_companion(const json& v) { return read_record(v, companion_shape()); }
Result<NewCompanion> deserialize_new_companion(const json& v) {
  return read_record(v, new_companion_shape());
}
Result<NewGameCompanion> deserialize_new_game_companion(const json& v) {
  return read_record(v, new_game_companion_shape());
}
Result<UpdateGameCompanion> deserialize_update_game_companion(const json& v) {
  return read_record(v, update_game_companion_shape());
}

Result<Game> deserialize_game_seq(const json& a) { return seq_only(a, game_shape()); }
Result<NewGame> deserialize_new_game_seq(const json& a) { return seq_only(a, new_game_shape()); }
Result<Companion> deserialize_companion_seq(const json& a) { return seq_only(a, companion_shape()); }
Result<NewCompanion> deserialize_new_companion_seq(const json& a) {
  return seq_only(a, new_companion_shape());
}
Result<NewGameCompanion> deserialize_new_game_companion_seq(const json& a) {
  return seq_only(a, new_game_companion_shape());
}
Result<UpdateGameCompanion> deserialize_update_game_companion_seq(const json& a) {
  return seq_only(a, update_game_companion_shape());
}

}  // namespace tovrin
