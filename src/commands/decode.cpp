/*
 * Builds, at compile time, one CommandSpec per kCommands entry, each pointing to a decode_only
 * instantiation that decodes that entry's arguments as its body's types and drops them;
 * find_command searches a name map built once on its first call.
 */
#include "commands/decode.h"

#include <array>
#include <unordered_map>

#include "commands/command_table.h"

namespace tovrin::commands {

namespace {

template <size_t I>
Result<void> decode_only(const Payload& payload) {
  TOVRIN_TRY(decode_arguments(std::get<I>(kCommands), payload));
  return {};
}

template <size_t I>
constexpr CommandSpec spec_of() {
  const auto& entry = std::get<I>(kCommands);
  using Traits = typename std::remove_cvref_t<decltype(entry)>::Traits;
  // index is I, the entry's table position.
  return {entry.name, entry.keys, Traits::kNeedsState, I, &decode_only<I>};
}

constexpr std::array<CommandSpec, kCommandCount> kSpecs = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<CommandSpec, kCommandCount>{spec_of<I>()...};
}(std::make_index_sequence<kCommandCount>{});

}  // namespace

std::span<const CommandSpec> command_table() { return kSpecs; }

const CommandSpec* find_command(std::string_view name) {
  // Initialized once, thread-safely; names are distinct by static_assert, so emplace drops none.
  static const auto by_name = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    for (const CommandSpec& entry : kSpecs) map.emplace(entry.name, &entry);
    return map;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

Result<void> decode_arguments(const CommandSpec& command, const Payload& payload) {
  return command.decode(payload);
}

}  // namespace tovrin::commands
