#include <gtest/gtest.h>

#include "core/utf8.h"

namespace tovrin {
namespace {

TEST(Utf8, StrictDecodingRefusesWhatIsNotUtf8) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"Gr\xC3\xBC\xC3\x9F" " \xF0\x9F\x8E\xAE", true},  // accents and an emoji
      {"\xC0\xAF", false},                            // overlong "/"
      {"\xE0\x80\xAF", false},                        // overlong, three bytes
      {"\xED\xA0\x80", false},                        // a surrogate
      {"\xF4\x90\x80\x80", false},                    // past U+10FFFF
      {"\xE2\x82", false},                            // truncated
      {"a\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(decode_utf8(std::string_view(c.text)).has_value(), c.valid) << c.text;
  }
  EXPECT_EQ(sanitize_utf8("a\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
  for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F3AEu}) {
    auto decoded = decode_utf8(std::string_view(encode_utf8(cp)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint32_t>{cp});
  }
}

}  // namespace
}  // namespace tovrin
