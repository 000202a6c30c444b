// launch_game and launch_companion_cmd with input that must never start a
// process, through the real process service: the page gets the reason.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "platform/linux_process_service.h"
#include "support/proton_prefix.h"

namespace tovrin::testing {
namespace {

// A JSON string literal of `text`, its NUL bytes written as \u0000.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

TEST(RefusedLaunch, LaunchGameFailsWithTheReasonAndStoresTheTextWhole) {
  CommandHarness h;
  LinuxProcessService service;
  h.app.processes = &service;
  ProtonLibrary library(h.dir / "SteamLibrary");
  const auto bin = h.dir / "bin";
  std::filesystem::create_directory(bin);
  write_script(bin / "wine", "exit 0");
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const auto marker = h.dir / "touched";
  const std::string hidden = std::string("/bin/touch") + '\0' + marker.string();

  struct Case {
    std::string exe_path;
    std::string error;
  };
  const Case cases[] = {
      {hidden, "Failed to launch game: the program path holds a NUL byte"},
      {library.program.string(), "Failed to launch game: " + library.no_build()},
  };
  int id = 0;
  for (const auto& c : cases) {
    h.ok("add_game",
         fmt::format(R"({{"game":{{"name":"G","exe_name":"g.exe","exe_path":{}}}}})", json_text(c.exe_path)));
    ++id;
    Answer answer = h.call("launch_game", fmt::format(R"({{"id":{}}})", id));
    EXPECT_FALSE(answer.ok) << c.exe_path;
    // The Proton failure goes on with everything that was looked for.
    if (c.error.back() == ';') {
      EXPECT_EQ(answer.text.substr(0, c.error.size()), c.error);
    } else {
      EXPECT_EQ(answer.text, c.error);
    }
  }
  ::setenv("PATH", old_path.c_str(), 1);
  // Stored and answered whole.
  EXPECT_NE(h.ok("get_games").find(json_text(hidden)), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tovrin::testing
