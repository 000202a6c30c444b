/*
 * Tests that log output cannot be forged: escape_log_text writes control characters, C1 controls
 * and invalid bytes as visible escapes while valid text passes unchanged, and a record sent to
 * stderr by a logger from get stays on one line.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tovrin::log {
namespace {

TEST(LogEscape, ControlCharactersAreWrittenVisibly) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain C:\\Games\\x.exe", "plain C:\\Games\\x.exe"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi \xC2\x9B"
       "2J",
       "csi \\u009b2J"},
      {"bad \x9b byte \xff", "bad \\x9b byte \\xff"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE \xC2\xA0", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE \xC2\xA0"},
  };
  for (const auto& k : cases) EXPECT_EQ(escape_log_text(k.text), k.written) << testing::PrintToString(k.text);
}

TEST(LogEscape, AStderrRecordIsOneLine) {
  char path[] = "/tmp/tovrin-log-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  // stderr is flushed, then fd 2 is pointed at the temp file; the saved copy puts it back once the
  // record is flushed.
  int saved = dup(2);
  ASSERT_EQ(dup2(file, 2), 2);
  get("tovrin_lib::logtest")
      ->error("game {} started\n[2026-01-01 00:00:00.000] [error] forged: \x1b]0;x\x07", "A");
  get("tovrin_lib::logtest")->flush();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  const std::string written = text.str();
  ASSERT_FALSE(written.empty());
  // The only newline is the one ending the record, so the injected newline and escape byte must
  // both be written as escapes.
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_NE(
      written.find("[error] tovrin_lib::logtest: game A started\\n[2026-01-01 00:00:00.000] [error] forged: "
                   "\\x1b]0;x\\x07\n"),
      std::string::npos)
      << written;
}

}  // namespace
}  // namespace tovrin::log
