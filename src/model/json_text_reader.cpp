#include "model/json_text_reader.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "model/json_readers.h"

namespace tovrin::text_reader {

std::string describe(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::null: return "null";
    case Scalar::Kind::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::integer: return "integer `" + std::to_string(value.integer) + "`";
    case Scalar::Kind::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Scalar::Kind::floating: return "floating point `" + format_double(value.floating) + "`";
    case Scalar::Kind::text: break;
  }
  return "string " + debug_quoted(value.text, NulQuote::code_point);
}

std::optional<std::string> take(const Scalar& value, std::string& field) {
  if (value.kind != Scalar::Kind::text) return invalid_type(describe(value), expected_for(field));
  field = value.text;
  return std::nullopt;
}

std::optional<std::string> take(const Scalar& value, std::optional<std::string>& field) {
  if (value.kind == Scalar::Kind::null) {
    field.reset();
    return std::nullopt;
  }
  if (value.kind != Scalar::Kind::text) return invalid_type(describe(value), expected_for(field));
  field = value.text;
  return std::nullopt;
}

std::optional<std::string> take(const Scalar& value, bool& field) {
  if (value.kind != Scalar::Kind::boolean) return invalid_type(describe(value), expected_for(field));
  field = value.boolean;
  return std::nullopt;
}

std::optional<std::string> take(const Scalar& value, int32_t& field) {
  if (value.kind == Scalar::Kind::unsigned_integer) {
    if (value.unsigned_integer > static_cast<uint64_t>(INT32_MAX)) {
      return "invalid value: integer `" + std::to_string(value.unsigned_integer) + "`, expected i32";
    }
    field = static_cast<int32_t>(value.unsigned_integer);
    return std::nullopt;
  }
  if (value.kind != Scalar::Kind::integer) return invalid_type(describe(value), expected_for(field));
  if (value.integer < INT32_MIN) return "invalid value: integer `" + std::to_string(value.integer) + "`, expected i32";
  field = static_cast<int32_t>(value.integer);
  return std::nullopt;
}

