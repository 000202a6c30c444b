/*
 * Checks icon extraction and caching end to end. get_or_extract_icon turns a program path into the
 * path of a PNG in the icon cache. It reads the best icon from a PE or .ico file, falls back to
 * desktop entries and the icon theme, and otherwise writes a fixed placeholder. Inputs are built
 * on disk with the PE and .ico builders and png_of, and outputs are checked by decoding the
 * written PNG and sampling pixels with at(). The IconCache fixture points XDG_DATA_HOME,
 * XDG_DATA_DIRS and HOME into a temporary folder so its cache writes and theme lookups stay there,
 * and several tests capture the log and require exact lines or none.
 */
#include "icons/icons.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/log.h"
#include "icons/icons_internal.h"
#include "icons/pe_builder.h"
#include "support/temp_dir.h"

namespace tovrin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened yields no bytes, which the
// placeholder comparisons then fail on.
Bytes read_all(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write_all(const std::string& p, const Bytes& b) {
  // Makes the parent folders first, so a test can write a deep path such as a theme's
  // icons/hicolor/48x48/apps file in one call; an existing file is truncated.
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
Pixel at(const Rgba& img, int x, int y) {
  // Pixels are row-major RGBA, four bytes each, and the size_t cast keeps y * width from
  // overflowing int. For a 64-wide image, (5, 10) starts at byte (10*64+5)*4 = 2580.
  const unsigned char* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
Bytes png_of(int w, int h, const std::function<Pixel(int, int)>& f) {
  Rgba img;
  img.width = w;
  img.height = h;
  // Fills row by row, top row first, so f(x, y) lands where at(img, x, y) reads it back.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Pixel p = f(x, y);
      img.pixels.insert(img.pixels.end(), {p.r, p.g, p.b, p.a});
    }
  Bytes out;
  std::string err;
  // A failed encode is reported as a test failure but still returns whatever bytes were produced.
  EXPECT_TRUE(encode_png(img, out, err)) << err;
  return out;
}

// Every channel except blue varies, so a sampled match shows that both position and alpha
// survived. x*4 and y*4 stay within 0..252 for coordinates below 64, and alpha 255-x falls from
// 255 to 192.
Pixel gradient(int x, int y) {
  return {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 4), 200,
          static_cast<unsigned char>(255 - x)};
}

// Each test gets a fresh TempDir. vars is the environment handed to the code under test through
// env(), so a test changes it before calling get().
class IconCache : public ::testing::Test {
 protected:
  TempDir temp;
  std::string root = temp.path().string();
  std::map<std::string, std::string> vars;
  void SetUp() override {
    // XDG_DATA_DIRS points at an existing empty folder, so no system icon theme or desktop entry
    // can be found unless a test sets it.
    fs::create_directories(root + "/xdg-empty");
    vars = {
        {"XDG_DATA_HOME", root + "/data"}, {"XDG_DATA_DIRS", root + "/xdg-empty"}, {"HOME", root + "/home"}};
  }
  wine::Env env() const { return wine::Env::of(vars); }
  // Where the code under test is expected to put its files, under XDG_DATA_HOME.
  std::string cache() const { return root + "/data/tovrin/icons"; }
  std::optional<std::string> get(const std::string& exe) { return get_or_extract_icon(exe, env()); }
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a cache folder that was never created read as empty instead of
    // throwing.
    for (auto& e : fs::directory_iterator(cache(), ec)) names.push_back(e.path().filename().string());
    return names;
  }
};

// Pins the cache file name for each text, the empty one included. The last check shows names are
// case sensitive, so two spellings of one Windows path get separate entries.
TEST(IconNames, SipHashOneThreeOfTheTextAndTerminator) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {{"abc", "ef09e0f4895a251d.png"},
               {"", "30406ea523c53def.png"},
               {"C:\\p12.exe", "85e89c0927bb84f.png"},
               {"c:\\games\\x.exe", "1bf4c2199fbf453b.png"},
               {"/home/u/x.exe", "2ed4fa91fcb1bbe0.png"}};
  for (const auto& c : cases) EXPECT_EQ(icon_file_name(c.text), c.name) << c.text;
  EXPECT_NE(icon_file_name("C:\\Games\\X.exe"), icon_file_name("c:\\games\\x.exe"));
}

