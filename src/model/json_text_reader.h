#pragma once
// A strict reader of one record from JSON text, driven by its field list
// (model/record_fields.h). A record reads from an object (members by exact
// key in any order; an unknown key is skipped with its value, a repeated one
// refused) or from an array (fields by position); the leading
// RecordFields<R>::required fields (all, where it names none) must be there,
// the ones after take their defaults. Scalars only as their entries in
// model/json_scalars.h take them (texts only as JSON strings, integers only as
// JSON integers in range, booleans as true/false), lists as arrays, null only
// for an optional; at most kJsonMaxDepth arrays and objects open at once, then
// only blanks up to the end of the text.
//
// The first fault ends the reading. Its text is the reason followed by
// " at line L column C", the position at which reading stopped (lines and
// columns from 1; at the end of the text, the last byte's column).
// nlohmann's parser (core/json's JsonEventReader) reads the text; where it
// refuses the syntax, the reason is its own message. A number no double holds
// is read as infinite where a field takes it, and ends the reading with
// "number out of range" where a skipped member holds it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/json_scalars.h"
#include "model/record_fields.h"

namespace tovrin {

namespace text_reader {

// The scalar as the parser's events give it.
using Scalar = ScalarValue;

// How the invalid-type text names a value found: "null", "boolean `true`",
// "integer `-5`", "floating point `1.5`" (format_double's digits), "string
// \"x\"" (debug_quoted, a NUL byte as \u{0}).
std::string describe(const Scalar& value);

class Frame;

// Where the next value goes: what it must be and what it is read into.
class Sink {
 public:
  virtual ~Sink() = default;
  // As the invalid-type text names it: "a string", "i32", "struct GamePreset"…
  virtual std::string expected() const = 0;
  // Takes a scalar (its text may be moved out); the reason when it does not fit.
  virtual std::optional<std::string> scalar(Scalar& value) { return invalid(describe(value)); }
  // The frame that reads an array or an object into it; none when it takes none.
  virtual std::unique_ptr<Frame> array() { return nullptr; }
  virtual std::unique_ptr<Frame> object() { return nullptr; }

  std::string invalid(std::string_view found) const { return invalid_type(found, expected()); }
};

// One open array or object.
class Frame {
 public:
  enum class Form { Array, Object };

  explicit Frame(Form form) : form(form) {}
  virtual ~Frame() = default;

  // Object members: the sink of the member named `key`, or the reason it is refused.
  virtual std::unique_ptr<Sink> member(const std::string& key, std::optional<std::string>& refused) = 0;
  // Array elements: the sink of the next element.
  virtual std::unique_ptr<Sink> element() = 0;
  // After the closing bracket: the reason when what was read is incomplete.
  virtual std::optional<std::string> close() { return std::nullopt; }
  // True when an array can take no further element.
  virtual bool full() const { return false; }

  const Form form;
  size_t count = 0;  // elements read
};

// A value of no record's: read for its syntax alone.
class SkipSink final : public Sink {
 public:
  std::string expected() const override { return "any value"; }
  std::optional<std::string> scalar(Scalar&) override { return std::nullopt; }
  std::unique_ptr<Frame> array() override;
  std::unique_ptr<Frame> object() override;
};

template <typename T>
std::unique_ptr<Sink> sink_for(T& target);

// As the invalid-type text names what a value of T must be.
template <typename T>
std::string expected_of() {
  if constexpr (FieldRecord<T>) {
    return expected_record<T>();
  } else if constexpr (is_vector_v<T>) {
    return std::string(kExpectedList);
  } else {
    return std::string(JsonScalar<T>::expected);
  }
}

// A field of a scalar type.
template <typename T>
class ValueSink final : public Sink {
 public:
  explicit ValueSink(T& target) : target_(target) {}
  std::string expected() const override { return expected_of<T>(); }
  std::optional<std::string> scalar(Scalar& value) override {
    switch (JsonScalar<T>::take(value, target_)) {
      case Fit::Taken:
        return std::nullopt;
      case Fit::WrongType:
        return invalid(describe(value));
      case Fit::OutOfRange:
        break;
    }
    return invalid_value(describe(value), expected_value_of<T>());
  }

 private:
  T& target_;
};

// The next element of a list: appended when a value comes.
template <typename T>
class ElementSink final : public Sink {
 public:
  explicit ElementSink(std::vector<T>& list) : list_(list) {}
  std::string expected() const override { return expected_of<T>(); }
  std::optional<std::string> scalar(Scalar& value) override {
    return sink_for(list_.emplace_back())->scalar(value);
  }
  std::unique_ptr<Frame> array() override { return sink_for(list_.emplace_back())->array(); }
  std::unique_ptr<Frame> object() override { return sink_for(list_.emplace_back())->object(); }

