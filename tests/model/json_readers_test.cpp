/*
 * Checks that the JSON readers turn parsed values into game, companion and link records, and plain
 * scalars, optionals and lists, and that each refusal produces one exact error text. The
 * `error_of` and `reader` helpers reduce every read to a single string, "<ok>" or the error, so
 * cases for different target types can share one table. Each table is walked by a loop that parses
 * the input text and compares the result. Separate tests cover the object and array forms,
 * optional fields, duplicate keys, embedded NUL and Unicode, and the wording of
 * `describe_unexpected`.
 */
#include "model/json_readers.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovrin {
namespace {

// Collapses a Result into one comparable string: the error text on failure, "<ok>" on success. No
// expected error in these tables begins with "<", so a success can never be mistaken for a
// refusal.
template <typename T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error();
}

using Reader = std::function<std::string(const json&)>;

// Erases the result type T by wrapping the reader in a lambda that only returns `error_of`. This
// lets readers for NewGame, Game, int64_t and the other types sit in one `Reader` column. The
// function pointer is captured by value, so the lambda does not depend on the caller's variable.
template <typename T>
Reader reader(Result<T> (*fn)(const json&)) {
  return [fn](const json& v) { return error_of(fn(v)); };
}

// One row of the refusal table. `what` labels a failing row in the test output, `input` is JSON
// text parsed only at check time, and `expected` must match the reader's error text exactly, not
// as a prefix.
struct RefusalCase {
  const char* what;
  Reader read;
  const char* input;
  const char* expected;
};

