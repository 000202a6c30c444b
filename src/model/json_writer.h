#pragma once
// The JSON text of every answer and event the program sends: a record with a
// field list (model/record_fields.h, or beside a record of another module), a
// list or an optional of one, a scalar (model/json_scalars.h) or the settings.
// Compact: keys in field order, every key present (an absent optional as
// null), no whitespace, doubles in shortest round-trip form with ".0" on whole
// values, texts escaped as write_json does (invalid UTF-8 becomes U+FFFD).
//
// One writer walks the field lists, so a record with a field list needs
// nothing more to be answered.
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "model/json_scalars.h"
#include "model/record_fields.h"

namespace tovrin {

template <typename T>
void append_json_text(std::string& out, const T& value);

template <typename T>
std::string json_text(const T& value) {
  std::string text;
  append_json_text(text, value);
  return text;
}

namespace json_text_detail {

// Collects an answer's text in a buffer on the stack and hands it to the
// string in large pieces: appending each key and comma on its own costs more
// than writing them. Against the same walk appending to the string
// (bench/commands, "plain writer") it takes about half the time for
// get_games' answer and a third for get_status'.
class Out {
 public:
  explicit Out(std::string& text) : text_(text) {}
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  [[gnu::always_inline]] void put(char c) {
    if (p_ == end_) flush();
    *p_++ = c;
  }
  [[gnu::always_inline]] void put(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size()) {
      flush();
      if (s.size() > sizeof buf_) return void(text_.append(s));
    }
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // `,"name":` (or `{` in place of the comma).
  [[gnu::always_inline]] void key(std::string_view name, bool first) {
    char* q = room(name.size() + 4);
    *q++ = first ? '{' : ',';
    *q++ = '"';
    std::memcpy(q, name.data(), name.size());
    q += name.size();
    *q++ = '"';
    *q++ = ':';
    p_ = q;
  }
  template <typename Int>
  [[gnu::always_inline]] void integer(Int value) {
    char* q = room(24);
    p_ = std::to_chars(q, q + 24, value).ptr;
  }
  // The text as a JSON string, escaped as append_quoted_json does.
  void quoted(std::string_view s) {
    if (s.size() + 2 <= sizeof buf_) {
      char* q = room(s.size() + 2);
      *q++ = '"';
      for (char c : s) {
        if (!json_plain_byte(static_cast<unsigned char>(c))) return escaped(s);
        *q++ = c;
      }
      *q++ = '"';
      p_ = q;
      return;
    }
    escaped(s);
  }

 private:
  // Space for n bytes (n no larger than the buffer).
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) flush();
    return p_;
  }
  void escaped(std::string_view s) {
    flush();
    append_quoted_json(text_, s);
  }
  void flush() {
    text_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

  std::string& text_;
  char buf_[4096];
  char* p_ = buf_;
  char* const end_ = buf_ + sizeof buf_;
};

template <typename T>
inline constexpr bool is_text_map_v = false;
template <>
inline constexpr bool is_text_map_v<std::map<std::string, std::string>> = true;

template <typename Out, FieldRecord R>
void write_record(Out& out, const R& record);

// The walk over any output with put(), key(), integer() and quoted(): Out
// above, or a plain string's for comparing against it.
template <typename Out, typename T>
[[gnu::always_inline]] inline void write_value(Out& out, const T& value) {
  if constexpr (is_optional_v<T>) {
    if (value) {
      write_value(out, *value);
    } else {
      out.put("null");
    }
  } else if constexpr (JsonScalarType<T>) {
    JsonScalar<T>::write(out, value);
  } else if constexpr (is_vector_v<T>) {
    out.put('[');
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out.put(',');
      write_value(out, value[i]);
    }
    out.put(']');
  } else if constexpr (is_text_map_v<T>) {
    // Key to value text, keys in the map's order.
    out.put('{');
    bool first = true;
    for (const auto& [key, text] : value) {
      if (!first) out.put(',');
      first = false;
      out.quoted(key);
      out.put(':');
      out.quoted(text);
    }
    out.put('}');
  } else {
    static_assert(FieldRecord<T>, "a value without a JSON form: give its record a field list");
    write_record(out, value);
  }
}

// The members of one object in field order; the first key opens the object.
template <typename Out, FieldRecord R, size_t... I>
[[gnu::always_inline]] inline void write_fields(Out& out, const R& record, std::index_sequence<I...>) {
  ((out.key(std::get<I>(RecordFields<R>::fields).name, I == 0),
    write_value(out, record.*std::get<I>(RecordFields<R>::fields).member)),
   ...);
}

template <typename Out, FieldRecord R>
void write_record(Out& out, const R& record) {
  static_assert(field_count<R> > 0, "the first key opens the object");
  write_fields(out, record, std::make_index_sequence<field_count<R>>{});
  out.put('}');
}

// About the length of a value's text: keys and punctuation plus its texts, so
// that one reserve usually holds the whole answer.
template <typename T>
size_t value_hint(const T& value);

// Whether T holds no texts or lists, so that one default value gives the hint
// of every element of a list of T.
template <typename T>
constexpr bool fixed_hint() {
  if constexpr (std::is_same_v<T, std::string> || is_vector_v<T> || is_text_map_v<T>) {
    return false;
  } else if constexpr (is_optional_v<T>) {
    return fixed_hint<typename T::value_type>();
  } else if constexpr (FieldRecord<T>) {
    return std::apply(
        [](const auto&... f) { return (fixed_hint<typename std::decay_t<decltype(f)>::Type>() && ...); },
        RecordFields<T>::fields);
  } else {
    return true;
  }
}

template <FieldRecord R, size_t... I>
size_t fields_hint(const R& record, std::index_sequence<I...>) {
  return 2 + ((std::get<I>(RecordFields<R>::fields).name.size() + 4 +
               value_hint(record.*std::get<I>(RecordFields<R>::fields).member)) +
              ...);
}

template <typename T>
[[gnu::always_inline]] inline size_t value_hint(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.size() + 2;
  } else if constexpr (is_optional_v<T>) {
    return value ? value_hint(*value) : 4;
  } else if constexpr (is_vector_v<T>) {
    using Element = typename T::value_type;
    if constexpr (fixed_hint<Element>()) return 2 + value.size() * (value_hint(Element{}) + 1);
    size_t n = 2;
    for (const auto& v : value) n += value_hint(v) + 1;
    return n;
  } else if constexpr (is_text_map_v<T>) {
    size_t n = 2;
    for (const auto& [key, text] : value) n += key.size() + text.size() + 6;
    return n;
  } else if constexpr (FieldRecord<T>) {
    return fields_hint(value, std::make_index_sequence<field_count<T>>{});
  } else {
    return 24;
  }
}

}  // namespace json_text_detail

template <typename T>
void append_json_text(std::string& out, const T& value) {
  out.reserve(out.size() + json_text_detail::value_hint(value));
  json_text_detail::Out buffer(out);
  json_text_detail::write_value(buffer, value);
}

}  // namespace tovrin