 private:
  std::vector<T>& list_;
};

// The elements of an array, each appended in order.
template <typename T>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(std::vector<T>& list) : Frame(Form::Array), list_(list) {}
  std::unique_ptr<Sink> member(const std::string&, std::optional<std::string>&) override { return nullptr; }
  std::unique_ptr<Sink> element() override { return std::make_unique<ElementSink<T>>(list_); }

 private:
  std::vector<T>& list_;
};

template <typename T>
class ValueSink<std::vector<T>> final : public Sink {
 public:
  explicit ValueSink(std::vector<T>& target) : target_(target) {}
  std::string expected() const override { return expected_of<std::vector<T>>(); }
  std::unique_ptr<Frame> array() override { return std::make_unique<ListFrame<T>>(target_); }

 private:
  std::vector<T>& target_;
};

// The leading fields a record cannot do without; the ones after take their
// defaults when left out (an empty list, none).
template <FieldRecord R>
constexpr size_t required_fields() {
  if constexpr (requires { RecordFields<R>::required; }) {
    return RecordFields<R>::required;
  } else {
    return field_count<R>;
  }
}

// Calls fn(field) with field `index` of R.
template <FieldRecord R, typename Fn>
void with_field(size_t index, Fn&& fn) {
  size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (i++ == index) fn(f);
  });
}

// A record from an object (members by key, in any order; unknown keys skipped
// with their values) or from an array (fields by position).
template <FieldRecord R>
class RecordFrame final : public Frame {
 public:
  RecordFrame(Form form, R& record) : Frame(form), record_(record) {}

  std::unique_ptr<Sink> member(const std::string& key, std::optional<std::string>& refused) override {
    size_t index = kFields;
    size_t i = 0;
    for_each_field<R>([&](const auto& f) {
      if (index == kFields && f.name == key) index = i;
      ++i;
    });
    if (index == kFields) return std::make_unique<SkipSink>();
    if (seen_[index]) {
      refused = "duplicate field `" + key + "`";
      return nullptr;
    }
    seen_[index] = true;
    return field_sink(index);
  }

  std::unique_ptr<Sink> element() override { return field_sink(count); }

  std::optional<std::string> close() override {
    if (form == Form::Array) {
      if (count >= required_fields<R>()) return std::nullopt;
      return "invalid length " + std::to_string(count) + ", expected struct " +
             std::string(RecordFields<R>::name) + " with " + std::to_string(kFields) + " elements";
    }
    std::optional<std::string> missing;
    size_t index = 0;
    for_each_field<R>([&](const auto& f) {
      if (!missing && index < required_fields<R>() && !seen_[index]) {
        missing = "missing field `" + std::string(f.name) + "`";
      }
      ++index;
    });
    return missing;
  }

  bool full() const override { return form == Form::Array && count == kFields; }

 private:
  static constexpr size_t kFields = field_count<R>;

  std::unique_ptr<Sink> field_sink(size_t index) {
    std::unique_ptr<Sink> sink;
    with_field<R>(index, [&](const auto& f) { sink = sink_for(record_.*f.member); });
    return sink;
  }

  R& record_;
  bool seen_[kFields] = {};
};

template <FieldRecord R>
class RecordSink final : public Sink {
 public:
  explicit RecordSink(R& target) : target_(target) {}
  std::string expected() const override { return expected_of<R>(); }
  std::unique_ptr<Frame> array() override {
    return std::make_unique<RecordFrame<R>>(Frame::Form::Array, target_);
  }
  std::unique_ptr<Frame> object() override {
    return std::make_unique<RecordFrame<R>>(Frame::Form::Object, target_);
  }

 private:
  R& target_;
};

template <typename T>
std::unique_ptr<Sink> sink_for(T& target) {
  if constexpr (FieldRecord<T>) {
    return std::make_unique<RecordSink<T>>(target);
  } else {
    static_assert(JsonScalarType<T> || is_vector_v<T>,
                  "no reader for this field type: give it an entry in model/json_scalars.h or a field list");
    return std::make_unique<ValueSink<T>>(target);
  }
}

// Reads the text into what `root` stands for; the fault's text otherwise.
Result<void> read(std::string_view text, std::unique_ptr<Sink> root);

}  // namespace text_reader

template <FieldRecord R>
Result<R> read_record_text(std::string_view text) {
  R record{};
  TOVRIN_TRY(text_reader::read(text, text_reader::sink_for(record)));
  return record;
}

}  // namespace tovrin