namespace {

// Reading stopped: why, and at which byte of the text.
struct Stop {
  std::string reason;
  size_t at;
};

// The reason followed by " at line L column C": the line of that byte (from
// 1) and its column (from 1), or, at the end of the text, the last byte's.
std::string with_position(std::string_view text, const Stop& stop) {
  size_t line = 1, start = 0;
  const size_t end = std::min(stop.at, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  const size_t column = stop.at < text.size() ? end - start + 1 : end - start;
  return stop.reason + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

class SkipFrame final : public Frame {
 public:
  using Frame::Frame;
  std::unique_ptr<Sink> member(const std::string&, std::optional<std::string>&) override {
    return std::make_unique<SkipSink>();
  }
  std::unique_ptr<Sink> element() override { return std::make_unique<SkipSink>(); }
};

}  // namespace

std::unique_ptr<Frame> SkipSink::array() { return std::make_unique<SkipFrame>(Frame::Form::array); }
std::unique_ptr<Frame> SkipSink::object() { return std::make_unique<SkipFrame>(Frame::Form::object); }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the document into its records as nlohmann's parser goes through the
// text (a SAX handler): the first value that does not fit, repeated key or
// fault of syntax ends the reading where it stands, and its reason and
// position are those of a strict reader that reads the text from left to
// right: where the parser reports a fault in its own terms, the text there
// tells which of the reader's reasons it is.
class TextReader {
 public:
  TextReader(const JsonEventReader<json>& events, std::unique_ptr<Sink> root)
      : events_(events), text_(events.text()), next_(std::move(root)) {}

  const std::optional<Stop>& stop() const { return stop_; }

  bool null() { return scalar(Scalar(Scalar::Kind::null), events_.taken()); }
  bool boolean(bool value) {
    Scalar s(Scalar::Kind::boolean);
    s.boolean = value;
    return scalar(s, events_.taken());
  }
  bool number_integer(json::number_integer_t value) {
    Scalar s(Scalar::Kind::integer);
    s.integer = value;
    return number(s);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Scalar s(Scalar::Kind::unsigned_integer);
    s.unsigned_integer = value;
    return number(s);
  }
  bool number_float(json::number_float_t value, const std::string&) {
    Scalar s(Scalar::Kind::floating);
    s.floating = value;
    return number(s);
  }
  bool string(std::string& value) {
    Scalar s(Scalar::Kind::text);
    s.text = std::move(value);
    return scalar(s, events_.taken());
  }
  bool binary(json::binary_t&) { return false; }  // JSON text holds none

  bool start_object(size_t) { return open(Frame::Form::object); }
  bool start_array(size_t) { return open(Frame::Form::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = *frames_.back();
    std::optional<std::string> refused;
    next_ = frame.member(key, refused);
    frame.at = Frame::At::key;
    last_end_ = events_.taken();
    if (refused) {
      // Refused once its colon is read; without one the parser stops first.
      const size_t colon = skip_blanks(last_end_);
      if (colon < text_.size() && text_[colon] == ':') return fail(*refused, colon + 1);
      next_ = std::make_unique<SkipSink>();
    }
    return true;
  }

  template <typename Exception>
  bool parse_error(size_t, const std::string&, const Exception& error) {
    // A number no double holds reads as the infinity it rounds to; one that
    // would be skipped cannot be, as the parser stops at it.
    constexpr int kNumberOverflow = 406;
    if (error.id == kNumberOverflow) {
      Scalar s(Scalar::Kind::floating);
      s.floating = HUGE_VAL;
      if (number(s)) fail("number out of range", events_.taken() - 1);
      return false;
    }
    syntax_fault();
    return false;
  }

 private:
  bool fail(std::string reason, size_t at) {
    if (!stop_) stop_ = Stop{std::move(reason), at};
    return false;
  }

  size_t skip_blanks(size_t at) const {
    while (at < text_.size() && is_blank(text_[at])) ++at;
    return at;
  }
  bool at_end(size_t at) const { return at >= text_.size(); }

  // The parser reads the byte after a number to see where it ends.
  bool number(const Scalar& value) {
    const size_t end = events_.taken() - 1;
    // Only a leading zero can be followed by a digit.
    if (!at_end(end) && text_[end] >= '0' && text_[end] <= '9') return fail("invalid number", end);
    return scalar(value, end);
  }

  bool scalar(const Scalar& value, size_t end) {
    if (auto refused = next_->scalar(value)) return fail(*refused, end);
    last_end_ = end;
    return value_done();
  }

  bool open(Frame::Form form) {
    const size_t bracket = events_.taken() - 1;
    std::unique_ptr<Frame> frame = form == Frame::Form::array ? next_->array() : next_->object();
    if (!frame) return fail(next_->invalid(form == Frame::Form::array ? "sequence" : "map"), bracket);
    if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth)) return fail("recursion limit exceeded", bracket);
    frames_.push_back(std::move(frame));
    last_end_ = events_.taken();
    if (form == Frame::Form::array) next_ = frames_.back()->element();
    return true;
  }

  bool close() {
    Frame& frame = *frames_.back();
    if (auto incomplete = frame.close()) {
      // A short array stops at its bracket, a missing member after the brace.
      return fail(*incomplete, frame.form == Frame::Form::array ? events_.taken() - 1 : events_.taken());
    }
    frames_.pop_back();
    last_end_ = events_.taken();
    return value_done();
  }

  // After a whole value: the document must end, or its array read on.
  bool value_done() {
    if (frames_.empty()) {
      const size_t rest = skip_blanks(last_end_);
      return at_end(rest) || fail("trailing characters", rest);
    }
    Frame& frame = *frames_.back();
    frame.at = Frame::At::value;
    if (frame.form == Frame::Form::object) return true;
    ++frame.count;
    if (!frame.full()) {
      next_ = frame.element();
      return true;
    }
    // A record's array form ends after its last field.
    const size_t after = skip_blanks(last_end_);
    if (at_end(after)) return fail("EOF while parsing a list", after);
    if (text_[after] == ']') return true;
    if (text_[after] != ',') return fail("trailing characters", after);
    const size_t next = skip_blanks(after + 1);
    return fail(!at_end(next) && text_[next] == ']' ? "trailing comma" : "trailing characters", next);
  }

  // The parser found a fault of syntax after the last value or key it
  // reported: the byte it stopped at is taken() - 1, and the text from the
  // end of that value tells what was expected there.
  void syntax_fault() {
    const size_t next = skip_blanks(last_end_);
    if (frames_.empty()) return value_fault(next);
    const Frame& frame = *frames_.back();
    const bool end = at_end(next);
    if (frame.form == Frame::Form::object) {
      switch (frame.at) {
        case Frame::At::first:
          return key_fault(next);
        case Frame::At::key:
          if (!end && text_[next] == ':') return value_fault(skip_blanks(next + 1));
          fail(end ? "EOF while parsing an object" : "expected `:`", next);
          return;
        case Frame::At::value:
          if (end || text_[next] != ',') {
            fail(end ? "EOF while parsing an object" : "expected `,` or `}`", next);
            return;
          }
          if (const size_t key = skip_blanks(next + 1); !at_end(key) && text_[key] == '}') {
            fail("trailing comma", key);
            return;
          }
          return key_fault(skip_blanks(next + 1));
      }
    }
    if (end) {
      fail("EOF while parsing a list", next);
    } else if (frame.at == Frame::At::first) {
      value_fault(next);
    } else if (text_[next] != ',') {
      fail("expected `,` or `]`", next);
    } else if (const size_t element = skip_blanks(next + 1); at_end(element)) {
      fail("EOF while parsing a list", element);
    } else if (text_[element] == ']') {
      fail("trailing comma", element);
    } else {
      value_fault(element);
    }
  }

  void key_fault(size_t at) {
    if (at_end(at)) {
      fail("EOF while parsing an object", at);
    } else if (text_[at] == '"') {
      string_fault(at);
    } else {
      fail("key must be a string", at);
    }
  }

  // A value starting at `at` that the parser could not read.
  void value_fault(size_t at) {
    const size_t stopped = events_.taken() - 1;
    if (at_end(at)) {
      fail("EOF while parsing a value", at);
    } else if (text_[at] == 't' || text_[at] == 'f' || text_[at] == 'n') {
      fail(at_end(stopped) ? "EOF while parsing a value" : "expected ident", stopped);
    } else if (text_[at] == '"') {
      string_fault(at);
    } else if (text_[at] == '-' || (text_[at] >= '0' && text_[at] <= '9')) {
      fail("invalid number", stopped);
    } else {
      fail("expected value", at);
    }
  }

  // A string opened at `open` that the parser refused at byte taken() - 1:
  // its units before that byte are sound, so the unit there says why.
  void string_fault(size_t open) {
    const size_t stopped = events_.taken() - 1;
    auto byte = [&](size_t i) -> unsigned char { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; };
    // The four hex digits at `at` as a number, or none.
    auto hex4 = [&](size_t at) -> std::optional<unsigned> {
      unsigned value = 0;
      for (size_t i = at; i < at + 4; ++i) {
        const unsigned char c = byte(i);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<unsigned>(digit);
      }
      return value;
    };
    auto low_surrogate = [](std::optional<unsigned> cp) { return cp && *cp >= 0xDC00 && *cp <= 0xDFFF; };
    size_t unit = open + 1;
    while (true) {
      const unsigned char b = byte(unit);
      size_t length = 1;
      if (b == '\\') {
        const auto cp = hex4(unit + 2);
        length = byte(unit + 1) != 'u' ? 2 : cp && *cp >= 0xD800 && *cp <= 0xDBFF ? 12 : 6;
      } else if (b >= 0xF0) {
        length = 4;
      } else if (b >= 0xE0) {
        length = 3;
      } else if (b >= 0xC0) {
        length = 2;
      }
      if (unit + length > stopped) break;
      unit += length;
    }
    const unsigned char b = byte(unit);
    const size_t into = stopped - unit;
    const bool end = at_end(stopped);
    if (b == '\\') {
      if (into == 6 || into == 7) {
        fail("unexpected end of hex escape", unit + 6);
      } else if ((into == 5 && low_surrogate(hex4(unit + 2))) || (into == 11 && hex4(unit + 8))) {
        fail("lone leading surrogate in hex escape", stopped + 1);
      } else {
        fail(end ? "EOF while parsing a string" : "invalid escape", end ? stopped : stopped + 1);
      }
    } else if (b >= 0x80) {
      fail("invalid unicode code point", unit);
    } else {
      fail(end ? "EOF while parsing a string" : "control character (\\u0000-\\u001F) found while parsing a string",
           stopped);
    }
  }

  const JsonEventReader<json>& events_;
  std::string_view text_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::unique_ptr<Sink> next_;  // where the next value goes
  size_t last_end_ = 0;         // the byte after the last value or key read
  std::optional<Stop> stop_;
};

}  // namespace

Result<void> read(std::string_view text, std::unique_ptr<Sink> root) {
  // A byte-order mark is no value.
  if (!text.empty() && text[0] == '\xEF') return make_error(with_position(text, Stop{"expected value", 0}));
  JsonEventReader<json> events(text);
  TextReader reader(events, std::move(root));
  events.read(reader);
  if (reader.stop()) return make_error(with_position(text, *reader.stop()));
  return {};
}

}  // namespace tovrin::text_reader
