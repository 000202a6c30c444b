#pragma once
// What a player who follows the game editor's process-name help reads: the
// command the help gives (taken from the page's source, so the two cannot
// drift apart), run as the player runs it, and the name read off its line.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "support/processes.h"

namespace tovrin::testing {

// The command of ui/src/components/ProcessNameHelp.tsx.
inline std::string process_name_hint_command() {
  const std::string source =
      read_file(std::string(TOVRIN_SOURCE_DIR) + "/ui/src/components/ProcessNameHelp.tsx");
  const std::string_view marker = "processNameCommand = \"";
  auto start = source.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  auto end = source.find('"', start);
  return end == std::string::npos ? "" : source.substr(start, end - start);
}

// The file name that ends the program's path on a line of the command's
// output: a Windows path ends with its ".exe" (it may hold blanks), any other
// at its first blank.
inline std::string name_read_off(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  auto exe = lower.find(".exe");
  std::string_view path = line.substr(0, exe != std::string::npos ? exe + 4 : line.find(' '));
  auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Runs the help's command and reads the name off the first line that holds
// `tag` (something of the game's name the player recognises); none when no
// line does.
inline std::optional<std::string> name_the_hint_shows(const std::string& tag) {
  const std::string command = process_name_hint_command();
  if (command.empty()) return std::nullopt;
  FILE* out = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  ::pclose(out);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.find(tag) != std::string_view::npos) return name_read_off(line);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace tovrin::testing
