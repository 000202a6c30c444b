#pragma once
// Strict readers of the records and plain values the page sends as command
// arguments. A record is read from an object (fields by exact key, members
// taken in ascending byte order of key, unknown keys skipped unread) or from an
// array (fields by position). Nothing is coerced: each scalar only as its entry
// in model/json_scalars.h takes it (integers only as JSON integers within
// range, booleans only as true/false), null only where optional. Errors are
// the exact texts the page sees inside the argument error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "model/json_scalars.h"
#include "model/record_fields.h"

namespace tovrin {

// The description of a value found where something else was expected:
// "null", "boolean `true`", "integer `-5`", "floating point `5.0`",
// "string \"5\"", "sequence", "map".
std::string describe_unexpected(const json& value);

// How debug_quoted writes a NUL byte: "\0", or "\u{0}" as other control
// characters are written.
enum class NulQuote { ShortEscape, CodePoint };

// A text as an error names it: in double quotes, with quote, backslash, line
// break, carriage return and tab escaped, other control characters and DEL as
// "\u{hex}", every other byte as it stands.
std::string debug_quoted(std::string_view text, NulQuote nul = NulQuote::ShortEscape);

// The scalar in a JSON value; none for an array or an object.
std::optional<ScalarValue> scalar_of(const json& value);

template <typename T>
Result<T> read_json_value(const json& value);

// The array form of a record; anything but a JSON array gives
// "invalid type: {desc}, expected struct Game" (and so on per record).
template <FieldRecord R>
Result<R> deserialize_seq(const json& array);

namespace json_readers_detail {

inline std::string invalid_type(const json& value, std::string_view expected) {
  return tovrin::invalid_type(describe_unexpected(value), expected);
}

template <JsonScalarType T>
Result<T> read_scalar(const json& value) {
  T field{};
  std::optional<ScalarValue> scalar = scalar_of(value);
  if (!scalar) return make_error(invalid_type(value, JsonScalar<T>::expected));
  switch (JsonScalar<T>::take(*scalar, field)) {
    case Fit::Taken:
      return field;
    case Fit::WrongType:
      return make_error(invalid_type(value, JsonScalar<T>::expected));
    case Fit::OutOfRange:
      break;
  }
  return make_error(invalid_value(describe_unexpected(value), expected_value_of<T>()));
}

// Reads one field's value into the record.
template <typename F>
Result<void> read_field(const F& f, const json& v, typename F::Record& record) {
  record.*f.member = TOVRIN_TRY(read_json_value<typename F::Type>(v));
  return {};
}

// The first `len` fields (all of them when there are more elements), in order,
// up to the first that does not read.
template <typename R, size_t... I>
Result<void> read_fields_seq(const json& array, size_t len, R& record, std::index_sequence<I...>) {
  Result<void> read;
  static_cast<void>(
      ((I < len && (read = read_field(std::get<I>(RecordFields<R>::fields), array[I], record))) && ...));
  return read;
}

template <typename R>
Result<R> read_seq(const json& array) {
  constexpr size_t n = field_count<R>;
  const size_t len = array.size();
  R record{};
  TOVRIN_TRY(read_fields_seq(array, len, record, std::make_index_sequence<n>{}));
  if (len < n) {
    return make_error("invalid length " + std::to_string(len) + ", expected " + expected_record<R>() +
                      " with " + std::to_string(n) + " elements");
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
      ((!is_optional_v<
                typename std::tuple_element_t<I, std::decay_t<decltype(RecordFields<R>::fields)>>::Type> &&
                !seen[I]
            ? (missing = "missing field `" + std::string(std::get<I>(RecordFields<R>::fields).name) + "`",
               true)
            : false) ||
       ...));
  if (missing) return make_error(*missing);
  return record;
}

}  // namespace json_readers_detail

// A value of a scalar type (model/json_scalars.h), a list of values or a
// record with a field list (an object or an array, any other value giving the
// invalid-type text). Failure texts:
//   "invalid type: {desc}, expected i64" / "expected i32" / "expected a boolean" /
//   "expected a string" / "expected a sequence" (lists) / "expected struct Game",
//   "invalid value: integer `{n}`, expected i64" / "expected i32" (out of range);
// a list's bad element gives that element's text.
template <typename T>
Result<T> read_json_value(const json& value) {
  using namespace json_readers_detail;
  if constexpr (JsonScalarType<T>) {
    return read_scalar<T>(value);
  } else if constexpr (is_vector_v<T>) {
    if (!value.is_array()) return make_error(invalid_type(value, kExpectedList));
    T list;
    list.reserve(value.size());
    for (const auto& element : value)
      list.push_back(TOVRIN_TRY(read_json_value<typename T::value_type>(element)));
    return list;
  } else {
    static_assert(FieldRecord<T>,
                  "no reader for this type: give it an entry in model/json_scalars.h or a field list");
    if (value.is_object()) return read_object<T>(value, std::make_index_sequence<field_count<T>>{});
    if (value.is_array()) return read_seq<T>(value);
    return make_error(invalid_type(value, expected_record<T>()));
  }
}

template <FieldRecord R>
Result<R> deserialize_seq(const json& array) {
  using namespace json_readers_detail;
  if (!array.is_array()) return make_error(invalid_type(array, expected_record<R>()));
  return read_seq<R>(array);
}

}  // namespace tovrin
