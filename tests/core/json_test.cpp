/*
 * Tests the JSON helpers. parse_json reads text into json or ordered_json and reports through a
 * JsonFault out-parameter whether the text was fine, not JSON, or nested past kJsonMaxDepth; on
 * any fault it returns a discarded value. parse_json_pruned keeps the outer members of an
 * over-deep message and replaces only the part past the limit. quote_json and append_quoted_json
 * must write the same bytes as the library's dump with invalid UTF-8 replaced, checked on fixed
 * edge cases and on random byte strings.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tovrin {
namespace {

// Puts depth openers, then inner, then depth closers: nested(3) is "[[[]]]" and nested(2, '[',
// ']', "1") is "[[1]]".
std::string nested(int depth, char open = '[', char close = ']', const std::string& inner = "") {
  return std::string(static_cast<size_t>(depth), open) + inner +
         std::string(static_cast<size_t>(depth), close);
}

// What nlohmann's own writer makes of the text, the bytes quote_json must match.
std::string reference_quote(const std::string& text) {
  // Indent -1 gives compact output, ensure_ascii false keeps UTF-8 bytes as they are, and replace
  // writes U+FFFD for invalid sequences instead of throwing.
  return ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

TEST(JsonDepth, LimitHoldsAroundTheEdge) {
  struct Case {
    int depth;
    JsonFault fault;
  } cases[] = {
      {1, JsonFault::None},
      {kJsonMaxDepth - 1, JsonFault::None},
      {kJsonMaxDepth, JsonFault::None},
      {kJsonMaxDepth + 1, JsonFault::TooDeep},
      {kJsonMaxDepth + 2, JsonFault::TooDeep},
      {100000, JsonFault::TooDeep},
      {1000000, JsonFault::TooDeep},
  };
  // Each depth is tried on three shapes (empty arrays, arrays around a scalar, alternating objects
  // and arrays), so the limit must count both kinds of container.
  for (const auto& k : cases) {
    for (const auto& text : {nested(k.depth), nested(k.depth, '[', ']', "1"), [&] {
                               // objects and arrays mixed: {"a":[{"a":[...]}]}
                               std::string t;
                               // For depth 3 this gives {"a":[{"a":0}]}: even levels open an
                               // object member and odd levels an array, and the closing loop runs
                               // backwards so each closer matches its opener.
                               for (int i = 0; i < k.depth; ++i) t += i % 2 ? "[" : "{\"a\":";
                               t += "0";
                               for (int i = k.depth - 1; i >= 0; --i) t += i % 2 ? "]" : "}";
                               return t;
                             }()}) {
      SCOPED_TRACE(k.depth);
      // Seeded with NotJson so the check below shows parse_json writes the fault on every call,
      // including None on success.
      JsonFault fault = JsonFault::NotJson;
      json value = parse_json<json>(text, &fault);
      EXPECT_EQ(fault, k.fault);
      EXPECT_EQ(value.is_discarded(), k.fault != JsonFault::None);
      ordered_json ordered = parse_json<ordered_json>(text, &fault);
      EXPECT_EQ(fault, k.fault);
      if (k.fault == JsonFault::None) {
        // A value at the limit copies and writes back the same text.
        json copy = value;
        // The inputs contain no whitespace, so the compact dump must reproduce them exactly.
        EXPECT_EQ(copy.dump(), text);
        EXPECT_EQ(write_json(ordered), text);
      }
    }
  }
}

TEST(JsonDepth, StringsAndScalarsAreNotNesting) {
  // A thousand brackets inside a string are only characters and must not count towards depth.
  const std::string brackets = "\"" + std::string(1000, '[') + "\"";
  JsonFault fault = JsonFault::NotJson;
  EXPECT_EQ(parse_json<json>(brackets, &fault).get<std::string>(), std::string(1000, '['));
  EXPECT_EQ(fault, JsonFault::None);
  // Empty input, a cut-off literal, a trailing comma, a member without a value, trailing text and
  // a bad byte in a string must all be NotJson, not TooDeep.
  for (const char* text : {"", "nul", "[1,]", "{\"a\"}", "[1] x", "\"\xff\""}) {
    EXPECT_TRUE(parse_json<json>(text, &fault).is_discarded()) << text;
    EXPECT_EQ(fault, JsonFault::NotJson) << text;
  }
  // Whitespace around a scalar is allowed.
  EXPECT_EQ(parse_json<json>("  7 ", &fault), json(7));
  EXPECT_EQ(fault, JsonFault::None);
}

TEST(JsonDepth, ParsedValuesMatchTheLibrarysReader) {
  // Values at the ends of the 64-bit unsigned and signed ranges, a repeated key and escapes must
  // equal what the library's own parse gives, so the depth limit changes no parsed value.
  for (const char* text : {R"({"b":[1,-2,3.5,1e3,18446744073709551615,-9223372036854775808],"a":{"x":null}})",
                           R"({"k":1,"k":2,"s":"\u00e9\n"})", R"([true,false,null,"",{},[]])"}) {
    EXPECT_EQ(parse_json<json>(text), json::parse(text)) << text;
    EXPECT_EQ(parse_json<ordered_json>(text), ordered_json::parse(text)) << text;
  }
  // Member order of the ordered form is the text's.
  EXPECT_EQ(write_json(parse_json<ordered_json>(R"({"b":1,"a":2})")), R"({"b":1,"a":2})");
}

TEST(JsonDepth, PrunedParseKeepsTheOuterMembers) {
  const std::string deep = nested(1000000);
  bool too_deep = false;
  // The args value is a million nested arrays between two ordinary members; too_deep reports that
  // pruning took place.
  json message = parse_json_pruned<json>(R"({"cmd":"x","args":)" + deep + R"(,"key":"k"})", too_deep);
  EXPECT_TRUE(too_deep);
  ASSERT_TRUE(message.is_object());
  EXPECT_EQ(message["cmd"], "x");
  EXPECT_EQ(message["key"], "k");
  // The containers within the limit stay; the one past it is a discarded value.
  const json* at = &message["args"];
  // The loop follows the first element of each array down until it reaches the discarded value,
  // which sits one level past the limit.
  int depth = 2;  // the level of "args" inside the message
  while (at->is_array() && !at->empty()) at = &at->front(), ++depth;
  EXPECT_TRUE(at->is_discarded());
  EXPECT_EQ(depth, kJsonMaxDepth + 1);

  // too_deep was true from the call above and reads false now, so every call sets it.
  json shallow = parse_json_pruned<json>(R"({"args":[[1]]})", too_deep);
  EXPECT_FALSE(too_deep);
  EXPECT_EQ(shallow.dump(), R"({"args":[[1]]})");

  // Text that is not JSON gives a discarded value, and too_deep stays false even though its
  // nesting runs past the limit.
  EXPECT_TRUE(parse_json_pruned<json>(deep + "x", too_deep).is_discarded());
  EXPECT_FALSE(too_deep);
}

TEST(QuoteJson, SameBytesAsTheLibrarysWriter) {
  const std::string cases[] = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul\0byte", 8),
      "C:\\Games\\Game\\game.exe",
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE",  // é € 🎮
      "\xE2\x80\xA8\xE2\x80\xA9",
      "a\xff",
      "\xC0\xAF",          // overlong
      "\xE0\x80\x80",      // overlong, three bytes
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xE2\x82",          // cut short at the end
      "\xE2\x82"
      "A",  // cut short before ASCII
      "\xF0\x9F\x8E"
      "\xC3\xA9",
      "\x80\x80\xBF",
      "\xF5\xF8\xFE\xFF",
  };
  for (const auto& text : cases)
    EXPECT_EQ(quote_json(text), reference_quote(text)) << testing::PrintToString(text);

  // Random bytes, biased towards the interesting ranges.
  std::mt19937 rng(1234);
  // Mixes ASCII controls, quote and backslash with bytes near the edges of the UTF-8 lead and
  // continuation ranges, so random strings often form malformed sequences.
  const unsigned char pool[] = {0x00, 0x09, 0x1f, 0x20, '"',  '\\', 'a',  0x7f, 0x80, 0x8f,
                                0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1,
                                0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 11 bytes.
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) text += static_cast<char>(pool[rng() % sizeof pool]);
    ASSERT_EQ(quote_json(text), reference_quote(text)) << testing::PrintToString(text);
  }
  std::string appended = "x";
  // Adds the quoted form after what the buffer already holds.
  append_quoted_json(appended, "y");
  EXPECT_EQ(appended, "x\"y\"");
}

}  // namespace
}  // namespace tovrin
