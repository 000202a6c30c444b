#include "model/json_text_reader.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "model/json_readers.h"

namespace tovrin::text_reader {

std::string describe(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::Null:
      return "null";
    case Scalar::Kind::Boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Integer:
      return "integer `" + std::to_string(value.integer) + "`";
    case Scalar::Kind::UnsignedInteger:
      return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Scalar::Kind::Floating:
      return "floating point `" + format_double(value.floating) + "`";
    case Scalar::Kind::Text:
      break;
  }
  return "string " + debug_quoted(value.text, NulQuote::CodePoint);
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

std::unique_ptr<Frame> SkipSink::array() { return std::make_unique<SkipFrame>(Frame::Form::Array); }
std::unique_ptr<Frame> SkipSink::object() { return std::make_unique<SkipFrame>(Frame::Form::Object); }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the document into its records as nlohmann's parser goes through the
// text (a SAX handler): the first value that does not fit, repeated key or
// fault of syntax ends the reading where it stands.
class TextReader {
 public:
  TextReader(const JsonEventReader<json>& events, std::unique_ptr<Sink> root)
      : events_(events), text_(events.text()), next_(std::move(root)) {}

  const std::optional<Stop>& stop() const { return stop_; }

  bool null() {
    Scalar s(Scalar::Kind::Null);
    return scalar(s, events_.taken());
  }
  bool boolean(bool value) {
    Scalar s(Scalar::Kind::Boolean);
    s.boolean = value;
    return scalar(s, events_.taken());
  }
  bool number_integer(json::number_integer_t value) {
    Scalar s(Scalar::Kind::Integer);
    s.integer = value;
    return number(s);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Scalar s(Scalar::Kind::UnsignedInteger);
    s.unsigned_integer = value;
    return number(s);
  }
  bool number_float(json::number_float_t value, const std::string&) {
    Scalar s(Scalar::Kind::Floating);
    s.floating = value;
    return number(s);
  }
  bool string(std::string& value) {
    Scalar s(Scalar::Kind::Text);
    s.text = std::move(value);
    return scalar(s, events_.taken());
  }
  bool binary(json::binary_t&) { return false; }  // JSON text holds none

  bool start_object(size_t) { return open(Frame::Form::Object); }
  bool start_array(size_t) { return open(Frame::Form::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = *frames_.back();
    std::optional<std::string> refused;
    next_ = frame.member(key, refused);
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
      Scalar s(Scalar::Kind::Floating);
      s.floating = HUGE_VAL;
      if (number(s)) fail("number out of range", events_.taken() - 1);
      return false;
    }
    // At the end of the text the parser has read the NUL byte the event
    // reader puts after it, and would name that byte.
    const size_t at = events_.taken() - 1;
    if (at_end(at)) return fail("unexpected end of the text", at);
    // Elsewhere its own reason, without its name and position: the position
    // is written as every other fault's.
    std::string_view reason = error.what();
    if (const size_t colon = reason.find(": "); colon != std::string_view::npos)
      reason.remove_prefix(colon + 2);
    return fail(std::string(reason), at);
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
  bool number(Scalar& value) { return scalar(value, events_.taken() - 1); }

  bool scalar(Scalar& value, size_t end) {
    if (auto refused = next_->scalar(value)) return fail(*refused, end);
    last_end_ = end;
    return value_done();
  }

  bool open(Frame::Form form) {
    const size_t bracket = events_.taken() - 1;
    std::unique_ptr<Frame> frame = form == Frame::Form::Array ? next_->array() : next_->object();
    if (!frame) return fail(next_->invalid(form == Frame::Form::Array ? "sequence" : "map"), bracket);
    if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth))
      return fail("recursion limit exceeded", bracket);
    frames_.push_back(std::move(frame));
    last_end_ = events_.taken();
    if (form == Frame::Form::Array) next_ = frames_.back()->element();
    return true;
  }

  bool close() {
    Frame& frame = *frames_.back();
    if (auto incomplete = frame.close()) {
      // A short array stops at its bracket, a missing member after the brace.
      return fail(*incomplete, frame.form == Frame::Form::Array ? events_.taken() - 1 : events_.taken());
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
    if (frame.form == Frame::Form::Object) return true;
    ++frame.count;
    if (!frame.full()) {
      next_ = frame.element();
      return true;
    }
    // A record's array form ends after its last field; the parser sees to
    // the bracket or the end of the text.
    const size_t after = skip_blanks(last_end_);
    if (at_end(after) || text_[after] == ']') return true;
    return fail("trailing characters", text_[after] == ',' ? skip_blanks(after + 1) : after);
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
