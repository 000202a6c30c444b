/*
 * Tests the UTF-8 helpers: valid_utf8 and decode_utf8 must agree on validity, rejecting overlong
 * forms, surrogates, code points past U+10FFFF, and truncated or stray bytes. sanitize_utf8
 * replaces bad bytes with U+FFFD, is_white_space follows the Unicode White_Space property, and
 * encode_utf8 round-trips through decode_utf8.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(Utf8, StrictDecodingRefusesWhatIsNotUtf8) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"Gr\xC3\xBC\xC3\x9F"
       " \xF0\x9F\x8E\xAE",
       true},                       // accents and an emoji
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x82", false},          // truncated
      {"a\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(decode_utf8(std::string_view(c.text)).has_value(), c.valid) << c.text;
  }
  // The cut-off two-byte start of a three-byte sequence becomes two U+FFFD, one per byte, and the
  // z after it survives.
  EXPECT_EQ(sanitize_utf8("a\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyExactly) {
  const long white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (long cp : white) EXPECT_TRUE(is_white_space(cp)) << std::hex << cp;
  // Neighbours, and spaces that are not White_Space (zero width, BOM, separators).
  const long other[] = {-1,     0x00,   0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84,    0x86,   0x9F,
                        0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D,  0x2027, 0x202A,
                        0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10FFFF};
  // -1 and 0x10FFFF check that values at and below the ends of the range are handled without being
  // counted as space.
  for (long cp : other) EXPECT_FALSE(is_white_space(cp)) << std::hex << cp;
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
  // One code point for each encoded length: 1, 2, 3 and 4 bytes.
  for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F3AEu}) {
    auto decoded = decode_utf8(std::string_view(encode_utf8(cp)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint32_t>{cp});
  }
}

}  // namespace
}  // namespace tovrin
