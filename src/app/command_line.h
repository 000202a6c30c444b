#pragma once
// The program's command line, read before anything else happens: --version
// and --help answer at once, with no display and no data folder, so a
// packager's tools and a user without a desktop can ask. Anything else is
// left for GTK, which takes its own options (--display, ...), and ignored.
#include <string>

namespace tovrin::app {

enum class Request { Run, Version, Help };

struct CommandLine {
  Request request = Request::Run;
  bool automation = false;  // WebKitWebDriver may drive the window
};

CommandLine parse_command_line(int argc, const char* const* argv);

// "Tovrin 0.4.0"
std::string version_text();
// The options and the environment the program reads; the man page
// (data/tovrin.1.in) says the same, which tests/packaging checks.
std::string help_text();

}  // namespace tovrin::app
