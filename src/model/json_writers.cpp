/*
 * Turns the records into compact JSON text, and separately into ordered_json values. On the text
 * path, each public serialize_* calls append, one or list. These reserve a length estimated by
 * size_hint and value_hint, then call write over an Out buffer. write walks the record's
 * RecordFields list, and write_value picks a case per member type, recursing into optionals,
 * vectors and nested records. Out keeps a 4096-byte stack buffer that it appends to the target
 * string when full or when destroyed, so the text is complete only once Out is gone. The
 * ordered_json path walks the same field lists through json_value.
 */
#include "model/json_writers.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/record_fields.h"

namespace tovrin {
namespace {

// Collects an answer's text in a buffer on the stack and hands it to the
// string in large pieces: appending each key and comma on its own costs more
// than writing them.
class Out {
 public:
  explicit Out(std::string& text) : text_(text) {}
  // Bytes still in the buffer reach the string only here, so callers must let Out go out of scope
  // before reading the text.
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  [[gnu::always_inline]] void put(char c) {
    // flush empties the whole buffer, so after it there is always room for the byte.
    if (p_ == end_) flush();
    *p_++ = c;
  }
  [[gnu::always_inline]] void put(std::string_view s) {
    // A piece that fits in the space left is copied into the buffer. Otherwise the buffer is
    // flushed first, and a piece longer than the whole buffer then goes straight to the string,
    // which keeps the bytes in order.
    if (static_cast<size_t>(end_ - p_) < s.size()) {
      flush();
      if (s.size() > sizeof buf_) return void(text_.append(s));
    }
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // `,"name":` (or `{` in place of the comma).
  [[gnu::always_inline]] void key(std::string_view name, bool first) {
    // Takes the name's length plus four: the brace or comma, two quotes and the colon. For
    // example, "id" takes 6 bytes, {"id":.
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
    // The decimal form of any 64-bit integer, sign included, is at most 20 characters, so to_chars
    // always has space within 24.
    char* q = room(24);
    p_ = std::to_chars(q, q + 24, value).ptr;
  }
  // The text as a JSON string, escaped as append_quoted_json does.
  void quoted(std::string_view s) {
    // Only text that fits in the buffer with its quotes is copied inline; longer text goes
    // straight to escaped.
    if (s.size() + 2 <= sizeof buf_) {
      char* q = room(s.size() + 2);
      *q++ = '"';
      for (char c : s) {
        // Bytes are copied past p_, and p_ moves only after the closing quote. So when a byte
        // needing an escape turns up, the partial copy is left beyond p_ and is never flushed, and
        // escaped writes the whole text.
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
    // After a flush all 4096 bytes are free, so one flush always makes room for an allowed n.
    if (static_cast<size_t>(end_ - p_) < n) flush();
    return p_;
  }
  void escaped(std::string_view s) {
    // Flushing first keeps the order, because append_quoted_json writes straight into the string
    // after everything buffered so far.
    flush();
    append_quoted_json(text_, s);
  }
  void flush() {
    text_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

  std::string& text_;
  char buf_[4096];
  // p_ is the next free byte; end_ is one past the buffer's last byte.
  char* p_ = buf_;
  char* const end_ = buf_ + sizeof buf_;
};

template <FieldRecord R>
void write(Out& out, const R& record);

template <typename T>
[[gnu::always_inline]] inline void write_value(Out& out, const T& value) {
  // bool must be tested before the integral case, since std::is_integral_v is true for bool and it
  // would otherwise print as 1 or 0.
  if constexpr (std::is_same_v<T, bool>) {
    out.put(value ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (std::is_integral_v<T>) {
    out.integer(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out.put(format_double(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.quoted(value);
  } else if constexpr (std::is_same_v<T, CompanionState>) {
    // The enum goes out as its quoted text, for example CompanionState::Error as "error".
    out.quoted(companion_state_text(value));
  } else if constexpr (is_optional_v<T>) {
    if (value) {
      write_value(out, *value);
    } else {
      // An absent optional still keeps its key, with the value null.
      out.put("null");
    }
  } else if constexpr (is_vector_v<T>) {
    out.put('[');
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out.put(',');
      write_value(out, value[i]);
    }
    out.put(']');
  } else {
    // Any other type goes to the record writer, which needs a RecordFields list for it.
    write(out, value);
  }
}

// The members of one object in field order; the first key opens the object.
template <FieldRecord R, size_t... I>
[[gnu::always_inline]] inline void write_fields(Out& out, const R& record, std::index_sequence<I...>) {
  ((out.key(std::get<I>(RecordFields<R>::fields).name, I == 0),
    write_value(out, record.*std::get<I>(RecordFields<R>::fields).member)),
   ...);
}

template <FieldRecord R>
void write(Out& out, const R& record) {
  // With no fields, no '{' would ever be written and the '}' below would stand alone.
  static_assert(field_count<R> > 0, "the first key opens the object");
  write_fields(out, record, std::make_index_sequence<field_count<R>>{});
  out.put('}');
}

void write(Out& out, const Settings& settings) {
  out.put('{');
  bool first = true;
  // std::map yields keys in ascending order. Keys and values are both escaped through quoted.
  for (const auto& [key, value] : settings) {
    if (!first) out.put(',');
    first = false;
    out.quoted(key);
    out.put(':');
    out.quoted(value);
  }
  out.put('}');
}

// About the length of a record's text: its keys and punctuation plus its
// texts, so that one reserve usually holds the whole answer.
template <typename T>
size_t value_hint(const T& value);

// Whether T holds no texts or lists, so that one default value gives the hint
// of every element of a list of T.
template <typename T>
constexpr bool fixed_hint() {
  if constexpr (std::is_same_v<T, std::string> || is_vector_v<T>) {
    return false;
  } else if constexpr (is_optional_v<T>) {
    return fixed_hint<typename T::value_type>();
  } else if constexpr (FieldRecord<T>) {
    // A record is fixed only if every field's Type is. For example, GameEventPayload, with one
    // int64_t, is fixed, while Game, which holds strings, is not.
    return std::apply([](const auto&... f) { return (fixed_hint<typename std::decay_t<decltype(f)>::Type>() && ...); },
                      RecordFields<T>::fields);
  } else {
    return true;
  }
}

template <FieldRecord R, size_t... I>
size_t fields_hint(const R& record, std::index_sequence<I...>) {
  // 2 is for the braces, and each field adds its name plus 4 for the two quotes, the colon and the
  // brace or comma. For example, GameEventPayload gives 2 + 7 + 4 + 24 = 37, while {"game_id":5}
  // is 13 bytes.
  return 2 + ((std::get<I>(RecordFields<R>::fields).name.size() + 4 +
               value_hint(record.*std::get<I>(RecordFields<R>::fields).member)) +
              ...);
}

template <FieldRecord R>
size_t size_hint(const R& record) {
  return fields_hint(record, std::make_index_sequence<field_count<R>>{});
}

template <typename T>
[[gnu::always_inline]] inline size_t value_hint(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Two quotes around the raw length; escapes are not counted in this estimate.
    return value.size() + 2;
  } else if constexpr (is_optional_v<T>) {
    // 4 is the length of null.
    return value ? value_hint(*value) : 4;
  } else if constexpr (is_vector_v<T>) {
    using Element = typename T::value_type;
    // Every fixed element has the same hint, so one default Element stands for all. For example,
    // two elements hinting 24 give 2 + 2 * 25 = 52, counting brackets and a comma each.
    if constexpr (fixed_hint<Element>()) return 2 + value.size() * (value_hint(Element{}) + 1);
    size_t n = 2;
    for (const auto& v : value) n += value_hint(v) + 1;
    return n;
  } else if constexpr (FieldRecord<T>) {
    return size_hint(value);
  } else {
    // Numbers, bools and the enum all take a flat 24, the room integer() asks for.
    return 24;
  }
}

size_t size_hint(const Settings& r) {
  size_t n = 2;
  // 6 covers the key's and the value's quotes, the colon and the comma or brace.
  for (const auto& [key, value] : r) n += key.size() + value.size() + 6;
  return n;
}

template <typename T>
void append(std::string& text, const T& record) {
  // The reserve counts from the current size, so text already in the string stays and the object
  // follows it.
  text.reserve(text.size() + size_hint(record));
  // Out is destroyed when the function returns, which flushes the buffered tail into text.
  Out out(text);
  write(out, record);
}

template <typename T>
std::string one(const T& record) {
  std::string text;
  append(text, record);
  return text;
}

template <typename T>
std::string list(const std::vector<T>& records) {
  size_t hint = 2;
  // Two brackets, plus each record's hint and one comma for it.
  for (const auto& r : records) hint += size_hint(r) + 1;
  std::string text;
  text.reserve(hint);
  {
    Out out(text);
    out.put('[');
    for (size_t i = 0; i < records.size(); ++i) {
      if (i) out.put(',');
      write(out, records[i]);
    }
    out.put(']');
  }
  return text;
}

}  // namespace

// These forms append one object onto the caller's string.
void serialize_game(std::string& out, const Game& r) { append(out, r); }
void serialize_companion(std::string& out, const Companion& r) { append(out, r); }
void serialize_game_companion(std::string& out, const GameCompanion& r) { append(out, r); }
void serialize_session(std::string& out, const Session& r) { append(out, r); }
void serialize_companion_status(std::string& out, const CompanionStatus& r) { append(out, r); }
void serialize_game_status(std::string& out, const GameStatus& r) { append(out, r); }
void serialize_chart_day(std::string& out, const ChartDay& r) { append(out, r); }
void serialize_game_stats(std::string& out, const GameStats& r) { append(out, r); }
void serialize_app_info(std::string& out, const AppInfo& r) { append(out, r); }
void serialize_game_event_payload(std::string& out, const GameEventPayload& r) { append(out, r); }
void serialize_settings(std::string& out, const Settings& r) { append(out, r); }

// These forms return a new string holding one object.
std::string serialize_game(const Game& r) { return one(r); }
std::string serialize_companion(const Companion& r) { return one(r); }
std::string serialize_game_companion(const GameCompanion& r) { return one(r); }
std::string serialize_session(const Session& r) { return one(r); }
std::string serialize_companion_status(const CompanionStatus& r) { return one(r); }
std::string serialize_game_status(const GameStatus& r) { return one(r); }
std::string serialize_chart_day(const ChartDay& r) { return one(r); }
std::string serialize_game_stats(const GameStats& r) { return one(r); }
std::string serialize_app_info(const AppInfo& r) { return one(r); }
std::string serialize_game_event_payload(const GameEventPayload& r) { return one(r); }
std::string serialize_settings(const Settings& r) { return one(r); }

// These return a JSON array in vector order; an empty vector gives [].
std::string serialize_games(const std::vector<Game>& v) { return list(v); }
std::string serialize_companions(const std::vector<Companion>& v) { return list(v); }
std::string serialize_game_companions(const std::vector<GameCompanion>& v) { return list(v); }
std::string serialize_sessions(const std::vector<Session>& v) { return list(v); }
std::string serialize_companion_statuses(const std::vector<CompanionStatus>& v) { return list(v); }
std::string serialize_game_statuses(const std::vector<GameStatus>& v) { return list(v); }
std::string serialize_chart_days(const std::vector<ChartDay>& v) { return list(v); }


namespace {

template <typename T>
ordered_json json_value(const T& value);

template <FieldRecord R>
ordered_json record_json(const R& record) {
  ordered_json j = ordered_json::object();
  // ordered_json keeps keys in insertion order, so the keys follow the field list just as in the
  // text writer.
  for_each_field<R>([&](const auto& f) { j[std::string(f.name)] = json_value(record.*f.member); });
  return j;
}

template <typename T>
ordered_json json_value(const T& value) {
  if constexpr (std::is_same_v<T, CompanionState>) {
    return std::string(companion_state_text(value));
  } else if constexpr (is_optional_v<T>) {
    return value ? json_value(*value) : ordered_json(nullptr);
  } else if constexpr (is_vector_v<T>) {
    ordered_json list = ordered_json::array();
    for (const auto& v : value) list.push_back(json_value(v));
    return list;
  } else if constexpr (FieldRecord<T>) {
    return record_json(value);
  } else {
    // Strings, numbers and bools use nlohmann's own conversion; doubles do not go through
    // format_double on this path.
    return ordered_json(value);
  }
}

}  // namespace

ordered_json to_ordered_json(const Game& r) { return record_json(r); }
ordered_json to_ordered_json(const Companion& r) { return record_json(r); }
ordered_json to_ordered_json(const GameCompanion& r) { return record_json(r); }
ordered_json to_ordered_json(const Session& r) { return record_json(r); }
ordered_json to_ordered_json(const CompanionStatus& r) { return record_json(r); }
ordered_json to_ordered_json(const GameStatus& r) { return record_json(r); }
ordered_json to_ordered_json(const ChartDay& r) { return record_json(r); }
ordered_json to_ordered_json(const GameStats& r) { return record_json(r); }
ordered_json to_ordered_json(const AppInfo& r) { return record_json(r); }
ordered_json to_ordered_json(const GameEventPayload& r) { return record_json(r); }

}  // namespace tovrin
