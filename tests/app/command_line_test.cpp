/*
 * Checks parse_command_line against tables of argument lists: the request each list yields,
 * whether automation is on, and the exact mistake text for anything the program does not take.
 * Every case goes through the local parse helper, which puts a program name in front as a real
 * argv would carry. Further tests tie the --help listing to the parser by feeding each listed
 * option name back in, and check the version and help texts, including that no help line passes 80
 * columns.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/package.h"

namespace tovrin::app {
namespace {

// The vector is taken by value, so putting the program name in front leaves the caller's table
// untouched and the tables hold only the arguments.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tovrin");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, RequestsAndAutomation) {
  struct Case {
    std::vector<const char*> args;
    Request request;
    bool automation;
  };
  // An empty list is a plain run without automation; when two requests are given, their order
  // decides, not which one is which.
  const Case cases[] = {
      {{}, Request::Run, false},
      {{"--automation"}, Request::Run, true},
      {{"--version"}, Request::Version, false},
      {{"-V"}, Request::Version, false},
      {{"--help"}, Request::Help, false},
      {{"-h"}, Request::Help, false},
      // The first of the two wins, whatever else stands beside it.
      {{"--help", "--version"}, Request::Help, false},
      {{"--version", "--help"}, Request::Version, false},
      {{"--bogus", "--help"}, Request::Help, false},
      // GTK's own options are taken by GTK, with their values.
      {{"--display", ":3", "--automation"}, Request::Run, true},
      {{"--display=:3"}, Request::Run, false},
      {{"--class", "Tovrin", "--name", "tovrin", "--automation"}, Request::Run, true},
      {{"--gtk-module", "none", "--g-fatal-warnings"}, Request::Run, false},
      // ... also the debugging ones, which a GTK without its debugging code leaves out.
      {{"--gtk-debug=misc", "--gdk-debug", "events", "--automation"}, Request::Run, true},
      {{"--gtk-no-debug", "misc", "--gdk-no-debug=events"}, Request::Run, false},
      // Past "--" nothing is an option.
      {{"--", "--help"}, Request::Mistaken, false},
  };
  // shown joins the arguments with a space after each, so a failing case names its argument list;
  // the mistake text is printed too, since a wrong Mistaken result carries its reason there.
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, c.request) << shown << line.mistake;
    EXPECT_EQ(line.automation, c.automation) << shown;
  }
}

// A mistyped option or a stray argument never starts the program.
TEST(CommandLine, WhatIsNotOursIsAMistake) {
  struct Case {
    std::vector<const char*> args;
    std::string mistake;
  };
  // Each case expects Request::Mistaken and this exact text; an option with "=value" is named
  // whole, while a GTK option missing its value gets the "Missing argument" wording instead.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--automation", "--versions"}, "unknown option '--versions'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--automation=yes"}, "unknown option '--automation=yes'"},
      {{"help"}, "unexpected argument 'help'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--display", ":3", "game.exe"}, "unexpected argument 'game.exe'"},
      {{"--", "--automation"}, "unexpected argument '--automation'"},
      // GTK's option without its value.
      {{"--display"}, "Missing argument for --display"},
      {{"--gtk-debug"}, "Missing argument for --gtk-debug"},
  };
  for (const auto& c : cases) {
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, Request::Mistaken) << c.mistake;
    EXPECT_EQ(line.mistake, c.mistake);
  }
  // mistake_text puts the program name before the mistake, then the usage lines and a pointer to
  // --help, each line ending in a newline.
  EXPECT_EQ(mistake_text("unknown option '--bogus'"),
            "tovrin: unknown option '--bogus'\n"
            "Usage: tovrin [--automation]\n"
            "       tovrin --help | --version\n"
            "Try 'tovrin --help' for more information.\n");
}

// Every option --help lists is one the program takes.
TEST(CommandLine, TakesEveryOptionItLists) {
  // Counts the names tested, so a usage list that yields none fails the lower bound below instead
  // of passing with nothing checked.
  int options = 0;
  for (const UsageEntry& entry : usage_entries()) {
    if (entry.kind != UsageKind::Option) continue;
    std::string names(entry.names);
    size_t start = 0;
    while (start < names.size()) {
      // Names are split at ", ": for example "-h, --help" gives "-h", then "--help"; after the
      // last name find returns npos, min clamps it to the string's end, and start = end + 2 then
      // passes the end and stops the loop.
      size_t end = std::min(names.find(", ", start), names.size());
      std::string name = names.substr(start, end - start);
      // Only that the name alone is not a mistake is checked; which request it makes is left to
      // the table test above.
      EXPECT_NE(parse({name.c_str()}).request, Request::Mistaken) << name;
      ++options;
      start = end + 2;
    }
  }
  EXPECT_GE(options, 5);  // --automation, -h, --help, -V, --version at least
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion) {
  EXPECT_EQ(version_text(), std::string("Tovrin ") + kVersion + "\n");
}

TEST(CommandLine, HelpNamesTheOptionsAndTheEnvironment) {
  const std::string help = help_text();
  for (const char* word : {"--automation", "--help", "--version", "XDG_DATA_HOME", "SPDLOG_LEVEL",
                           "WINEPREFIX", "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID",
                           "TOVRIN_PAGE_REST_AFTER", "data.db", "companions.json"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  // A last line without a newline makes find return npos, so end - start is huge and the check
  // fails; the loop thus also demands that the text end in a newline.
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace tovrin::app
