/*
 * Checks the path and pattern helpers of the auto-detect code against a throwaway Wine prefix
 * built by FakePrefix. The helpers covered are drive discovery from dosdevices links, mapping of
 * Windows-form text onto drive roots, path variables with their prefix defaults, token expansion
 * and globbing of search patterns, the two-level executable search and white-space trimming. Each
 * test creates files under fx.root() and passes fx.env() to the function under test. Where a
 * function answers with canonical paths, the expected value is built with wine::canonical_or_self.
 * A log::Capture created just before the calls gathers the log lines the test then checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auto_detect/auto_detect.h"
#include "auto_detect/fake_prefix.h"
#include "auto_detect/fs_util.h"
#include "core/log.h"

namespace tovrin {
namespace {

using testing::FakePrefix;

// Only entries that are a single letter with a colon and resolve to an existing folder become
// drives. The 'c::' and 'com1' folders are skipped and the dangling 'q' link is dropped, which
// leaves C, D and Z in letter order.
TEST(Drives, LettersComeFromDosdevicesLinksThatResolve) {
  FakePrefix fx;
  std::string d = fx.add_drive('d');
  fx.link_drive('z', "/");
  fx.link_drive('q', fx.root() + "/missing");  // dangling: no drive
  // A folder spelled like a drive entry with an extra colon, and a device name, both sit in
  // dosdevices but must not be taken as drives.
  FakePrefix::mkdir(fx.root() + "/prefix/dosdevices/c::");
  FakePrefix::mkdir(fx.root() + "/prefix/dosdevices/com1");
  log::Capture cap;
  auto drives = list_drive_roots(fx.env());
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].root, wine::canonical_or_self(fx.c()));
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].root, wine::canonical_or_self(d));
  // The Z link to '/' keeps '/' as its root unchanged.
  EXPECT_EQ(drives[2].root, "/");
  // Letters are logged upper case in list form, and list_drives returns the same letters without
  // their roots.
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Found drives: ['C', 'D', 'Z']"));
  EXPECT_EQ(list_drives(fx.env()), (std::vector<char>{'C', 'D', 'Z'}));
}

// A WINEPREFIX that does not exist yields no drives, but the summary line is still logged, with an
// empty list.
TEST(Drives, NoPrefixGivesAnEmptyListLoggedAsBrackets) {
  FakePrefix fx;
  fx.set("WINEPREFIX", fx.root() + "/nowhere");
  log::Capture cap;
  EXPECT_TRUE(list_drives(fx.env()).empty());
  EXPECT_TRUE(cap.contains("INFO tovrin_lib::auto_detect: Found drives: []"));
}

// Letters match in either case and both slash kinds become '/'. A bare 'C:' maps to its root plus
// '/', and an unknown letter gives nullopt. Text with no drive prefix, such as a native path or an
// unexpanded %VAR%, only has its backslashes turned to slashes. The drive-relative 'C:x' comes
// back untouched.
TEST(Drives, WindowsFormTextMapsOntoRoots) {
  std::vector<wine::Drive> drives = {{'C', "/p/drive_c"}, {'Z', "/"}};
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"C:\\Program Files\\x.exe", "/p/drive_c/Program Files/x.exe"},
      {"c:/a/b", "/p/drive_c/a/b"},
      {"C:", "/p/drive_c/"},
      {"Z:\\home\\u", "/home/u"},
      {"D:\\Games", std::nullopt},
      {"/usr/bin/env", "/usr/bin/env"},
      {"%USERPROFILE%\\x", "%USERPROFILE%/x"},
      {"C:x", "C:x"},
  };
  // Streaming c.in names the failing case in the gtest output.
  for (const auto& c : cases) EXPECT_EQ(wine::to_native(c.in, drives), c.out) << c.in;
}

TEST(Environment, RealValuesComeFirstThenPrefixDefaults) {
  FakePrefix fx;
  auto env = fx.env();
  // The AppData, HOMEPATH and HOMEDRIVE defaults are all derived from this profile path.
  EXPECT_EQ(wine::path_variable("USERPROFILE", env), "C:\\users\\player");
  EXPECT_EQ(wine::path_variable("LOCALAPPDATA", env), "C:\\users\\player\\AppData\\Local");
  EXPECT_EQ(wine::path_variable("APPDATA", env), "C:\\users\\player\\AppData\\Roaming");
  EXPECT_EQ(wine::path_variable("HOMEPATH", env), "\\users\\player");
  EXPECT_EQ(wine::path_variable("HOMEDRIVE", env), "C:");
  EXPECT_EQ(wine::path_variable("PROGRAMFILES(X86)", env), "C:\\Program Files (x86)");
  EXPECT_EQ(wine::path_variable("PUBLIC", env), "C:\\users\\Public");
  EXPECT_EQ(wine::path_variable("OTHER", env), std::nullopt);
  fx.set("USERPROFILE", "/tmp/elsewhere");
  EXPECT_EQ(wine::path_variable("USERPROFILE", fx.env()), "/tmp/elsewhere");
  fx.set("USERPROFILE", "\xff\xfe");  // not Unicode: the default stands in
  EXPECT_EQ(wine::path_variable("USERPROFILE", fx.env()), "C:\\users\\player");
}

// If USER names no profile folder, the profile found in the prefix is used. Once users/steamuser
// exists, steamuser is preferred over it.
TEST(Environment, PrefixUserFallsBackToSteamuserThenFirstProfile) {
  FakePrefix fx;
  fx.set("USER", "nobody-here");
  EXPECT_EQ(wine::path_variable("USERPROFILE", fx.env()), "C:\\users\\player");
  FakePrefix::mkdir(fx.c() + "/users/steamuser");
  EXPECT_EQ(wine::path_variable("USERPROFILE", fx.env()), "C:\\users\\steamuser");
}

// Wraps resolve_path_pattern with the fixture's environment. c() builds the expected canonical
// path below C:, so results compare as plain strings.
class Resolve : public ::testing::Test {
 protected:
  FakePrefix fx;
  std::optional<std::string> resolve(const std::string& p) { return resolve_path_pattern(p, fx.env()); }
  std::string c(const std::string& rest) { return wine::canonical_or_self(fx.c()) + rest; }
};

// Only upper-case %NAME% tokens are replaced, every occurrence of each, one token at a time in a
// fixed table order.
TEST_F(Resolve, TokensExpandInTableOrder) {
  FakePrefix::touch(fx.c() + "/users/player/iRacing/iRacingSim64DX11.exe");
  EXPECT_EQ(resolve("%USERPROFILE%\\iRacing\\iRacingSim64DX11.exe"),
            c("/users/player/iRacing/iRacingSim64DX11.exe"));
  // Lower case is not a token.
  EXPECT_EQ(resolve("%userprofile%\\iRacing\\iRacingSim64DX11.exe"), std::nullopt);
  // Twice in one text.
  fx.set("HOMEDRIVE", "C:");
  // PUBLIC is used twice in one pattern, which shows each occurrence is replaced, not just the
  // first.
  fx.set("PUBLIC", "users");
  FakePrefix::touch(fx.c() + "/users/users/x.exe");
  EXPECT_EQ(resolve("%HOMEDRIVE%\\%PUBLIC%\\%PUBLIC%\\x.exe"), c("/users/users/x.exe"));
  // A value holding a later token is expanded again, an earlier one is not.
  fx.set("LOCALAPPDATA", "%USERPROFILE%\\Local");
  FakePrefix::touch(fx.c() + "/users/player/Local/y.exe");
  EXPECT_EQ(resolve("%LOCALAPPDATA%\\y.exe"), c("/users/player/Local/y.exe"));
  fx.set("USERPROFILE", "%LOCALAPPDATA%");
  // USERPROFILE is expanded after LOCALAPPDATA's turn has passed, so '%LOCALAPPDATA%' stays
  // literal and no file matches.
  EXPECT_EQ(resolve("%USERPROFILE%\\y.exe"), std::nullopt);
}

// A token with no value stays in the text literally. The relative path that results is tested
// against the process's current folder and returned in that relative form.
TEST_F(Resolve, UnreplacedTokenIsTestedRelativeToTheCurrentFolder) {
  fx.set("WINEPREFIX", fx.root() + "/none");  // no prefix user: USERPROFILE has no value
  FakePrefix::touch(fx.root() + "/cwd/%USERPROFILE%/x.exe");
  auto old = std::filesystem::current_path();
  // The current folder is process-wide. Both calls run first, and the old folder is restored
  // before the checks, so later tests start where they expect.
  std::filesystem::current_path(fx.root() + "/cwd");
  auto hit = resolve("%USERPROFILE%\\x.exe");
  auto miss = resolve("%USERPROFILE%\\y.exe");
  std::filesystem::current_path(old);
  EXPECT_EQ(hit, "%USERPROFILE%/x.exe");
  EXPECT_EQ(miss, std::nullopt);
}

// A missing file, an unknown drive letter and empty text all give nullopt without logging. Only
// pattern syntax errors are logged.
TEST_F(Resolve, MissingFileGivesNoneWithoutLog) {
  log::Capture cap;
  EXPECT_EQ(resolve("C:\\Program Files\\nothing.exe"), std::nullopt);
  EXPECT_EQ(resolve("Q:\\x.exe"), std::nullopt);
  EXPECT_EQ(resolve(""), std::nullopt);
  EXPECT_TRUE(cap.lines().empty());
}

// Existence follows links, so a link whose target is gone counts as absent.
TEST_F(Resolve, DanglingLinkDoesNotExist) {
  FakePrefix::mkdir(fx.c() + "/a");
  std::filesystem::create_symlink(fx.c() + "/a/missing", fx.c() + "/a/x.exe");
  EXPECT_EQ(resolve("C:\\a\\x.exe"), std::nullopt);
}

// Among several matches, the first in byte order of the names wins, not version order. '9001'
// comes before '9002', and 'app-1.0.10' comes before 'app-1.0.9' because '1' (0x31) is below '9'
// (0x39).
TEST_F(Resolve, GlobTakesTheFirstMatchInByteOrder) {
  FakePrefix::touch(c("/users/player/AppData/Local/Discord/app-1.0.9002/Discord.exe"));
  FakePrefix::touch(c("/users/player/AppData/Local/Discord/app-1.0.9001/Discord.exe"));
  EXPECT_EQ(resolve("%LOCALAPPDATA%\\Discord\\app-*\\Discord.exe"),
            c("/users/player/AppData/Local/Discord/app-1.0.9001/Discord.exe"));
  FakePrefix::touch(c("/v/app-1.0.9/x"));
  FakePrefix::touch(c("/v/app-1.0.10/x"));
  EXPECT_EQ(resolve("C:\\v\\app-*\\x"), c("/v/app-1.0.10/x"));
}

// Letter case is ignored as Wine ignores it; answers carry the on-disk names.
TEST_F(Resolve, GlobMatchesLeadingDotsAndIgnoresAsciiCase) {
  // '*' and '?' match a leading dot, '**' spans any depth of folders, and letters and set ranges
  // compare ASCII case-insensitively.
  FakePrefix::touch(c("/g/.hidden/a.exe"));
  EXPECT_EQ(resolve("C:\\g\\*\\a.exe"), c("/g/.hidden/a.exe"));
  EXPECT_EQ(resolve("C:\\g\\*\\A.exe"), c("/g/.hidden/a.exe"));
  EXPECT_EQ(resolve("C:\\G\\*HIDDEN\\A.EXE"), c("/g/.hidden/a.exe"));
  EXPECT_EQ(resolve("C:\\g\\?hidden\\[a-c].exe"), c("/g/.hidden/a.exe"));
  EXPECT_EQ(resolve("C:\\g\\?hidden\\[A-C].exe"), c("/g/.hidden/a.exe"));
  // '[!a]' rules out 'A' as well as 'a', so nothing is left to match.
  EXPECT_EQ(resolve("C:\\g\\?hidden\\[!a].exe"), std::nullopt);
  EXPECT_EQ(resolve("C:\\g\\?hidden\\[!A].exe"), std::nullopt);
  EXPECT_EQ(resolve("C:\\**\\a.exe"), c("/g/.hidden/a.exe"));
}

// '*' matches names containing spaces, both as a whole folder and as part of a file name.
TEST_F(Resolve, SimproWildcardPattern) {
  FakePrefix::touch(c("/Program Files/Simagic/SimPro Manager 4/SimPro Manager 4.exe"));
  EXPECT_EQ(resolve("C:\\Program Files\\Simagic\\*\\SimPro Manager*.exe"),
            c("/Program Files/Simagic/SimPro Manager 4/SimPro Manager 4.exe"));
}

// Text substituted for a token is matched literally even when it contains '[', ']', '*' or '?'.
// Only the pattern's own characters are glob syntax. A lone '[' from a value is therefore neither
// an error nor logged; it is just a path that does not exist.
TEST_F(Resolve, ExpandedValuesAreNeverGlobSyntax) {
  std::string odd = fx.root() + "/odd [1]*?";
  FakePrefix::touch(odd + "/x.exe");
  fx.set("USERPROFILE", odd);
  log::Capture cap;
  EXPECT_EQ(resolve("%USERPROFILE%\\x.exe"), odd + "/x.exe");
  // The value's '*' and '?' stay literal while the pattern's own '*' still globs over x.exe.
  EXPECT_EQ(resolve("%USERPROFILE%\\*.exe"), odd + "/x.exe");
  fx.set("USERPROFILE", fx.root() + "/odd [");
  EXPECT_EQ(resolve("%USERPROFILE%\\x.exe"), std::nullopt);
  EXPECT_TRUE(cap.lines().empty());
}

// Inside a set, a '!' or '-' from an expanded value is a member like any other.
TEST_F(Resolve, ExpandedValuesInsideASetAreMembers) {
  // s holds b.exe and '-.exe', while t holds a.exe and b.exe, so each set reading picks a
  // different file or none.
  FakePrefix::touch(c("/s/b.exe"));
  FakePrefix::touch(c("/s/-.exe"));
  FakePrefix::touch(c("/t/b.exe"));
  FakePrefix::touch(c("/t/a.exe"));
  struct Case {
    std::string value;  // of PUBLIC
    std::string pattern;
    std::optional<std::string> found;
  } cases[] = {
      {"!", "C:\\t\\[%PUBLIC%a].exe", c("/t/a.exe")},  // not "anything but a"
      {"!", "C:\\s\\[%PUBLIC%a].exe", std::nullopt},
      {"-", "C:\\s\\[a%PUBLIC%c].exe", c("/s/-.exe")},  // not the range a to c
      {"-", "C:\\t\\[c%PUBLIC%].exe", std::nullopt},
      {"x", "C:\\s\\[!%PUBLIC%].exe", c("/s/-.exe")},   // the pattern's own '!' still negates
      {"a", "C:\\s\\[%PUBLIC%-c].exe", c("/s/b.exe")},  // ... and its own '-' is a range
  };
  // Trace for '[a%PUBLIC%c]' with '-': a, '-' and c are three members, so s/-.exe is found. A
  // range from a to c would have found s/b.exe instead.
  for (const auto& k : cases) {
    fx.set("PUBLIC", k.value);
    EXPECT_EQ(resolve(k.pattern), k.found) << k.pattern << " with " << k.value;
  }
}

// A bracket pair in a folder name is read as a set, so 'Games [old]' looks for one character out
// of o, l, d and silently finds nothing. An unclosed '[' is a syntax error: it is logged as a
// warning with the pattern and the position of that '[', and also gives nullopt.
TEST_F(Resolve, BadPatternIsLoggedAndGivesNone) {
  FakePrefix::touch(c("/Games [old]/x.exe"));
  log::Capture cap;
  EXPECT_EQ(resolve("C:\\Games [old]\\x.exe"), std::nullopt);  // a set, not the folder
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_EQ(resolve("C:\\Games [old\\x.exe"), std::nullopt);
  EXPECT_TRUE(
      cap.contains("WARN tovrin_lib::auto_detect: Bad glob pattern C:\\Games [old\\x.exe: "
                   "Pattern syntax error near position 9: invalid range pattern"));
}

// glob_paths reports syntax errors in its error field with a position. The four bytes before '['
// count as one position. A ']' directly after '[' or '[!' is a member. A run of three stars is
// rejected, and '**' must fill a whole component between separators, where '\' and '/' both count.
TEST(Glob, SyntaxErrors) {
  struct Case {
    const char* pattern;
    const char* error;  // null: valid
  } cases[] = {
      {"C:\\Games [old\\x.exe", "near position 9: invalid range pattern"},
      {"a[", "near position 1: invalid range pattern"},
      {"[]", "near position 0: invalid range pattern"},
      {"[!]", "near position 0: invalid range pattern"},
      {"[]]", nullptr},
      {"[!]]", nullptr},
      {"a***", "near position 3: wildcards are either regular `*` or recursive `**`"},
      {"a**", "near position 0: recursive wildcards must form a single path component"},
      {"**a", "near position 2: recursive wildcards must form a single path component"},
      {"a\\**\\b", nullptr},
      {"/x/**", nullptr},
      {"\xF0\x9F\x8F\x81[", "near position 1: invalid range pattern"},
      {"[a\\b]", "near position 0: invalid range pattern"},  // valid text, invalid component
  };
  for (const auto& c : cases) {
    auto r = glob_paths(c.pattern, {});
    if (c.error)
      EXPECT_EQ(r.error, std::string("Pattern syntax error ") + c.error) << c.pattern;
    else
      EXPECT_EQ(r.error, std::nullopt) << c.pattern;
  }
}

// An entry that cannot be opened as a folder, here a link to itself, is passed over without an
// error, and the other folders are still searched.
TEST(Glob, UnreadableFoldersAreSkipped) {
  FakePrefix fx;
  std::string base = fx.root() + "/g";
  FakePrefix::mkdir(base + "/a");
  std::filesystem::create_symlink(base + "/loop", base + "/loop");  // cannot be opened
  FakePrefix::touch(base + "/b/x.exe");
  auto r = glob_paths(base + "/*/x.exe", {});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.matches, std::vector<std::string>{base + "/b/x.exe"});
}

