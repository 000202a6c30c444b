/*
 * Builds a request's Payload from its text and looks its keys up for Args; a raw payload is
 * refused for every key, required or optional, and anything but a JSON object yields no value for
 * any key.
 */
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
  // A failed parse leaves value null and marks the payload raw.
  if (parsed.is_discarded()) {
    payload.raw = true;
  } else {
    payload.value = std::move(parsed);
  }
  return payload;
}

const json* Args::find(std::string_view key) const {
  // An array or scalar payload has no keys, so every lookup misses.
  if (!payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(key);
  return it == payload_.value.end() ? nullptr : &*it;
}

Result<const json*> Args::required(std::string_view key) const {
  if (payload_.raw) {
    return make_error(invalid_args_text(
        key, command_,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                    key)));
  }
  const json* found = find(key);
  if (!found) return make_error(invalid_args_text(key, command_, missing_key_text(command_, key)));
  return found;
}

Result<const json*> Args::optional(std::string_view key) const {
  if (payload_.raw) return required(key);
  const json* found = find(key);
  if (!found || found->is_null()) return static_cast<const json*>(nullptr);
  return found;
}

}  // namespace tovrin::commands
