// Truncated, corrupted and hostile icon files: each gives an image or none,
// without reading out of bounds (this file also runs sanitized).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "icons/icons.h"
#include "icons/icons_internal.h"
#include "icons/pe_builder.h"
#include "support/temp_dir.h"

namespace tovrin {
namespace {

using namespace testing;

class Hostile : public ::testing::Test {
 protected:
  TempDir temp;
  std::string path = (temp / "x.exe").string();
  std::optional<Rgba> read(const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return icon_from_pe_or_ico(path);
  }
};

Bytes good_pe() {
  return make_pe(
      {{32, 32, 8,
        make_dib(32, 32, 24, [](int x, int y) { return Pixel{(unsigned char)x, (unsigned char)y, 1, 0}; })},
       {64, 64, 32, make_dib(64, 64, 32, [](int, int) { return Pixel{1, 2, 3, 255}; })}});
}

TEST_F(Hostile, EveryTruncationIsHandled) {
  Bytes pe = good_pe();
  ASSERT_TRUE(read(pe));
  for (size_t len = 0; len < pe.size(); len += (len < 0x400 ? 1 : 97)) {
    Bytes cut(pe.begin(), pe.begin() + static_cast<std::ptrdiff_t>(len));
    auto img = read(cut);
    if (img) {
      EXPECT_EQ(img->width, 64);
      EXPECT_EQ(img->pixels.size(), 64u * 64u * 4u);
    }
  }
}

TEST_F(Hostile, RandomCorruptionIsHandled) {
  Bytes pe = good_pe();
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 600; ++round) {
    Bytes b = pe;
    int edits = 1 + static_cast<int>(next() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = next() % (round % 2 ? 0x400 : b.size());
      b[at] = static_cast<unsigned char>(next());
    }
    auto img = read(b);
    if (img) {
      EXPECT_EQ(img->pixels.size(), static_cast<size_t>(img->width) * img->height * 4);
    }
  }
}

TEST_F(Hostile, HugeOffsetsAndCountsAreRefused) {
  struct Case {
    size_t at;
    std::uint32_t value;
    bool is16;
  } cases[] = {
      {0x3C, 0xFFFFFFF0u, false},  // e_lfanew past the end
      {0x46, 0xFFFF, true},        // section count
      {0x54, 0xFFFF, true},        // optional header size
  };
  for (const auto& c : cases) {
    Bytes b = good_pe();
    if (c.is16)
      put16(b, c.at, c.value);
    else
      put32(b, c.at, c.value);
    EXPECT_FALSE(read(b)) << c.at;
  }
  // Resource sizes and directory counts as large as they go.
  Bytes b = good_pe();
  const size_t rs = 0x200;
  put16(b, rs + 14, 0xFFFF);  // root entries
  EXPECT_FALSE(read(b));
  // Every data entry claims 2 GiB (with two images they start 160 bytes in).
  b = good_pe();
  for (size_t entry = 0; entry < 3; ++entry) put32(b, rs + 160 + 16 * entry + 4, 0x7FFFFFFFu);
  EXPECT_FALSE(read(b));
  // A data entry pointing far past the section.
  b = good_pe();
  put32(b, rs + 160 + 32, 0xFFFFFF00u);
  EXPECT_FALSE(read(b));
}

TEST_F(Hostile, DibHeadersOutOfRangeAreRefused) {
  struct Case {
    int w, h2, bpp;
  } cases[] = {{0, 64, 32},    {-4, 64, 32}, {257, 514, 32},       {64, 0, 32},
               {64, -128, 32}, {64, 128, 7}, {64, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 128, 32}};
  for (const auto& c : cases) {
    Bytes dib = make_dib(64, 64, 32, [](int, int) { return Pixel{1, 1, 1, 1}; });
    put32(dib, 4, static_cast<std::uint32_t>(c.w));
    put32(dib, 8, static_cast<std::uint32_t>(c.h2));
    put16(dib, 14, static_cast<std::uint32_t>(c.bpp));
    EXPECT_FALSE(read(make_pe({{64, 64, 32, dib}}))) << c.w << "x" << c.h2 << "@" << c.bpp;
  }
}

TEST_F(Hostile, OversizedPngIsRefusedBeforeDecoding) {
  // An IHDR claiming 30000 x 30000.
  Rgba small;
  small.width = small.height = 1;
  small.pixels = {1, 2, 3, 4};
  Bytes png;
  std::string err;
  ASSERT_TRUE(encode_png(small, png, err));
  put32(png, 16, 0);
  png[16] = 0;
  png[17] = 0;
  png[18] = 0x75;
  png[19] = 0x30;
  png[20] = 0;
  png[21] = 0;
  png[22] = 0x75;
  png[23] = 0x30;
  EXPECT_FALSE(read(make_pe({{0, 0, 32, png}})));
  EXPECT_FALSE(read(make_ico({{0, 0, 32, png}})));
}

// A big PNG cut short: it inflates a long way before it fails.
Bytes truncated_big_png() {
  Rgba img;
  img.width = img.height = 1024;
  img.pixels.resize(1024u * 1024u * 4u);
  for (size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  Bytes png;
  std::string err;
  EXPECT_TRUE(encode_png(img, png, err)) << err;
  png.resize(png.size() / 2);
  return png;
}

// Every directory entry names the same broken image: it is decoded once.
TEST_F(Hostile, ManyEntriesOnOneImageDecodeItOnce) {
  const Bytes png = truncated_big_png();
  Bytes ico(6 + 16 * 256, 0);
  put16(ico, 2, 1);
  put16(ico, 4, 256);
  for (size_t i = 0; i < 256; ++i) {
    put16(ico, 6 + 16 * i + 4, 1);
    put16(ico, 6 + 16 * i + 6, 32);
    put32(ico, 6 + 16 * i + 8, static_cast<std::uint32_t>(png.size()));
    put32(ico, 6 + 16 * i + 12, static_cast<std::uint32_t>(ico.size()));
  }
  ico.insert(ico.end(), png.begin(), png.end());
  size_t before = icons_internal::decoded_image_count();
  EXPECT_FALSE(read(ico));
  EXPECT_EQ(icons_internal::decoded_image_count() - before, 1u);

  std::vector<IconImage> images(256, IconImage{0, 0, 32, Bytes{1}, 1});
  images[0].data = png;
  before = icons_internal::decoded_image_count();
  EXPECT_FALSE(read(make_pe(images)));
  EXPECT_EQ(icons_internal::decoded_image_count() - before, 1u);

  // Candidates closest to 64 first; the first that decodes ends the search.
  const Bytes good = make_dib(48, 48, 32, [](int, int) { return Pixel{4, 5, 6, 255}; });
  images = {
      {64, 64, 32, png}, {64, 64, 32, png, 1}, {48, 48, 32, good}, {32, 32, 32, good}, {16, 16, 32, png}};
  before = icons_internal::decoded_image_count();
  auto img = read(make_pe(images));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels[0], 4);
  EXPECT_EQ(icons_internal::decoded_image_count() - before, 2u);  // the second 64 repeats the first
}

TEST_F(Hostile, EmptyAndGarbageFiles) {
  EXPECT_FALSE(read({}));
  EXPECT_FALSE(read({'M', 'Z'}));
  EXPECT_FALSE(read(Bytes(4096, 0xFF)));
  EXPECT_FALSE(read({0, 0, 1, 0, 0xFF, 0xFF}));  // .ico header with many entries, none there
}

}  // namespace
}  // namespace tovrin
