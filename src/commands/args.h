#pragma once
// Taking command arguments out of the page's payload by key, with the texts
// the page gets back when one cannot be decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "model/json_readers.h"

namespace tovrin::commands {

// The decoded payload of one request: a JSON value, or raw data.
struct Payload {
  bool raw = false;
  json value;  // null when raw

  // Text that does not parse as JSON, or nests past kJsonMaxDepth, is raw data.
  static Payload from_text(std::string_view text, bool raw);
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// Looks up an argument of a command. The error is the whole invalid-args text
// (bytes payload, missing key); nullptr for an optional argument that is
// missing or null.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  Result<const json*> required(std::string_view key) const;
  Result<const json*> optional(std::string_view key) const;

  // Wraps a reader's bare reason in the invalid-args text for this key.
  template <typename T>
  Result<T> wrap(std::string_view key, Result<T> read) const {
    if (read) return read;
    return make_error(invalid_args_text(key, command_, read.error()));
  }

  Result<int64_t> i64(std::string_view key) const;
  Result<std::optional<int64_t>> optional_i64(std::string_view key) const;
  Result<int32_t> i32(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  Result<std::vector<int64_t>> i64_list(std::string_view key) const;

  // A record argument, read by one of the strict record readers.
  template <typename T>
  Result<T> record(std::string_view key, Result<T> (*reader)(const json&)) const {
    auto v = required(key);
    if (!v) return make_error(v.error());
    return wrap(key, reader(**v));
  }

  std::string_view command() const { return command_; }

 private:
  const json* find(std::string_view key) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace tovrin::commands
