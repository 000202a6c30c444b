// libFuzzer target over the decoding of command arguments. The first byte
// picks the command, the second whether the payload is raw data; the rest is
// the payload. Every outcome must be decoded values or one well-formed
// invalid-args text naming one of the command's own keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  const auto& table = command_table();
  const CommandSpec& entry = table[data[0] % table.size()];
  const bool raw = (data[1] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  Payload payload = Payload::from_text(text, raw);
  auto values = decode_arguments(entry, payload);
  if (values) {
    if (values->size() != entry.args.size()) fail("wrong number of values", entry.name);
    if (raw && !entry.args.empty()) fail("raw payload decoded", entry.name);
    return 0;
  }
  if (entry.args.empty()) fail("a command without arguments failed", values.error());
  const std::string& error = values.error();
  bool named = false;
  for (const ArgSpec& arg : entry.args) {
    const std::string prefix =
        std::string("invalid args `") + arg.key + "` for command `" + entry.name + "`: ";
    if (error.rfind(prefix, 0) == 0 && error.size() > prefix.size()) named = true;
  }
  if (!named) fail("malformed error text", error);
  return 0;
}
