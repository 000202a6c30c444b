#include "shell/page/local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovrin::shell {
namespace {

namespace fs = std::filesystem;

// The 8-byte PNG signature followed by 40 zero bytes, which is enough to be typed image/png.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');

// Percent-encodes everything except unreserved characters, using upper-case hex; for example, "/a
// b" becomes %2Fa%20b. Encoding twice turns each % into %25, which the double-encoding case relies
// on.
std::string encode(const std::string& path) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps parallel test processes apart.
    dir = fs::temp_directory_path() / ("tovrin-assets-" + std::to_string(getpid()));
    fs::create_directories(dir);
    write("icon.png", kPng);
    write("text.png", "not an image at all");
    write("big.png", kPng + std::string(2048, 'x'));
    // A FIFO with an image name, so the tests can check that only regular files are read.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string uri(const std::string& path) { return "asset://localhost/" + encode(path); }

  fs::path dir;
  // The content checks, with every path standing for a stored icon.
  AssetRules stored_everything{"", [](const std::string&) -> Result<bool> { return true; }};
};

TEST_F(LocalFilesTest, ServesAnImageFile) {
  auto file = serve_asset_uri(uri((dir / "icon.png").string()), stored_everything);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->mime, "image/png");
  EXPECT_EQ(file->bytes, kPng);
}

TEST_F(LocalFilesTest, RefusesWhatIsNoImageFile) {
  const std::string folder = dir.string();
  struct Case {
    std::string uri;
    std::string error_start;
  } cases[] = {
      {uri("icon.png"), "asset path is not absolute"},
      {uri("../" + (dir / "icon.png").string()), "asset path is not absolute"},
      {uri((dir / "icon.png").string() + std::string(1, '\0')), "asset path holds a NUL"},
      {"asset://localhost/" + encode(encode((dir / "icon.png").string())), "asset path is encoded twice"},
      {"asset://localhost/%2Ftmp%2", "invalid percent-encoding"},
      {"asset://elsewhere/%2Fetc", "asset address is not under"},
      {uri(folder), "not a regular file"},
      {uri((dir / "pipe.png").string()), "not a regular file"},
      {uri((dir / "text.png").string()), "not an image file"},
      {uri((dir / "missing.png").string()), "cannot open"},
  };
  // Only the start of each error is compared, since messages go on with details. A relative path,
  // even one starting with ../, fails before any file is touched. The last cases reach the file
  // system and fail on the file's kind, content or absence.
  for (const auto& c : cases) {
    auto file = serve_asset_uri(c.uri, stored_everything);
    ASSERT_FALSE(file) << c.uri;
    EXPECT_EQ(file.error().rfind(c.error_start, 0), 0u) << c.uri << " → " << file.error();
  }
}

TEST_F(LocalFilesTest, CapsTheSize) {
  // big.png is 48 + 2048 = 2096 bytes, so a 4096 cap reads it and a 1024 cap refuses it.
  EXPECT_TRUE(read_image_file((dir / "big.png").string(), 4096));
  auto file = read_image_file((dir / "big.png").string(), 1024);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().rfind("file too large", 0), 0u);
}

TEST_F(LocalFilesTest, ShowsOnlyTheIconCacheAndStoredIcons) {
  fs::create_directories(dir / "data" / "icons" / "sub");
  write("data/icons/cached.png", kPng);
  write("data/icons/sub/nested.png", kPng);
  write("data/other.png", kPng);
  write("stored.png", kPng);
  const std::string stored = (dir / "stored.png").string();
  std::vector<std::string> asked;
  // The look-up records every path it is asked about and accepts only the exact text of stored.
  AssetRules rules{dir / "data" / "icons", [&](const std::string& path) -> Result<bool> {
                     asked.push_back(path);
                     return path == stored;
                   }};
  const std::string cache = (dir / "data" / "icons").string();
  struct Case {
    std::string path;
    bool served;
  } cases[] = {
      {cache + "/cached.png", true},
      {cache + "//cached.png", true},
      {stored, true},
      {(dir / "icon.png").string(), false},  // an image, but nobody names it
      {cache + "/sub/nested.png", false},    // only the cache's own files
      {cache + "/../other.png", false},      // out of the cache
      {cache + "/sub/../../other.png", false},
      {stored + "/", false},  // not the stored text
      {(dir / "." / "stored.png").string(), false},
  };
  // A doubled slash inside the cache is still served. A nested subfolder, any .. segment, a
  // trailing slash or a ./ segment are refused, even when the file they name exists.
  for (const auto& c : cases) {
    auto file = serve_asset_uri(uri(c.path), rules);
    EXPECT_EQ(file.ok(), c.served) << c.path << (file ? "" : " → " + file.error());
    // Every refusal by these rules uses one message naming the path as written in the address.
    if (!c.served && !file) {
      EXPECT_EQ(file.error(), "not a cached or stored icon: " + c.path);
    }
  }
  // The cache answers without a database look-up.
  asked.clear();
  EXPECT_TRUE(serve_asset_uri(uri(cache + "/cached.png"), rules));
  EXPECT_TRUE(asked.empty());
  // A cache folder written with a trailing "/" is the same folder.
  AssetRules slash{cache + "/", nullptr};
  EXPECT_TRUE(serve_asset_uri(uri(cache + "/cached.png"), slash));
}

TEST_F(LocalFilesTest, AFailedLookUpServesNothing) {
  // A look-up error is passed on with a prefix, and nothing is served even though the file exists
  // and is an image.
  AssetRules broken{"", [](const std::string&) -> Result<bool> { return make_error("database is locked"); }};
  auto file = serve_asset_uri(uri((dir / "icon.png").string()), broken);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "cannot look up stored icons: database is locked");
}

// The query and fragment are cut before decoding, so %2F and %20 become / and a space.
TEST(AssetUriPath, DropsQueryAndFragment) {
  EXPECT_EQ(*asset_uri_path("asset://localhost/%2Fa%20b.png?x=1#y"), "/a b.png");
}

}  // namespace
}  // namespace tovrin::shell