TEST(IconNames, SipHashRoundsMatchTheReferenceVectors) {
  // SipHash-2-4, key 00..0f, messages 00, 01, ... of length 0, 1 and 15.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string msg;
  for (int i = 0; i < 15; ++i) msg += static_cast<char>(i);
  EXPECT_EQ(siphash("", 2, 4, k0, k1), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(msg.substr(0, 1), 2, 4, k0, k1), 0x74f839c593dc67fdULL);
  EXPECT_EQ(siphash(msg, 2, 4, k0, k1), 0xa129ca6149be45e5ULL);
}

TEST(Placeholder, IsTheFixedSixteenPixelGreyImage) {
  // The placeholder is served byte for byte as it is, 16 by 16 pixels, not scaled to the 64 used
  // for extracted icons.
  const auto& ph = placeholder_icon_png();
  ASSERT_EQ(ph.size(), 79u);
  auto img = decode_png(ph.data(), ph.size(), 1024);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->height, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(*img, x, y), (Pixel{128, 128, 128, 128}));
}

TEST_F(IconCache, PeIconClosestTo64IsWrittenAs64x64Rgba) {
  std::string exe = root + "/game/Game.exe";
  // Three entries of 16, 64 and 48 pixels. Only the 64 one carries the gradient, so the sampled
  // pixels prove it was chosen even though it is neither first nor last.
  write_all(exe,
            make_pe({{16, 16, 32, make_dib(16, 16, 32, [](int, int) { return Pixel{255, 0, 0, 255}; })},
                     {64, 64, 32, make_dib(64, 64, 32, gradient)},
                     {48, 48, 32, make_dib(48, 48, 32, [](int, int) { return Pixel{0, 0, 255, 255}; })}}));
  // The capture must stay empty: a successful extraction logs nothing.
  log::Capture cap;
  auto icon = get(exe);
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon, cache() + "/" + icon_file_name(exe));
  Bytes png = read_all(*icon);
  // A PNG puts bit depth and colour type at bytes 24 and 25. Before them come 8 signature bytes, 4
  // of chunk length, 4 of chunk type, and 4+4 for width and height.
  ASSERT_GT(png.size(), 25u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  auto img = decode_png(png.data(), png.size(), 1024);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 64);
  ASSERT_EQ(img->height, 64);
  // Samples every 5th column of every 7th row rather than all 4096 pixels.
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 5) EXPECT_EQ(at(*img, x, y), gradient(x, y)) << x << "," << y;
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(IconCache, MaskDecidesTransparencyWithoutAlpha) {
  // 32x32, 24 bits, left half masked; true black outside the mask stays opaque.
  std::string exe = root + "/tool.exe";
  write_all(
      exe,
      make_pe({{32, 32, 24,
                make_dib(
                    32, 32, 24, [](int x, int) { return x < 24 ? Pixel{0, 0, 0, 0} : Pixel{9, 90, 200, 0}; },
                    [](int x, int) { return x < 16; })}},
              /*pe32plus=*/false));
  auto icon = get(exe);
  ASSERT_TRUE(icon);
  Bytes png = read_all(*icon);
  auto img = decode_png(png.data(), png.size(), 1024);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 64);
  // The output is 64 wide, twice the source, so x=5 comes from about source column 2. That lies
  // inside the masked left 16 columns, so it is transparent.
  EXPECT_EQ(at(*img, 5, 10).a, 0);
  // x=40 comes from about source column 20: outside the mask but inside the black columns below
  // 24, so true black stays opaque.
  EXPECT_EQ(at(*img, 40, 10), (Pixel{0, 0, 0, 255}));
  // Columns from 24 on carry the colour. At 24 bits there is no alpha channel, so the pixel is
  // made fully opaque.
  EXPECT_EQ(at(*img, 60, 60), (Pixel{9, 90, 200, 255}));
}

