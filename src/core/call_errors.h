#pragma once
// The texts a call from the page is refused with when its name or arguments do
// not fit, the same for the program's own commands and the shell's plugin
// commands.
#include <string>
#include <string_view>

namespace tovrin {

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace tovrin
