#include "commands/args.h"

#include <fmt/format.h>


namespace tovrin::commands {

Payload Payload::from_text(std::string_view text, bool raw) {
  Payload payload;
  if (raw) {
    payload.raw = true;
    return payload;
  }
  // Nesting past the depth limit counts as no JSON too.
  json parsed = parse_json<json>(text);
  if (parsed.is_discarded()) {
    payload.raw = true;
  } else {
    payload.value = std::move(parsed);
  }
  return payload;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const json* Args::find(std::string_view key) const {
  if (!payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(key);
  return it == payload_.value.end() ? nullptr : &*it;
}

Result<const json*> Args::required(std::string_view key) const {
  if (payload_.raw) {
    return make_error(invalid_args_text(
        key, command_,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  const json* found = find(key);
  if (!found) {
    return make_error(
        invalid_args_text(key, command_, fmt::format("command {} missing required key {}", command_, key)));
  }
  return found;
}

Result<const json*> Args::optional(std::string_view key) const {
  if (payload_.raw) return required(key);
  const json* found = find(key);
  if (!found || found->is_null()) return static_cast<const json*>(nullptr);
  return found;
}

Result<int64_t> Args::i64(std::string_view key) const {
  auto v = required(key);
  if (!v) return make_error(v.error());
  return wrap(key, tovrin::read_i64(**v));
}

Result<std::optional<int64_t>> Args::optional_i64(std::string_view key) const {
  auto v = optional(key);
  if (!v) return make_error(v.error());
  if (*v == nullptr) return std::optional<int64_t>{};
  auto id = wrap(key, tovrin::read_i64(**v));
  if (!id) return make_error(id.error());
  return std::optional<int64_t>{*id};
}

Result<int32_t> Args::i32(std::string_view key) const {
  auto v = required(key);
  if (!v) return make_error(v.error());
  return wrap(key, tovrin::read_i32(**v));
}

Result<std::string> Args::string(std::string_view key) const {
  auto v = required(key);
  if (!v) return make_error(v.error());
  return wrap(key, tovrin::read_string(**v));
}

Result<std::vector<int64_t>> Args::i64_list(std::string_view key) const {
  auto v = required(key);
  if (!v) return make_error(v.error());
  return wrap(key, tovrin::read_i64_list(**v));
}

}  // namespace tovrin::commands