TEST_F(IconCache, ZeroAlphaWithoutMaskMakesBlackTransparent) {
  // A DIB cut right after its colour rows has no mask.
  Bytes dib =
      make_dib(64, 64, 32, [](int x, int) { return x < 32 ? Pixel{0, 0, 0, 0} : Pixel{50, 60, 70, 0}; });
  // Keeps the 40-byte header and the 64*64*4 = 16384 colour bytes and drops the 64 mask rows of 8
  // bytes. Every alpha is 0, so alpha cannot decide transparency either.
  dib.resize(40 + 64 * 64 * 4);
  std::string exe = root + "/nomask.exe";
  write_all(exe, make_pe({{64, 64, 32, dib}}));
  // icon_from_pe_or_ico returns the image itself and writes no cache file.
  auto img = icon_from_pe_or_ico(exe);
  ASSERT_TRUE(img);
  // With all alpha zero and no mask, black pixels become transparent and all others opaque.
  EXPECT_EQ(at(*img, 3, 3).a, 0);
  EXPECT_EQ(at(*img, 40, 3), (Pixel{50, 60, 70, 255}));
}

TEST_F(IconCache, PngEntriesAndIcoFilesAreRead) {
  Bytes png = png_of(32, 32, [](int, int) { return Pixel{10, 20, 30, 255}; });
  std::string exe = root + "/png.exe";
  // A 32-pixel PNG entry sits beside a 16-pixel DIB. The PNG's colour at the far corner of a
  // 64-wide result shows it was picked and scaled.
  write_all(exe, make_pe({{32, 32, 32, png}, {16, 16, 32, make_dib(16, 16, 32, gradient)}}));
  auto img = icon_from_pe_or_ico(exe);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 64);
  EXPECT_EQ(at(*img, 63, 63), (Pixel{10, 20, 30, 255}));

  std::string ico = root + "/app.ico";
  // Width byte 0 stands for a 256-pixel entry in the .ico directory.
  write_all(ico, make_ico({{0, 0, 32, png_of(256, 256, [](int, int) { return Pixel{1, 2, 3, 255}; })},
                           {64, 64, 32, make_dib(64, 64, 32, gradient)}}));
  img = icon_from_pe_or_ico(ico);
  ASSERT_TRUE(img);
  // The gradient read back shows the 64-pixel DIB is preferred over the larger PNG.
  EXPECT_EQ(at(*img, 10, 20), gradient(10, 20));
}

TEST_F(IconCache, SecondRequestAnswersTheCachedFileUnchanged) {
  std::string exe = root + "/plain.exe";
  // One byte is no PE, so extraction fails and the placeholder is cached, with one WARN line and
  // one INFO line.
  write_all(exe, Bytes{'x'});
  log::Capture cap;
  auto first = get(exe);
  ASSERT_TRUE(first);
  EXPECT_EQ(read_all(*first), placeholder_icon_png());
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                             "WARN tovrin_lib::icons::linux: Native icon extraction failed for " + exe,
                             "INFO tovrin_lib::icons::common: Icon extraction failed for " + exe +
                                 ", writing placeholder"}));
  // Now the program has an icon, but the placeholder stays.
  write_all(exe, make_pe({{64, 64, 32, make_dib(64, 64, 32, gradient)}}));
  cap.clear();
  // A cache hit returns the same path without reading the program again and logs nothing.
  EXPECT_EQ(get(exe), first);
  EXPECT_EQ(read_all(*first), placeholder_icon_png());
  EXPECT_TRUE(cap.lines().empty());
  // Even when the program is gone.
  fs::remove(exe);
  EXPECT_EQ(get(exe), first);
  // Exactly one file is in the cache, so no temporary or second entry was left.
  EXPECT_EQ(cache_files(), std::vector<std::string>{icon_file_name(exe)});
}

