#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/package.h"

namespace tovrin::app {
namespace {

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
  const Case cases[] = {
      {{}, Request::Run, false},
      {{"--automation"}, Request::Run, true},
      {{"--version"}, Request::Version, false},
      {{"-V"}, Request::Version, false},
      {{"--help"}, Request::Help, false},
      {{"-h"}, Request::Help, false},
      // The first of the two wins.
      {{"--help", "--version"}, Request::Help, false},
      {{"--version", "--help"}, Request::Version, false},
      // GTK's own options and anything unknown are left alone.
      {{"--display", ":3", "--automation"}, Request::Run, true},
      {{"--versions", "help"}, Request::Run, false},
      // Past "--" nothing is an option.
      {{"--", "--help"}, Request::Run, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.request, c.request) << shown;
    EXPECT_EQ(line.automation, c.automation) << shown;
  }
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion) {
  EXPECT_EQ(version_text(), std::string("Tovrin ") + kVersion + "\n");
}

TEST(CommandLine, HelpNamesTheOptionsAndTheEnvironment) {
  const std::string help = help_text();
  for (const char* word : {"--automation", "--help", "--version", "XDG_DATA_HOME", "SPDLOG_LEVEL", "WINEPREFIX",
                           "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace tovrin::app