// A folder name that is not UTF-8 is never matched, even by '*'.
TEST(Glob, NamesThatAreNotUtf8NeverMatch) {
  FakePrefix fx;
  std::string base = fx.root() + "/g";
  FakePrefix::touch(base + "/\xff/x.exe");
  EXPECT_TRUE(glob_paths(base + "/*/x.exe", {}).matches.empty());
}

// dir() is only a path; the folder exists once a test creates something below it.
class FindExe : public ::testing::Test {
 protected:
  FakePrefix fx;
  std::string dir() { return fx.root() + "/Games"; }
};

// find_exe_in_dir looks in the folder and up to two levels of sub-folders below it. A file three
// levels down is not found.
TEST_F(FindExe, SearchesTwoLevelsBelowTheFolder) {
  struct Case {
    const char* rel;
    bool found;
  } cases[] = {{"/x.exe", true}, {"/a/x.exe", true}, {"/a/b/x.exe", true}, {"/a/b/c/x.exe", false}};
  for (const auto& c : cases) {
    FakePrefix::touch(dir() + c.rel);
    EXPECT_EQ(find_exe_in_dir(dir(), "x.exe"), c.found ? std::optional(dir() + c.rel) : std::nullopt)
        << c.rel;
    // Only the file is removed. The folders left behind hold nothing the next case could find.
    std::filesystem::remove(dir() + c.rel);
  }
}