TEST_F(IconCache, PathHoldingNulNamesNothing) {
  write_all(root + "/plain.exe", make_pe({{64, 64, 32, make_dib(64, 64, 32, gradient)}}));
  log::Capture cap;
  // Everything before the NUL names a real PE, so a path cut at the NUL would succeed. The whole
  // text must be refused, with nothing cached and nothing logged.
  EXPECT_EQ(get(root + "/plain.exe" + std::string(1, '\0') + "x"), std::nullopt);
  EXPECT_TRUE(cache_files().empty());
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(IconCache, MissingProgramAnswersNoneAndWritesNothing) {
  log::Capture cap;
  // A program that does not exist gets no placeholder, unlike one that exists but has no icon.
  EXPECT_EQ(get(root + "/none.exe"), std::nullopt);
  EXPECT_TRUE(cache_files().empty());
  EXPECT_TRUE(cap.lines().empty());
}

// None of these may block: a read of the FIFO would hang the test.
TEST_F(IconCache, FifoDeviceAndFolderGetThePlaceholder) {
  std::string fifo = root + "/pipe.exe";
  // 0600 gives the owner read and write only; mkfifo returns 0 on success.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(root + "/folder.exe");
  // A FIFO, a character device and a folder: none is a regular file, and each gets the
  // placeholder.
  for (const std::string& p : {fifo, std::string("/dev/zero"), root + "/folder.exe"}) {
    auto icon = get(p);
    ASSERT_TRUE(icon) << p;
    EXPECT_EQ(read_all(*icon), placeholder_icon_png()) << p;
  }
}

TEST_F(IconCache, UnwritableCacheAnswersNone) {
  std::string exe = root + "/plain.exe";
  write_all(exe, Bytes{'x'});
  fs::create_directories(root + "/data");
  write_all(root + "/data/tovrin", Bytes{'f'});  // a file where the folder should be
  // Creating data/tovrin/icons fails with a file at data/tovrin, so no path is answered.
  EXPECT_EQ(get(exe), std::nullopt);
}

TEST_F(IconCache, OnlyARegularFileIsAHit) {
  std::string exe = root + "/plain.exe";
  write_all(exe, Bytes{'x'});
  fs::create_directories(cache() + "/" + icon_file_name(exe));  // a folder in the cache file's place
  // A folder in place of the cache file is neither answered nor replaced: the result is none.
  EXPECT_EQ(get(exe), std::nullopt);
  fs::remove(cache() + "/" + icon_file_name(exe));
  std::filesystem::create_symlink(root + "/missing", cache() + "/" + icon_file_name(exe));  // dangling
  // A dangling link counts as a miss, and the placeholder is written in its place.
  auto icon = get(exe);
  ASSERT_TRUE(icon);
  EXPECT_EQ(read_all(*icon), placeholder_icon_png());
  // No file with .tmp in its name may remain after the write.
  for (const auto& name : cache_files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(IconCache, DesktopEntryIconThenGenericExecutableIcon) {
  std::string exe = root + "/bin/tool";
  // A script, not a PE, so the icon must come from the desktop-entry and theme side.
  write_all(exe, Bytes{'#', '!'});
  std::string share = root + "/share";
  // Only share holds a theme, so the generic application-x-executable icon is the one found.
  vars["XDG_DATA_DIRS"] = share;
  write_all(share + "/icons/Adwaita/32x32/mimetypes/application-x-executable.png",
            png_of(32, 32, [](int, int) { return Pixel{7, 7, 7, 255}; }));
  auto icon = get(exe);
  ASSERT_TRUE(icon);
  Bytes b = read_all(*icon);
  auto img = decode_png(b.data(), b.size(), 1024);
  ASSERT_TRUE(img);
  // Theme icons keep their own size: 32 here, not the 64 used for PE icons.
  EXPECT_EQ(img->width, 32);
  EXPECT_EQ(at(*img, 0, 0), (Pixel{7, 7, 7, 255}));

  std::string other = root + "/bin/other";
  write_all(other, Bytes{'#', '!'});
  // Exec quotes the path and adds a flag and a field code. The entry lives under
  // XDG_DATA_HOME/applications and names other-app, which hicolor holds at 48.
  std::string entry = "[Desktop Entry]\nName=Other\nExec=\"" + other + "\" --flag %U\nIcon=other-app\n";
  write_all(root + "/data/applications/other.desktop", Bytes(entry.begin(), entry.end()));
  write_all(share + "/icons/hicolor/48x48/apps/other-app.png",
            png_of(48, 48, [](int, int) { return Pixel{1, 200, 3, 255}; }));
  icon = get(other);
  ASSERT_TRUE(icon);
  b = read_all(*icon);
  img = decode_png(b.data(), b.size(), 1024);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 48);
  EXPECT_EQ(at(*img, 47, 47), (Pixel{1, 200, 3, 255}));
}

// Links in the cache are replaced by a fresh extraction, whatever they point at.
TEST_F(IconCache, ALinkInTheCacheIsReplacedNotAnswered) {
  std::string exe = root + "/game.exe";
  write_all(exe, make_pe({{64, 64, 32, make_dib(64, 64, 32, gradient)}}));
  const Bytes text = {'n', 'o', 't', 'e', 's'};
  write_all(root + "/notes.txt", text);
  write_all(root + "/other.png", placeholder_icon_png());
  const std::string entry = cache() + "/" + icon_file_name(exe);
  // Runs once for a link to plain text and once for a link to a valid PNG. Both must be replaced,
  // so a link is never a hit even when its target would decode.
  for (const std::string& target : {root + "/notes.txt", root + "/other.png"}) {
    fs::create_directories(cache());
    fs::remove(entry);
    fs::create_symlink(target, entry);
    auto icon = get(exe);
    ASSERT_TRUE(icon) << target;
    EXPECT_EQ(*icon, entry);
    // The entry must now be a regular file holding the extracted icon.
    EXPECT_FALSE(fs::is_symlink(entry)) << target;
    Bytes b = read_all(entry);
    auto img = decode_png(b.data(), b.size(), 1024);
    ASSERT_TRUE(img) << target;
    EXPECT_EQ(at(*img, 30, 30), gradient(30, 30));
  }
  // Writing through the link would have changed its target; both targets keep their bytes.
  EXPECT_EQ(read_all(root + "/notes.txt"), text);
  EXPECT_EQ(read_all(root + "/other.png"), placeholder_icon_png());
  EXPECT_EQ(cache_files(), std::vector<std::string>{icon_file_name(exe)});
}

// Desktop entries mostly name their program by a bare name found on PATH.
TEST_F(IconCache, DesktopEntryNamesItsProgramOnPath) {
  const std::string exe = root + "/bin/tool";
  write_all(exe, Bytes{'#', '!'});
  // owner_all sets the execute bit that a PATH lookup needs. plain keeps the default permissions,
  // so the lookup skips it.
  fs::permissions(exe, fs::perms::owner_all);
  // vi is a link to tool, so an entry naming vi resolves to the same file.
  fs::create_symlink(exe, root + "/bin/vi");
  fs::create_directories(root + "/my dir");
  // A folder name with a space tests quoted paths and the \s escape.
  fs::create_symlink(exe, root + "/my dir/tool");
  write_all(root + "/bin/plain", Bytes{'#', '!'});  // not executable
  const std::string share = root + "/share";
  vars["XDG_DATA_DIRS"] = share;
  write_all(share + "/icons/Adwaita/32x32/mimetypes/application-x-executable.png",
            png_of(32, 32, [](int, int) { return Pixel{7, 7, 7, 255}; }));
  write_all(share + "/icons/hicolor/48x48/apps/tool-icon.png",
            png_of(48, 48, [](int, int) { return Pixel{1, 2, 3, 255}; }));
  write_all(share + "/icons/hicolor/48x48/apps/x",
            png_of(48, 48, [](int, int) { return Pixel{1, 2, 3, 255}; }));
  const std::string bin = root + "/bin";
  struct Case {
    std::string entry;  // the lines after the group header
    std::string path;   // PATH
    int width;          // 48: the entry's icon; 32: the generic one
  } cases[] = {
      {"Exec=tool %F\nIcon=tool-icon\n", bin, 48},
      {"Exec=\"tool\" --new-window %U\nIcon=tool-icon\n", "/nowhere:" + bin, 48},
      {"Exec = tool\nIcon = tool-icon\n", bin, 48},
      {"TryExec=tool\nExec=something-else\nIcon=tool-icon\n", bin, 48},
      {"Exec=vi %F\nIcon=tool-icon\n", bin, 48},  // the same file through a link
      {"Exec=\"" + root + "/my dir/tool\" %f\nIcon=tool-icon\n", "", 48},
      {"Exec=\"" + root + "/my\\sdir/tool\"\nIcon=tool-icon\n", "", 48},  // \s: a space
      {"Exec=toolx %F\nIcon=tool-icon\n", bin, 32},
      {"Exec=%F\nIcon=tool-icon\n", bin, 32},
      {"Exec=plain\nIcon=tool-icon\n", bin, 32},
      {"Exec=bin/tool\nIcon=tool-icon\n", bin, 32},
      {"Exec=tool\nIcon=tool-icon\n", "bin::.", 32},  // relative PATH entries are not looked in
      {"Exec=" + exe + "\nIcon=x" + std::string(1, '\0') + "y\n", bin, 32},  // NUL: the entry is refused
  };
  // The current folder is root, so relative PATH entries like bin would find bin/tool if they were
  // searched. The 32 result for bin::. shows they are not.
  const auto old = fs::current_path();
  fs::current_path(root);
  for (const auto& c : cases) {
    const std::string text = "[Desktop Entry]\nName=Tool\n" + c.entry;
    write_all(root + "/data/applications/tool.desktop", Bytes(text.begin(), text.end()));
    vars["PATH"] = c.path;
    // Calls the desktop-entry lookup directly; only the width tells which icon won.
    auto img = icons_internal::xdg_icon(exe, env());
    ASSERT_TRUE(img) << c.entry;
    EXPECT_EQ(img->width, c.width) << c.entry;
  }
  fs::current_path(old);
}

TEST_F(IconCache, WindowsFormPathIsReadThroughThePrefix) {
  fs::create_directories(root + "/prefix/dosdevices");
  fs::create_directories(root + "/prefix/drive_c/Games");
  // dosdevices/c: links to ../drive_c, the layout the code follows to map the C: drive onto the
  // prefix.
  fs::create_symlink("../drive_c", root + "/prefix/dosdevices/c:");
  write_all(root + "/prefix/drive_c/Games/g.exe", make_pe({{64, 64, 32, make_dib(64, 64, 32, gradient)}}));
  vars["WINEPREFIX"] = root + "/prefix";
  auto icon = get("C:\\Games\\g.exe");
  ASSERT_TRUE(icon);
  // The cache name comes from the Windows text as given, not from the resolved Unix path.
  EXPECT_EQ(*icon, cache() + "/" + icon_file_name("C:\\Games\\g.exe"));
  Bytes b = read_all(*icon);
  auto img = decode_png(b.data(), b.size(), 1024);
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 30, 30), gradient(30, 30));
}

TEST(IconsDir, FallsBackToTheCurrentFolder) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // With no XDG_DATA_HOME and no HOME, the cache falls back to ./tovrin/icons, and the folder is
  // created.
  EXPECT_EQ(icons_dir(wine::Env::of({})), "./tovrin/icons");
  EXPECT_TRUE(fs::is_directory(dir / "tovrin/icons"));
  fs::current_path(old);
}

}  // namespace
}  // namespace tovrin
