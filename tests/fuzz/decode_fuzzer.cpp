// libFuzzer target over the decoding of command arguments. The first byte
// picks the command, the second whether the payload is raw data; the rest is
// the payload. Every outcome must be decoded values (one per key, as the
// table's entries ensure when they compile) or one well-formed invalid-args
// text naming one of the command's own keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "commands/decode.h"

using namespace tovrin::commands;

namespace {

[[noreturn]] void fail(const char* why, const std::string& detail) {
  std::fprintf(stderr, "decode_fuzzer: %s: %s\n", why, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const CommandSpec> table = command_table();
  const CommandSpec& entry = table[data[0] % table.size()];
  const bool raw = (data[1] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  Payload payload = Payload::from_text(text, raw);
  auto decoded = decode_arguments(entry, payload);
  if (decoded) {
    if (raw && !entry.keys.empty()) fail("raw payload decoded", std::string(entry.name));
    return 0;
  }
  if (entry.keys.empty()) fail("a command without arguments failed", decoded.error());
  const std::string& error = decoded.error();
  bool named = false;
  for (std::string_view key : entry.keys) {
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + std::string(entry.name) + "`: ";
    if (error.rfind(prefix, 0) == 0 && error.size() > prefix.size()) named = true;
  }
  if (!named) fail("malformed error text", error);
  return 0;
}
