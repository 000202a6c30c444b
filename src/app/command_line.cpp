#include "app/command_line.h"

#include <string_view>

#include "core/package.h"

namespace tovrin::app {

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    // The first of --help and --version wins, as with most programs.
    if (line.request == Request::Run && (arg == "--help" || arg == "-h")) line.request = Request::Help;
    if (line.request == Request::Run && (arg == "--version" || arg == "-V")) line.request = Request::Version;
    if (arg == "--automation") line.automation = true;
  }
  return line;
}

std::string version_text() { return std::string(kProductName) + " " + kVersion + "\n"; }

std::string help_text() {
  return "Usage: tovrin [--automation]\n"
         "       tovrin --help | --version\n"
         "Auto-detect running games and launch companion apps.\n"
         "\n"
         "Options:\n"
         "  --automation  let WebKitWebDriver drive the window (for end-to-end tests)\n"
         "  -h, --help    print this help and leave\n"
         "  -V, --version print the name and the version and leave\n"
         "GTK's own options (such as --display) are taken as well.\n"
         "\n"
         "Environment:\n"
         "  XDG_DATA_HOME         the data folder is $XDG_DATA_HOME/tovrin when it is an\n"
         "                        absolute path, else ~/.local/share/tovrin\n"
         "  SPDLOG_LEVEL          what is logged to stderr: errors only unless set, e.g.\n"
         "                        info, or tovrin_lib::monitor=info for one part\n"
         "  WINEPREFIX            the Wine prefix whose drives the scan looks through\n"
         "                        (default ~/.wine)\n"
         "  XDG_ACTIVATION_TOKEN  set by a launcher: a second start hands it to the\n"
         "  DESKTOP_STARTUP_ID    running program, so the desktop may give its window\n"
         "                        the focus\n"
         "\n"
         "One Tovrin runs per data folder; a second start raises the first one's window\n"
         "and leaves with status 0. A start that fails leaves with status 101.\n";
}

}  // namespace tovrin::app
