#pragma once
// Taking command arguments out of the page's payload by key, each read as the
// type its body takes, with the texts the page gets back when one cannot be
// decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_errors.h"
#include "core/json.h"
#include "core/result.h"
#include "model/json_readers.h"
#include "model/record_fields.h"

namespace tovrin::commands {

// The decoded payload of one request: a JSON value, or raw data.
struct Payload {
  bool raw = false;
  json value;  // null when raw

  // Text that does not parse as JSON, or nests past kJsonMaxDepth, is raw data.
  static Payload from_text(std::string_view text, bool raw);
};

// The arguments of one command. Every failure is the whole invalid-args text
// (bytes payload, missing key, the reader's reason).
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  // The argument under `key`, read as model/json_readers.h reads its type. A
  // std::optional may be missing or null (a raw payload is still refused);
  // anything else must be there.
  template <typename T>
  Result<T> get(std::string_view key) const {
    if constexpr (is_optional_v<T>) {
      const json* found = TOVRIN_TRY(optional(key));
      if (found == nullptr) return T{};
      return T{TOVRIN_TRY(wrap(key, read_json_value<typename T::value_type>(*found)))};
    } else {
      return wrap(key, read_json_value<T>(*TOVRIN_TRY(required(key))));
    }
  }

 private:
  const json* find(std::string_view key) const;
  Result<const json*> required(std::string_view key) const;
  // nullptr for a missing or null value.
  Result<const json*> optional(std::string_view key) const;

  // Wraps a reader's bare reason in the invalid-args text for this key.
  template <typename T>
  Result<T> wrap(std::string_view key, Result<T> read) const {
    if (read) return read;
    return make_error(invalid_args_text(key, command_, read.error()));
  }

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace tovrin::commands
