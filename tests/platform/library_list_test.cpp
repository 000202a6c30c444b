// Steam's library list read as Steam reads it: escapes, damage and keys that
// are not libraries. (Each form Steam writes is checked against the scan in
// tests/commands/steam_scan_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/steam.h"

namespace tovrin {
namespace {

TEST(LibraryList, NamesTheFoldersAsSteamReadsThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> folders;
  } cases[] = {
      {"escaped quotes and backslashes",
       R"("libraryfolders" { "0" { "path" "D:\\Steam \"A\"" } })",
       {"D:\\Steam \"A\""}},
      {"a backslash that escapes nothing stays", R"("path" "D:\Games\Lib")", {"D:\\Games\\Lib"}},
      {"a list cut short keeps what came before",
       R"("libraryfolders" { "0" { "path" "/a" } "1" { "path" "/b" )",
       {"/a", "/b"}},
      {"damage after an entry",
       "\"libraryfolders\" { \"0\" { \"path\" \"/a\" } { \"path\" \"/b\" } }",
       {"/a"}},
      {"numbers below an entry are no folders",
       R"("libraryfolders" { "0" { "path" "/a" "apps" { "1" "/not/a/library" } } })",
       {"/a"}},
      {"a path that is a block", R"("libraryfolders" { "path" { "x" "/y" } })", {}},
      {"not UTF-8", "\"path\" \"/a\xff\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(steam::library_folders_in(c.text), c.folders) << c.what;
}

}  // namespace
}  // namespace tovrin
