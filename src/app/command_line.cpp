#include "app/command_line.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/package.h"

namespace tovrin::app {

namespace {

constexpr UsageEntry kUsageEntries[] = {
#include "usage_entries.inc"
};

constexpr const char* kUsage =
    "Usage: tovrin [--automation]\n"
    "       tovrin --help | --version\n";

bool is_one_of(std::string_view arg, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), arg) != names.end();
}

// The first of --help and --version wins, as with most programs; past "--"
// nothing is an option.
Request asked_for(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    if (is_one_of(arg, {"--help", "-h"})) return Request::Help;
    if (is_one_of(arg, {"--version", "-V"})) return Request::Version;
  }
  return Request::Run;
}

// GTK's own options (GDK's among them) out of the arguments, as gtk_init
// would take them, but without opening a display; what they set GTK keeps for
// its start. GOption rewrites the strings of short options it takes, so it
// parses copies. An option of GTK's without its value is the error's text.
std::optional<std::string> take_gtk_options(std::vector<std::string>& args) {
  std::vector<char*> array;
  for (std::string& arg : args) array.push_back(arg.data());
  int count = static_cast<int>(array.size());
  // GOption reads up to the null pointer that ends a real argv.
  array.push_back(nullptr);
  char** start = array.data();
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_ignore_unknown_options(context, TRUE);
  g_option_context_set_help_enabled(context, FALSE);
  g_option_context_set_main_group(context, gtk_get_option_group(FALSE));
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context, &count, &start, &error);
  g_option_context_free(context);
  if (!parsed) {
    std::string text = error ? error->message : "the options cannot be read";
    g_clear_error(&error);
    return text;
  }
  args = std::vector<std::string>(start, start + count);
  return std::nullopt;
}

// GTK's debugging options, which a GTK built without its debugging code
// (as distributions build it) leaves to the program: still GTK's, so they are
// taken here, with their value, and do nothing.
bool is_gtk_debug_option(std::string_view arg, bool& value_follows) {
  for (std::string_view name : {"--gtk-debug", "--gtk-no-debug", "--gdk-debug", "--gdk-no-debug"}) {
    if (arg == name) {
      value_follows = true;
      return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
      value_follows = false;
      return true;
    }
  }
  return false;
}

CommandLine mistaken(std::string mistake) {
  CommandLine line;
  line.request = Request::Mistaken;
  line.mistake = std::move(mistake);
  return line;
}

// The entries of one kind under their heading: the names, then the text in a
// column of its own, wrapped to fit 80 columns. Names too long for the column
// have the text on the lines below.
void append_entries(std::string& out, std::string_view heading, UsageKind kind) {
  constexpr size_t kLongestInColumn = 22;
  constexpr size_t kWidth = 79;
  size_t longest = 0;
  for (const UsageEntry& entry : kUsageEntries) {
    if (entry.kind == kind && entry.names.size() <= kLongestInColumn)
      longest = std::max(longest, entry.names.size());
  }
  const size_t column = 2 + longest + 2;
  out.append(heading).append("\n");
  for (const UsageEntry& entry : kUsageEntries) {
    if (entry.kind != kind) continue;
    std::string line = "  " + std::string(entry.names);
    if (line.size() + 2 > column) {
      out += line + "\n";
      line.clear();
    }
    line.resize(column, ' ');
    bool line_empty = true;
    std::string_view text = entry.text;
    while (!text.empty()) {
      const size_t space = text.find(' ');
      const std::string_view word = text.substr(0, space);
      text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
      if (!line_empty && line.size() + 1 + word.size() > kWidth) {
        out += line + "\n";
        line.assign(column, ' ');
        line_empty = true;
      }
      if (!line_empty) line += ' ';
      line += word;
      line_empty = false;
    }
    out += line + "\n";
  }
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  line.request = asked_for(argc, argv);
  if (line.request != Request::Run) return line;

  std::vector<std::string> args(argv, argv + argc);
  if (auto error = take_gtk_options(args)) return mistaken(std::move(*error));
  bool past_options = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool value_follows = false;
    if (!past_options && arg == "--") {
      past_options = true;
    } else if (!past_options && arg == "--automation") {
      line.automation = true;
    } else if (!past_options && is_gtk_debug_option(arg, value_follows)) {
      if (value_follows && ++i == args.size()) return mistaken("Missing argument for " + arg);
    } else if (!past_options && arg.size() > 1 && arg[0] == '-') {
      return mistaken("unknown option '" + arg + "'");
    } else {
      return mistaken("unexpected argument '" + arg + "'");
    }
  }
  return line;
}

std::span<const UsageEntry> usage_entries() { return kUsageEntries; }

std::string version_text() { return std::string(kProductName) + " " + kVersion + "\n"; }

std::string help_text() {
  std::string out = kUsage;
  out += "Auto-detect running games and launch companion apps.\n\n";
  append_entries(out, "Options:", UsageKind::Option);
  out += "GTK's own options (such as --display) are taken as well.\n\n";
  append_entries(out, "Environment:", UsageKind::Environment);
  out += "\n";
  append_entries(out, "Files, in the data folder:", UsageKind::File);
  out +=
      "\n"
      "One Tovrin runs per data folder; a second start raises the first one's window\n"
      "and leaves with status 0. A start that fails leaves with status 101; an option\n"
      "or an argument it does not take, with status 2.\n";
  return out;
}

std::string mistake_text(std::string_view mistake) {
  return "tovrin: " + std::string(mistake) + "\n" + kUsage + "Try 'tovrin --help' for more information.\n";
}

}  // namespace tovrin::app
