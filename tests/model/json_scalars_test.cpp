// Records of field types no store record has (64-bit and unsigned integers,
// a double, a type of their own), read through both readers and written back:
// an entry in the scalar table is all a new field type needs, its refusals
// included.
#include "model/json_scalars.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/json_readers.h"
#include "model/json_text_reader.h"
#include "model/json_writer.h"

namespace tovrin {

// Beside std::int64_t, long long must also be named i64; pit_ns, though optional, still refuses a
// value outside i64.
struct Lap {
  std::string track;
  std::int64_t best_ns = 0;
  long long total_ns = 0;
  std::uint16_t sector = 0;
  double fuel = 0;
  std::optional<std::int64_t> pit_ns;

  bool operator==(const Lap&) const = default;
};

template <>
struct RecordFields<Lap> {
  static constexpr std::string_view name = "Lap";
  // The written text follows this tuple's order, track first and pit_ns last, as the round-trip
  // test's expected text shows.
  static constexpr auto fields = std::make_tuple(
      field("track", &Lap::track), field("best_ns", &Lap::best_ns), field("total_ns", &Lap::total_ns),
      field("sector", &Lap::sector), field("fuel", &Lap::fuel), field("pit_ns", &Lap::pit_ns));
};

// A type of the tests' own, taken from a text of a few words: its entry names
// what it takes in the out-of-range text itself.
enum class Compound { Soft, Medium, Hard };

template <>
struct JsonScalar<Compound> {
  // Words the wrong-type refusal ("expected a string"); expected_value below words the
  // out-of-range one.
  static constexpr std::string_view expected = "a string";
  static constexpr std::string_view expected_value = "soft, medium or hard";
  // Indexed by the enum's value, so the words must follow the declaration order Soft, Medium,
  // Hard; Hard is 2 and gives "hard".
  static constexpr std::array<std::string_view, 3> kWords{"soft", "medium", "hard"};
  static Fit take(ScalarValue& value, Compound& field) {
    // Anything but text is a wrong type, and the reader words it with expected.
    if (value.kind != ScalarValue::Kind::Text) return Fit::WrongType;
    for (size_t i = 0; i < kWords.size(); ++i) {
      // The match is exact and case-sensitive: "Soft" is out of range, not taken.
      if (value.text == kWords[i]) {
        field = static_cast<Compound>(i);
        return Fit::Taken;
      }
    }
    // Text naming no compound, such as "wet", is out of range and worded with expected_value.
    return Fit::OutOfRange;
  }
  template <typename Out>
  static void write(Out& out, Compound value) {
    // Writes the same word take accepts, so a written Stint reads back to an equal value.
    out.quoted(kWords[static_cast<size_t>(value)]);
  }
};

struct Stint {
  Compound compound = Compound::Soft;
  // Read through the same entry as compound; the false case shows its refusals are worded the same
  // way.
  std::optional<Compound> next;