TEST(JsonReaders, RefusalTexts) {
  // Taking the address of each `read_json_value` specialization requires it to match
  // `Result<T>(*)(const json&)`, which `reader` expects.
  const Reader new_game = reader(read_json_value<NewGame>);
  const Reader game = reader(read_json_value<Game>);
  const Reader companion = reader(read_json_value<Companion>);
  const Reader new_companion = reader(read_json_value<NewCompanion>);
  const Reader new_link = reader(read_json_value<NewGameCompanion>);
  const Reader update_link = reader(read_json_value<UpdateGameCompanion>);
  // A Game object with every field except `id` filled in, all with valid kinds. It shows that a
  // missing `id` is reported even when every later field would pass.
  const char* game_ok_but_id =
      R"({"name":"A","exe_name":"a","icon":"i","color":"c","detect_method":"p","poll_interval":3,)"
      R"("auto_launch":true,"quick_launch":false,"sort_order":0})";

  // Rows are grouped by the rule they pin down. Missing fields are reported in declaration order:
  // with both `id` and `sort_order` absent, `id` is named. Key spelling is exact, so "Name" counts
  // as missing. Type errors beat missing fields and follow ascending key order: for
  // {"name":1,"exe_name":2}, "exe_name" sorts before "name", so integer `2` is reported. Integers
  // above the u64 range, and below the i64 range, arrive as floating point, which is why
  // -9223372036854775809 reads as a float rather than an out-of-range integer. In array form,
  // element type errors come before the length check.
  const RefusalCase cases[] = {
      // Missing fields, first in declaration order.
      {"empty object", new_game, "{}", "missing field `name`"},
      {"only name", new_game, R"({"name":"A"})", "missing field `exe_name`"},
      {"other spelling", new_game, R"({"Name":"A","exeName":"a"})", "missing field `name`"},
      {"game without sort_order", game,
       R"({"id":1,"name":"A","exe_name":"a","icon":"i","color":"c","detect_method":"p",)"
       R"("poll_interval":3,"auto_launch":true,"quick_launch":false})",
       "missing field `sort_order`"},
      {"game without id and sort_order", game,
       R"({"name":"A","exe_name":"a","icon":"i","color":"c","detect_method":"p",)"
       R"("poll_interval":3,"auto_launch":true,"quick_launch":false})",
       "missing field `id`"},
      {"game without id", game, game_ok_but_id, "missing field `id`"},
      {"companion without working_dir", companion,
       R"({"id":1,"name":"A","exe_path":"p","icon":"i","args":""})", "missing field `working_dir`"},
      {"new companion without exe_path", new_companion, R"({"name":"A"})", "missing field `exe_path`"},
      {"new link without companion_id", new_link, R"({"game_id":1})", "missing field `companion_id`"},
      {"update link without enabled", update_link,
       R"({"id":1,"launch_delay":0,"auto_close":true,"sort_order":0})", "missing field `enabled`"},

      // Failures are taken in ascending key order and win over missing fields.
      {"exe_name sorts first", new_game, R"({"name":1,"exe_name":2})",
       "invalid type: integer `2`, expected a string"},
      {"type error beats missing", new_game, R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {"auto_close sorts first", update_link, R"({"launch_delay":"a","auto_close":"b"})",
       "invalid type: string \"b\", expected a boolean"},

      // Kinds of values.
      {"null text", new_game, R"({"name":null,"exe_name":"a"})", "invalid type: null, expected a string"},
      {"float i32", new_game, R"({"name":"A","exe_name":"a","poll_interval":5.0})",
       "invalid type: floating point `5.0`, expected i32"},
      {"exponent i32", new_game, R"({"name":"A","exe_name":"a","poll_interval":1e3})",
       "invalid type: floating point `1000.0`, expected i32"},
      {"fraction i32", new_game, R"({"name":"A","exe_name":"a","poll_interval":1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {"string i32", new_game, R"({"name":"A","exe_name":"a","poll_interval":"5"})",
       "invalid type: string \"5\", expected i32"},
      {"bool i32", new_game, R"({"name":"A","exe_name":"a","poll_interval":true})",
       "invalid type: boolean `true`, expected i32"},
      {"i32 too large", new_link, R"({"game_id":1,"companion_id":2,"launch_delay":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {"i32 too small", new_link, R"({"game_id":1,"companion_id":2,"launch_delay":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {"i32 huge", update_link, R"({"launch_delay":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i32"},
      {"i64 too large", game, R"({"id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 beyond u64", game, R"({"id":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {"i64 below range", game, R"({"id":-9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"i64 from array", new_link, R"({"game_id":[1]})", "invalid type: sequence, expected i64"},
      {"i64 from object", new_link, R"({"game_id":{}})", "invalid type: map, expected i64"},
      {"bool from 1", new_game, R"({"name":"A","exe_name":"a","auto_launch":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"bool from 0", new_link, R"({"game_id":1,"companion_id":2,"enabled":0})",
       "invalid type: integer `0`, expected a boolean"},
      {"bool from text", new_game, R"({"name":"A","exe_name":"a","quick_launch":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {"null required bool", update_link, R"({"auto_close":null})", "invalid type: null, expected a boolean"},
      {"escaped description", new_game, R"({"name":"A","exe_name":"a","poll_interval":"a\"b\\c"})",
       "invalid type: string \"a\\\"b\\\\c\", expected i32"},
      {"negative integer text", companion, R"({"id":1,"name":-5})",
       "invalid type: integer `-5`, expected a string"},

      // The whole value of the wrong kind.
      {"null record", new_game, "null", "invalid type: null, expected struct NewGame"},
      {"number record", game, "5", "invalid type: integer `5`, expected struct Game"},
      {"float record", companion, "0.5", "invalid type: floating point `0.5`, expected struct Companion"},
      {"string record", new_companion, R"("x")", "invalid type: string \"x\", expected struct NewCompanion"},
      {"bool record", new_link, "false", "invalid type: boolean `false`, expected struct NewGameCompanion"},
      {"number update", update_link, "-1", "invalid type: integer `-1`, expected struct UpdateGameCompanion"},

      // The array form.
      {"eight elements", new_game, R"(["A","a",null,null,null,null,null,null])",
       "invalid length 8, expected struct NewGame with 9 elements"},
      {"ten elements", new_game, R"(["A","a",null,null,null,null,null,null,null,1])",
       "invalid length 10, expected fewer elements in array"},
      {"empty array", new_game, "[]", "invalid length 0, expected struct NewGame with 9 elements"},
      {"type before length", new_game, R"([1,"a"])", "invalid type: integer `1`, expected a string"},
      {"one number", new_game, "[1]", "invalid type: integer `1`, expected a string"},
      {"game short", game, R"([1,"A","a",null,"i","c","p",3,true,false])",
       "invalid length 10, expected struct Game with 11 elements"},
      {"companion short", companion, R"([1,"A","p","i","a"])",
       "invalid length 5, expected struct Companion with 6 elements"},
      {"new companion short", new_companion, R"(["A"])",
       "invalid length 1, expected struct NewCompanion with 5 elements"},
      {"new link short", new_link, "[1,2]",
       "invalid length 2, expected struct NewGameCompanion with 5 elements"},
      {"update short", update_link, "[1,2,true,true]",
       "invalid length 4, expected struct UpdateGameCompanion with 5 elements"},
      {"update long", update_link, "[1,2,true,true,0,0]",
       "invalid length 6, expected fewer elements in array"},
      {"element type", update_link, "[1,2,1,true,0]", "invalid type: integer `1`, expected a boolean"},
  };
  // The stream message adds the label and the raw input, so a mismatch names the row without
  // needing a debugger.
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(json::parse(c.input)), c.expected) << c.what << ": " << c.input;
  }
}

// Only `name` and `exe_name` are required for NewGame. The other seven fields must read the same
// whether their keys are absent, set to null, or null in their array slots.
TEST(JsonReaders, NewGameOptionalsAbsentOrNull) {
  auto bare = read_json_value<NewGame>(json::parse(R"({"name":"A","exe_name":"a.exe"})"));
  ASSERT_TRUE(bare) << bare.error();
  // The braces follow declaration order: name, exe_name, then seven empty optionals for exe_path
  // through quick_launch.
  EXPECT_EQ(*bare, (NewGame{"A", "a.exe", {}, {}, {}, {}, {}, {}, {}}));
  auto nulls = read_json_value<NewGame>(
      json::parse(R"({"name":"A","exe_name":"a.exe","exe_path":null,"icon":null,"color":null,)"
                  R"("detect_method":null,"poll_interval":null,"auto_launch":null,"quick_launch":null})"));
  ASSERT_TRUE(nulls) << nulls.error();
  // Comparing with `*bare` instead of a second literal ties all three forms to one value, so any
  // drift between them fails here.
  EXPECT_EQ(*nulls, *bare);
  // The array form still needs all nine slots even when they are null. The "eight elements" row in
  // the refusal table shows a shorter array is refused.
  auto array = read_json_value<NewGame>(json::parse(R"(["A","a.exe",null,null,null,null,null,null,null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, *bare);
}

// Keys appear in reverse order, and an unknown key holding a nested array is ignored. A negative
// `poll_interval` of -7 is accepted, and an empty `color` stays "" rather than becoming absent.
TEST(JsonReaders, NewGameFull) {
  auto full = read_json_value<NewGame>(json::parse(
      R"({"quick_launch":true,"auto_launch":false,"poll_interval":-7,"detect_method":"d",)"
      R"("color":"","icon":"🏁","exe_path":"/g/a","exe_name":"a.exe","name":"A","extra":[1,{}]})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (NewGame{"A", "a.exe", "/g/a", "🏁", "", "d", -7, false, true}));
}

TEST(JsonReaders, GameObjectAndArray) {
  // The bounds are exercised on purpose: `id` is -1 and `sort_order` is the i32 maximum,
  // 2147483647. Of Game's fields, only `exe_path` is left empty here.
  Game expected{-1, "A", "a", std::nullopt, "i", "c", "p", 3, true, false, 2147483647};
  auto obj = read_json_value<Game>(
      json::parse(R"({"id":-1,"name":"A","exe_name":"a","icon":"i","color":"c","detect_method":"p",)"
                  R"("poll_interval":3,"auto_launch":true,"quick_launch":false,"sort_order":2147483647})"));
  ASSERT_TRUE(obj) << obj.error();
  EXPECT_EQ(*obj, expected);
  auto arr = read_json_value<Game>(json::parse(R"([-1,"A","a",null,"i","c","p",3,true,false,2147483647])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(*arr, expected);
  // `deserialize_seq` accepts only the array form: the same fields given as an object are refused
  // with "invalid type: map".
  auto seq = deserialize_seq<Game>(json::parse(R"([-1,"A","a",null,"i","c","p",3,true,false,2147483647])"));
  ASSERT_TRUE(seq);
  EXPECT_EQ(*seq, expected);
  EXPECT_EQ(error_of(deserialize_seq<Game>(json::parse("{}"))), "invalid type: map, expected struct Game");
  // The i64 maximum, 9223372036854775807, is read exactly. One more, 9223372036854775808, is
  // refused in the table as an out-of-range integer.
  auto big =
      read_json_value<Game>(json::parse(R"([9223372036854775807,"A","a","/p","i","c","p",0,false,true,0])"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->id, INT64_MAX);
  EXPECT_EQ(big->exe_path, "/p");
}

TEST(JsonReaders, CompanionsAndLinks) {
  // Companion's array form has six slots, and empty strings in the last three are kept as empty
  // strings.
  auto c = read_json_value<Companion>(json::parse(R"([3,"N","/p","","",""])"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Companion{3, "N", "/p", "", "", ""}));

  auto nc = read_json_value<NewCompanion>(json::parse(R"({"name":"N","exe_path":"/p","icon":null})"));
  ASSERT_TRUE(nc);
  EXPECT_EQ(*nc, (NewCompanion{"N", "/p", std::nullopt, std::nullopt, std::nullopt}));
  // An empty icon string is kept as "", not turned into nullopt. Only null or an absent key leaves
  // the optional empty.
  auto empty_icon = read_json_value<NewCompanion>(json::parse(R"({"name":"N","exe_path":"/p","icon":""})"));
  ASSERT_TRUE(empty_icon);
  EXPECT_EQ(empty_icon->icon, "");

  auto nl =
      read_json_value<NewGameCompanion>(json::parse(R"({"game_id":1,"companion_id":2,"launch_delay":-5})"));
  ASSERT_TRUE(nl);
  EXPECT_EQ(*nl, (NewGameCompanion{1, 2, -5, std::nullopt, std::nullopt}));

  // A whole link as the page holds it reads as its editable values.
  auto ul = read_json_value<UpdateGameCompanion>(json::parse(
      R"({"id":9,"game_id":1,"companion_id":4,"launch_delay":30,"auto_close":false,"enabled":true,)"
      R"("sort_order":2,"companion":{"id":4,"name":"Dash","exe_path":"/d","icon":"","args":"","working_dir":""}})"));
  ASSERT_TRUE(ul) << ul.error();
  // Only id, launch_delay, auto_close, enabled and sort_order are kept. `game_id`, `companion_id`
  // and the nested companion object are passed over without error.
  EXPECT_EQ(*ul, (UpdateGameCompanion{9, 30, false, true, 2}));
}

// With a repeated key, the record sees the later value, "B".
TEST(JsonReaders, DuplicateKeyLastWins) {
  auto g = read_json_value<NewGame>(json::parse(R"({"name":"A","name":"B","exe_name":"x"})"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "B");
}

TEST(JsonReaders, TextKeepsNulAndUnicode) {
  auto g = read_json_value<NewGame>(json::parse(R"({"name":"a\u0000b","exe_name":"\ud83c\udfc1"})"));
  ASSERT_TRUE(g);
  // The expected value is built with an explicit length of 3. A plain literal would stop at the
  // NUL and compare against "a" alone.
  EXPECT_EQ(g->name, std::string("a\0b", 3));
  EXPECT_EQ(g->exe_name, "🏁");
}

// The same readers work on bare values. An optional accepts null as empty and otherwise reports
// its inner type's error, as in "opt i64 string". A list reports the first bad element's own error
// text, with no index, and refuses any non-array.
TEST(JsonReaders, PlainValues) {
  struct Case {
    const char* what;
    Reader read;
    const char* input;
    const char* expected;
  } cases[] = {
      {"i64 ok", reader(read_json_value<int64_t>), "-9223372036854775808", "<ok>"},
      {"i64 max", reader(read_json_value<int64_t>), "9223372036854775807", "<ok>"},
      {"i64 over", reader(read_json_value<int64_t>), "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 float", reader(read_json_value<int64_t>), "1.5",
       "invalid type: floating point `1.5`, expected i64"},
      {"i64 string", reader(read_json_value<int64_t>), R"("4")", "invalid type: string \"4\", expected i64"},
      {"i64 null", reader(read_json_value<int64_t>), "null", "invalid type: null, expected i64"},
      {"i32 limit over", reader(read_json_value<int32_t>), "2147483648",
       "invalid value: integer `2147483648`, expected i32"},
      {"i32 minus one", reader(read_json_value<int32_t>), "-1", "<ok>"},
      {"i32 float", reader(read_json_value<int32_t>), "2.0",
       "invalid type: floating point `2.0`, expected i32"},
      {"string", reader(read_json_value<std::string>), "1", "invalid type: integer `1`, expected a string"},
      {"string ok", reader(read_json_value<std::string>), R"("")", "<ok>"},
      {"bool", reader(read_json_value<bool>), R"("true")",
       "invalid type: string \"true\", expected a boolean"},
      {"opt i64 null", reader(read_json_value<std::optional<int64_t>>), "null", "<ok>"},
      {"opt i64 string", reader(read_json_value<std::optional<int64_t>>), R"("4")",
       "invalid type: string \"4\", expected i64"},
      {"list not array", reader(read_json_value<std::vector<int64_t>>), "{}",
       "invalid type: map, expected a sequence"},
      {"list null", reader(read_json_value<std::vector<int64_t>>), "null",
       "invalid type: null, expected a sequence"},
      {"list bad element", reader(read_json_value<std::vector<int64_t>>), "[1,null]",
       "invalid type: null, expected i64"},
      {"list float element", reader(read_json_value<std::vector<int64_t>>), "[1,2.5]",
       "invalid type: floating point `2.5`, expected i64"},
      {"list empty", reader(read_json_value<std::vector<int64_t>>), "[]", "<ok>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(json::parse(c.input)), c.expected) << c.what;
  }
  // Element order is kept as given, not sorted.
  auto list = read_json_value<std::vector<int64_t>>(json::parse("[3,99,1,-4]"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<int64_t>{3, 99, 1, -4}));
  auto absent = read_json_value<std::optional<int64_t>>(json::parse("null"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto four = read_json_value<std::optional<int64_t>>(json::parse("4"));
  ASSERT_TRUE(four);
  EXPECT_EQ(*four, 4);
}

// `describe_unexpected` yields the fragment that follows "invalid type:" in refusal texts. Floats
// are written in plain decimal with at least one fractional digit: 1e3 becomes 1000.0 and 1e-7
// becomes 0.0000001, never exponent notation. Strings are re-escaped with quote, backslash, \n and
// \t. Arrays and objects are named without their contents.
TEST(JsonReaders, Descriptions) {
  struct Case {
    const char* input;
    const char* desc;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"1e3", "floating point `1000.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e-7", "floating point `0.0000001`"},
      {"-2.5e-3", "floating point `-0.0025`"},
      {"123456.789", "floating point `123456.789`"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("line\nnext\ttab")", R"(string "line\nnext\ttab")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  // A single-line loop is enough here, since the input text alone identifies a failing row.
  for (const auto& c : cases) EXPECT_EQ(describe_unexpected(json::parse(c.input)), c.desc) << c.input;
}

}  // namespace
}  // namespace tovrin
