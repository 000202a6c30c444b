#pragma once
// The program's command line, read before anything else happens: --version
// and --help answer at once, with no display and no data folder, so a
// packager's tools and a user without a desktop can ask. GTK then takes its
// own options (--display, --class, ...), still without a display; anything
// left that is not ours is a mistake, answered with the usage and status 2,
// so a mistyped option never starts the program as if nothing was given.
#include <span>
#include <string>
#include <string_view>

namespace tovrin::app {

enum class Request { Run, Version, Help, Mistaken };

struct CommandLine {
  Request request = Request::Run;
  bool automation = false;  // WebKitWebDriver may drive the window
  std::string mistake;      // with Request::Mistaken: "unknown option '--bogus'"
};

// argv is left as it is: GTK's options are taken from a copy, and GTK keeps
// what they set for its start (gtk_init_check then only opens the display).
CommandLine parse_command_line(int argc, const char* const* argv);

// What --help lists, each kind under its heading.
enum class UsageKind { Option, Environment, File };
struct UsageEntry {
  UsageKind kind;
  std::string_view names;  // "-h, --help"
  std::string_view text;
};
// The one list of them (data/usage.txt), which the man page shows too.
std::span<const UsageEntry> usage_entries();

// "Tovrin 0.4.0"
std::string version_text();
// The usage, the options, the environment and the files.
std::string help_text();
// For Request::Mistaken, to stderr: the mistake and the usage.
std::string mistake_text(std::string_view mistake);

}  // namespace tovrin::app