  bool operator==(const Stint&) const = default;
};

template <>
struct RecordFields<Stint> {
  static constexpr std::string_view name = "Stint";
  static constexpr auto fields =
      std::make_tuple(field("compound", &Stint::compound), field("next", &Stint::next));
};

namespace {

// Both readers' answer: the record, or the reason (the text reader's without
// its position).
template <typename R = Lap>
struct Read {
  // arguments comes from the reader fed an already-parsed JSON value, text from the reader that
  // parses the text itself.
  Result<R> arguments;
  Result<R> text;
};

template <typename R = Lap>
Read<R> read_both(const std::string& text) {
  Result<R> from_text = read_record_text<R>(text);
  if (!from_text) {
    const std::string& error = from_text.error();
    // The text reader's reason ends with " at line ...", and cutting from its last occurrence lets
    // both reasons compare to one string. With no such suffix, rfind gives npos and substr keeps
    // the whole message.
    from_text = make_error(error.substr(0, error.rfind(" at line ")));
  }
  // Every case here is well-formed JSON, so json::parse succeeds and refusals come from the field
  // checks.
  return {read_json_value<R>(json::parse(text)), std::move(from_text)};
}

std::string lap(const std::string& best, const std::string& sector = "3", const std::string& pit = "null") {
  // total_ns is always the lowest 64-bit value and fuel always 12, so only best_ns, sector and
  // pit_ns vary; for example, lap("1", "3", "-1") ends ..."sector":3,"fuel":12,"pit_ns":-1}.
  return R"({"track":"Spa","best_ns":)" + best + R"(,"total_ns":-9223372036854775808,"sector":)" + sector +
         R"(,"fuel":12,"pit_ns":)" + pit + "}";
}

TEST(JsonScalars, NamesEachIntegerByItsWidth) {
  EXPECT_EQ(JsonScalar<std::int64_t>::expected, "i64");
  // long and long long, like std::int64_t, are named by width, not by their C++ name; an optional
  // is named by what it holds (u64).
  EXPECT_EQ(JsonScalar<long>::expected, "i64");
  EXPECT_EQ(JsonScalar<long long>::expected, "i64");
  EXPECT_EQ(JsonScalar<std::int32_t>::expected, "i32");
  EXPECT_EQ(JsonScalar<std::uint16_t>::expected, "u16");
  EXPECT_EQ(JsonScalar<std::int8_t>::expected, "i8");
  EXPECT_EQ(JsonScalar<std::optional<std::uint64_t>>::expected, "u64");
}

TEST(JsonScalars, BothReadersTakeAWideIntegerFieldWithinItsRange) {
  // best_ns sits at the highest int64 value and total_ns (fixed in lap) at the lowest, so each end
  // of the range is read.
  const Lap expected{"Spa", INT64_MAX, INT64_MIN, 3, 12.0, -1};
  const std::string text = lap("9223372036854775807", "3", "-1");
  const Read<> read = read_both(text);
  ASSERT_TRUE(read.arguments) << read.arguments.error();
  ASSERT_TRUE(read.text) << read.text.error();
  EXPECT_EQ(*read.arguments, expected);
  EXPECT_EQ(*read.text, expected);
  // fuel, read from 12, is written back as 12.0.
  EXPECT_EQ(json_text(expected),
            R"({"track":"Spa","best_ns":9223372036854775807,"total_ns":-9223372036854775808,"sector":3,)"
            R"("fuel":12.0,"pit_ns":-1})");
  // The written text is read again by the text reader, closing the round trip.
  EXPECT_EQ(read_both(json_text(expected)).text.value(), expected);
}

TEST(JsonScalars, BothReadersRefuseAWideIntegerFieldAlike) {
  // The fuel case is written out in full because lap() always sets fuel to 12.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {lap("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {lap("1.5"), "invalid type: floating point `1.5`, expected i64"},
      {lap(R"("5")"), "invalid type: string \"5\", expected i64"},
      {lap("null"), "invalid type: null, expected i64"},
      {lap("true"), "invalid type: boolean `true`, expected i64"},
      {lap("[1]"), "invalid type: sequence, expected i64"},
      {lap("1", "65536"), "invalid value: integer `65536`, expected u16"},
      {lap("1", "-1"), "invalid value: integer `-1`, expected u16"},
      {lap("1", "3", "18446744073709551615"), "invalid value: integer `18446744073709551615`, expected i64"},
      {lap("1", "3", "\"x\""), "invalid type: string \"x\", expected i64"},
      {R"({"track":"Spa","best_ns":1,"total_ns":1,"sector":1,"fuel":"full","pit_ns":null})",
       "invalid type: string \"full\", expected f64"},
  };
  // Both readers must refuse with exactly the same reason. 9223372036854775808 is one past the
  // highest i64, 65536 is one past the highest u16, -1 is below an unsigned range (a value
  // refusal, not a type refusal), and 18446744073709551615 is too large for the optional i64
  // pit_ns.
  for (const auto& c : cases) {
    const Read<> read = read_both(c.text);
    ASSERT_FALSE(read.arguments) << c.text;
    ASSERT_FALSE(read.text) << c.text;
    EXPECT_EQ(read.arguments.error(), c.reason) << c.text;
    EXPECT_EQ(read.text.error(), c.reason) << c.text;
  }
}

TEST(JsonScalars, BothReadersTakeAndWriteATypeOfItsOwn) {
  // Both fields hold non-default words, so a read that left defaults in place would not equal
  // expected.
  const Stint expected{Compound::Hard, Compound::Medium};
  const Read<Stint> read = read_both<Stint>(R"({"compound":"hard","next":"medium"})");
  ASSERT_TRUE(read.arguments) << read.arguments.error();
  ASSERT_TRUE(read.text) << read.text.error();
  EXPECT_EQ(*read.arguments, expected);
  EXPECT_EQ(*read.text, expected);
  EXPECT_EQ(json_text(expected), R"({"compound":"hard","next":"medium"})");
}

TEST(JsonScalars, BothReadersWordARefusalOfATypeOfItsOwnAsItsEntrySays) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {R"({"compound":"wet","next":null})", "invalid value: string \"wet\", expected soft, medium or hard"},
      {R"({"compound":"soft","next":"Soft"})",
       "invalid value: string \"Soft\", expected soft, medium or hard"},
      {R"({"compound":1,"next":null})", "invalid type: integer `1`, expected a string"},
      {R"({"compound":"soft","next":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"compound":null,"next":null})", "invalid type: null, expected a string"},
  };
  // "wet" and "Soft" are out of range and worded by expected_value; the number, boolean and null
  // are wrong types and worded by expected.
  for (const auto& c : cases) {
    const Read<Stint> read = read_both<Stint>(c.text);
    ASSERT_FALSE(read.arguments) << c.text;
    ASSERT_FALSE(read.text) << c.text;
    EXPECT_EQ(read.arguments.error(), c.reason) << c.text;
    EXPECT_EQ(read.text.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace tovrin
