/*
 * Checks the embedded page assets. Five small files are Brotli-compressed into EmbeddedAsset
 * entries, and an AssetSet is built over them. Tests ask serve for paths and check which key
 * answers, what MIME type it carries, and that the decoded bytes match the originals. Separate
 * tests feed brotli_decode corrupt and truncated streams, and check that mime_type prefers a
 * content signature over the path's extension. The fixture's entries hold raw pointers into blobs,
 * and the set holds the entries, so blobs must be declared first and must outlive both.
 */
#include "shell/page/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page/mime.h"

namespace tovrin::shell {
namespace {

// Sizes the buffer from Brotli's worst-case bound plus slack and compresses at quality 5.
// BrotliEncoderCompress writes the real length back into size, which then trims the buffer. A
// failed compression is only recorded as a test failure; the buffer is still returned.
std::vector<unsigned char> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class AssetSetTest : public ::testing::Test {
 protected:
  const std::string html = "<!doctype html><html lang=\"en\"><body><div id=\"root\"></div></body></html>";
  const std::string script = "export const x = 1;\n";
  const std::string css = "body{margin:0}";
  // Opens with the WOFF2 signature and holds non-text bytes, so the round trip in
  // DecodesTheExactBytes covers binary content as well as text.
  const std::string font = std::string("wOF2") + std::string(20, '\x01');
  const std::string about = "<!DOCTYPE html><p>about</p>";
  std::vector<std::vector<unsigned char>> blobs{compress(html), compress(script), compress(css),
                                                compress(font), compress(about)};
  std::vector<EmbeddedAsset> entries{
      {"/index.html", blobs[0].data(), blobs[0].size()},
      {"/assets/index-abc.js", blobs[1].data(), blobs[1].size()},
      {"/assets/index-abc.css", blobs[2].data(), blobs[2].size()},
      {"/fonts/Inter-400.woff2", blobs[3].data(), blobs[3].size()},
      {"/docs/about/index.html", blobs[4].data(), blobs[4].size()},
  };
  AssetSet set{entries.data(), entries.size(), "'sha256-x'"};
};

TEST_F(AssetSetTest, LooksUpInOrderAndTypesEachAnswer) {
  struct Case {
    const char* path;
    const char* key;
    const char* mime;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/fonts/Inter-400.woff2", "/fonts/Inter-400.woff2", "application/font-woff"},
      {"/docs/about", "/docs/about/index.html", "text/html"},
      {"/ASSETS/index-abc.js", "/index.html", "text/html"},
      {"/no/such/file.png", "/index.html", "text/html"},
  };
  // The table pins down the lookup rules. "/", a name without its leading slash, and a name
  // without its extension all reach /index.html. A folder path finds its own index.html. Matching
  // is case-sensitive. Any unknown path answers with the root page rather than failing.
  for (const auto& c : cases) {
    auto served = set.serve(c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->mime, c.mime) << c.path;
  }
}

TEST_F(AssetSetTest, DecodesTheExactBytes) {
  EXPECT_EQ(set.serve("/")->bytes, html);
  EXPECT_EQ(set.serve("/assets/index-abc.js")->bytes, script);
  EXPECT_EQ(set.serve("/fonts/Inter-400.woff2")->bytes, font);
}

// Both an invalid stream and a valid one missing its last byte must fail, so the decoder cannot
// hand back a partial result for truncated input.
TEST(BrotliDecode, RefusesACorruptStream) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(brotli_decode(junk, sizeof junk));
  auto good = compress("hello");
  good.pop_back();
  EXPECT_FALSE(brotli_decode(good.data(), good.size()));
}

// An empty body falls back to the extension. A PNG signature overrides a .txt path. Leading spaces
// before an upper-case <HTML> tag still read as HTML despite the .css path.
TEST(MimeType, SignatureThenExtension) {
  EXPECT_EQ(mime_type("", "/x.js"), "text/javascript");
  EXPECT_EQ(mime_type("", "/x.bin"), "application/octet-stream");
  EXPECT_EQ(mime_type("\x89PNG\r\n\x1a\nrest", "/x.txt"), "image/png");
  EXPECT_EQ(mime_type("  <HTML>", "/x.css"), "text/html");
}

}  // namespace
}  // namespace tovrin::shell