// Entries are taken in sorted order, and each folder is searched as soon as it is reached. So
// A/b/x.exe, two levels down, wins over z/x.exe, one level down. A folder bearing the wanted name
// is a hit, and a missing folder gives nullopt.
TEST_F(FindExe, EarlierEntryIsDoneFirstAndFoldersCount) {
  FakePrefix::touch(dir() + "/z/x.exe");
  FakePrefix::touch(dir() + "/A/b/x.exe");
  EXPECT_EQ(find_exe_in_dir(dir(), "x.exe"), dir() + "/A/b/x.exe");
  FakePrefix::mkdir(dir() + "/0/y.exe");
  EXPECT_EQ(find_exe_in_dir(dir(), "y.exe"), dir() + "/0/y.exe");
  EXPECT_EQ(find_exe_in_dir(fx.root() + "/none", "x.exe"), std::nullopt);
  // A link to a folder is a folder.
  FakePrefix::touch(fx.root() + "/elsewhere/deep/w.exe");
  std::filesystem::create_symlink(fx.root() + "/elsewhere", dir() + "/link");
  EXPECT_EQ(find_exe_in_dir(dir(), "w.exe"), dir() + "/link/deep/w.exe");
}

// Names sort ignoring case, with byte order breaking ties. 'a' comes first, then 'B' (0x42) before
// 'b' (0x62), then 'C'.
TEST_F(FindExe, ListingIsCaseFoldedWithByteTieBreak) {
  FakePrefix::touch(dir() + "/b/x.exe");
  FakePrefix::touch(dir() + "/B/x.exe");
  FakePrefix::touch(dir() + "/a/q/x.exe");
  FakePrefix::touch(dir() + "/C/x.exe");
  EXPECT_EQ(find_exe_in_dir(dir(), "x.exe"), dir() + "/a/q/x.exe");
  // With 'a' gone, the tie between 'B' and 'b' decides the answer.
  std::filesystem::remove_all(dir() + "/a");
  EXPECT_EQ(find_exe_in_dir(dir(), "x.exe"), dir() + "/B/x.exe");
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// Unicode White_Space characters of one or more bytes are removed from both ends, while inner tabs
// and spaces stay. A byte that does not begin a white-space character, such as a stray 0xFF or a
// cut sequence, ends the trimming and is kept. Text made only of spaces becomes empty.
TEST(WhiteSpace, TrimmedAtBothEndsOfValidText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\t\"path\"\t\t\"C:\\\\x\"\r", "\"path\"\t\t\"C:\\\\x\""},
      {"\xE3\x80\x80 x \xC2\xA0\xE2\x80\xA8", "x"},  // U+3000, U+00A0, U+2028
      {"\xC2\x85x\xE1\x9A\x80", "x"},                // U+0085, U+1680
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},            // U+200B is not White_Space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {" \xE3\x80", "\xE3\x80"},  // a cut sequence stays
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fs_util::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovrin
