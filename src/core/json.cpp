#include "core/json.h"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace tovrin {

std::string write_json(const ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

namespace {

// The bytes that may follow a lead byte at the first continuation position
// (well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF); later continuation bytes are always 80..BF. Length 0: not a lead.
struct Lead {
  unsigned char length;
  unsigned char low;
  unsigned char high;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

// The same bytes as nlohmann's writer with error_handler_t::replace: short
// escapes for quote, backslash and \b \f \n \r \t, \u00xx for the other control
// characters, everything else as it stands; an invalid sequence becomes one
// U+FFFD covering the lead and the continuation bytes that fitted, and the byte
// that did not fit is read again.
void append_quoted_json(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of plain ASCII are copied in one go.
    size_t run = i;
    while (run < n && json_plain_byte(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += '\\';
      switch (c) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '\b':
          out += 'b';
          break;
        case '\f':
          out += 'f';
          break;
        case '\n':
          out += 'n';
          break;
        case '\r':
          out += 'r';
          break;
        case '\t':
          out += 't';
          break;
        default:
          out += "u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
      }
      ++i;
      continue;
    }
    const Lead lead = lead_of(c);
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t fitted = 1;
    while (fitted < lead.length && i + fitted < n) {
      const auto next = static_cast<unsigned char>(text[i + fitted]);
      const unsigned char low = fitted == 1 ? lead.low : 0x80;
      const unsigned char high = fitted == 1 ? lead.high : 0xBF;
      if (next < low || next > high) break;
      ++fitted;
    }
    if (fitted == lead.length) {
      out.append(text.data() + i, fitted);
    } else {
      out += kReplacement;
    }
    i += fitted;
  }
  out += '"';
}

std::string quote_json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted_json(out, text);
  return out;
}

namespace {

// Builds the value from the parser's events with a stack of open containers,
// so neither parsing nor building recurses. Past the depth limit it either
// stops (`prune` false) or skips the container, leaving a discarded value
// where it stood.
template <typename J>
class BoundedBuilder {
 public:
  using string_t = typename J::string_t;

  BoundedBuilder(J& root, bool prune) : root_(root), prune_(prune) {}

  bool too_deep() const { return too_deep_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(typename J::number_integer_t v) { return put(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return put(v); }
  bool number_float(typename J::number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(typename J::binary_t& v) { return put(J::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(J::value_t::object); }
  bool start_array(std::size_t) { return open(J::value_t::array); }
  bool key(string_t& k) {
    if (skipping_ == 0) slot_ = &(*open_.back())[k];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  // Places a value in the open container (or as the root); answers where.
  template <typename V>
  J* place(V&& v) {
    if (open_.empty()) {
      root_ = J(std::forward<V>(v));
      return &root_;
    }
    J& top = *open_.back();
    if (top.is_array()) {
      top.push_back(J(std::forward<V>(v)));
      return &top.back();
    }
    *slot_ = J(std::forward<V>(v));
    return slot_;
  }

  template <typename V>
  bool put(V&& v) {
    if (skipping_ == 0) place(std::forward<V>(v));
    return true;
  }

  bool open(typename J::value_t kind) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (open_.size() >= static_cast<size_t>(kJsonMaxDepth)) {
      too_deep_ = true;
      if (!prune_) return false;
      place(J(J::value_t::discarded));
      skipping_ = 1;
      return true;
    }
    open_.push_back(place(J(kind)));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  J& root_;
  bool prune_;
  bool too_deep_ = false;
  std::vector<J*> open_;
  J* slot_ = nullptr;
  size_t skipping_ = 0;
};

template <typename J>
J parse_limited(std::string_view text, bool prune, bool& too_deep) {
  J value;
  BoundedBuilder<J> builder(value, prune);
  const bool parsed = J::sax_parse(text.begin(), text.end(), &builder);
  too_deep = builder.too_deep();
  if (!parsed) return J(J::value_t::discarded);
  return value;
}

}  // namespace

template <typename J>
J parse_json(std::string_view text, JsonFault* fault) {
  bool too_deep = false;
  J value = parse_limited<J>(text, /*prune=*/false, too_deep);
  JsonFault found = too_deep               ? JsonFault::TooDeep
                    : value.is_discarded() ? JsonFault::NotJson
                                           : JsonFault::None;
  if (fault) *fault = found;
  if (found != JsonFault::None) return J(J::value_t::discarded);
  return value;
}

template <typename J>
J parse_json_pruned(std::string_view text, bool& too_deep) {
  J value = parse_limited<J>(text, /*prune=*/true, too_deep);
  if (value.is_discarded()) too_deep = false;
  return value;
}

template json parse_json<json>(std::string_view, JsonFault*);
template ordered_json parse_json<ordered_json>(std::string_view, JsonFault*);
template json parse_json_pruned<json>(std::string_view, bool&);
template ordered_json parse_json_pruned<ordered_json>(std::string_view, bool&);

}  // namespace tovrin
