#pragma once
// The scalar types a record field or a command argument may have, one entry
// each: the JSON value it takes, how the readers' texts name it, the range it
// holds and how it is written. Both readers (model/json_readers.h for the
// page's arguments, model/json_text_reader.h for the presets document) and the
// writer (model/json_writer.h) go through these entries alone, so a field of a
// new scalar type needs one entry here and nothing more (a stored one also a
// column type, db/rows.h). The texts both readers give a value that does not
// fit are here too; each reader describes the value found in its own words.
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "model/record_fields.h"
#include "model/records.h"

namespace tovrin {

// A JSON value that is no array or object, as a reader found it.
struct ScalarValue {
  enum class Kind { Null, Boolean, Integer, UnsignedInteger, Floating, Text };
  explicit ScalarValue(Kind kind) : kind(kind) {}

  Kind kind;
  bool boolean = false;
  int64_t integer = 0;  // below zero: nlohmann reads the others as unsigned
  uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
};

// What became of a scalar offered to a field; each reader words a refusal
// with its own description of the value.
enum class Fit { Taken, WrongType, OutOfRange };

// "invalid type: {found}, expected {expected}".
inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

// "invalid value: {found}, expected {expected}", for a value of the right
// kind that the field's type cannot hold; `found` is the reader's own
// description of the value, as in the invalid-type text.
inline std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// How the invalid-type text names the two things a value must be that are
// not scalars: a list and a record.
inline constexpr std::string_view kExpectedList = "a sequence";
template <FieldRecord R>
std::string expected_record() {
  return "struct " + std::string(RecordFields<R>::name);
}

// The entry of each scalar type: `expected`, its name in the invalid-type
// text; `take`, which reads a scalar into a field (moving its text out) or
// tells why it does not fit (Fit::OutOfRange for a value of the right kind it
// cannot hold); `write`, which puts its JSON text to the writer's output
// (model/json_writer.h). An entry whose out-of-range refusal should name
// what it takes otherwise than `expected` does says so in `expected_value`
// ("invalid value: string \"x\", expected {expected_value}"). A type without
// `take` is only ever written; an optional is written by the writer as its
// value or null.
template <typename T>
struct JsonScalar;

template <typename T>
concept JsonScalarType = requires { JsonScalar<T>::expected; };

// How the invalid-value text names what a value of T must be: the entry's
// `expected_value`, or else its `expected`.
template <JsonScalarType T>
constexpr std::string_view expected_value_of() {
  if constexpr (requires { JsonScalar<T>::expected_value; }) {
    return JsonScalar<T>::expected_value;
  } else {
    return JsonScalar<T>::expected;
  }
}

template <>
struct JsonScalar<std::string> {
  static constexpr std::string_view expected = "a string";
  static Fit take(ScalarValue& value, std::string& field) {
    if (value.kind != ScalarValue::Kind::Text) return Fit::WrongType;
    field = std::move(value.text);
    return Fit::Taken;
  }
  template <typename Out>
  static void write(Out& out, const std::string& value) {
    out.quoted(value);
  }
};

template <>
struct JsonScalar<bool> {
  static constexpr std::string_view expected = "a boolean";
  static Fit take(ScalarValue& value, bool& field) {
    if (value.kind != ScalarValue::Kind::Boolean) return Fit::WrongType;
    field = value.boolean;
    return Fit::Taken;
  }
  template <typename Out>
  static void write(Out& out, bool value) {
    out.put(value ? std::string_view("true") : std::string_view("false"));
  }
};

// "i32", "u64"…: the letter of its signedness and its width in bits.
template <std::integral I>
inline constexpr auto kIntegerName = [] {
  constexpr int bits = std::numeric_limits<std::make_unsigned_t<I>>::digits;
  std::array<char, 4> name{};
  name[0] = std::is_signed_v<I> ? 'i' : 'u';
  if constexpr (bits >= 10) {
    name[1] = static_cast<char>('0' + bits / 10);
    name[2] = static_cast<char>('0' + bits % 10);
  } else {
    name[1] = static_cast<char>('0' + bits);
  }
  return name;
}();

// Integers only as JSON integers, and only within the type's range.
template <std::integral I>
  requires(!std::same_as<I, bool>)
struct JsonScalar<I> {
  static constexpr std::string_view expected{kIntegerName<I>.data()};
  static Fit take(ScalarValue& value, I& field) {
    if (value.kind == ScalarValue::Kind::UnsignedInteger) {
      if (!std::in_range<I>(value.unsigned_integer)) return Fit::OutOfRange;
      field = static_cast<I>(value.unsigned_integer);
      return Fit::Taken;
    }
    if (value.kind != ScalarValue::Kind::Integer) return Fit::WrongType;
    if (!std::in_range<I>(value.integer)) return Fit::OutOfRange;
    field = static_cast<I>(value.integer);
    return Fit::Taken;
  }
  template <typename Out>
  static void write(Out& out, I value) {
    out.integer(value);
  }
};

// Any JSON number, an integer as the double nearest to it.
template <>
struct JsonScalar<double> {
  static constexpr std::string_view expected = "f64";
  static Fit take(ScalarValue& value, double& field) {
    switch (value.kind) {
      case ScalarValue::Kind::Floating:
        field = value.floating;
        return Fit::Taken;
      case ScalarValue::Kind::Integer:
        field = static_cast<double>(value.integer);
        return Fit::Taken;
      case ScalarValue::Kind::UnsignedInteger:
        field = static_cast<double>(value.unsigned_integer);
        return Fit::Taken;
      default:
        return Fit::WrongType;
    }
  }
  template <typename Out>
  static void write(Out& out, double value) {
    out.put(format_double(value));
  }
};

template <>
struct JsonScalar<CompanionState> {
  static constexpr std::string_view expected = "a string";
  template <typename Out>
  static void write(Out& out, CompanionState value) {
    out.quoted(companion_state_text(value));
  }
};

// An optional reads as its value, or as none from null.
template <JsonScalarType T>
struct JsonScalar<std::optional<T>> {
  static constexpr std::string_view expected = JsonScalar<T>::expected;
  static constexpr std::string_view expected_value = expected_value_of<T>();
  static Fit take(ScalarValue& value, std::optional<T>& field) {
    if (value.kind == ScalarValue::Kind::Null) {
      field.reset();
      return Fit::Taken;
    }
    T taken{};
    const Fit fit = JsonScalar<T>::take(value, taken);
    if (fit == Fit::Taken) field = std::move(taken);
    return fit;
  }
};

}  // namespace tovrin
