#pragma once
// The answers' writer without its stack buffer and size hints: the same walk
// over the field lists (model/json_writer.h), each piece appended to the
// string as it comes and the string left to grow as it needs.
#include <charconv>
#include <string>
#include <string_view>

#include "core/json.h"
#include "model/json_writer.h"

namespace plain {

class Out {
 public:
  explicit Out(std::string& text) : text_(text) {}
  void put(char c) { text_ += c; }
  void put(std::string_view s) { text_ += s; }
  void key(std::string_view name, bool first) {
    text_ += first ? '{' : ',';
    text_ += '"';
    text_ += name;
    text_ += "\":";
  }
  template <typename Int>
  void integer(Int value) {
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void quoted(std::string_view s) { tovrin::append_quoted_json(text_, s); }

 private:
  std::string& text_;
};

template <typename T>
std::string json_text(const T& value) {
  std::string text;
  Out out(text);
  tovrin::json_text_detail::write_value(out, value);
  return text;
}

}  // namespace plain
