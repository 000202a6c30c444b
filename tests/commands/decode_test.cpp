// Argument decoding of the page's commands: keys, types, ranges and the exact
// texts the page gets back.
#include "commands/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.h"

namespace tovrin::commands {
namespace {

// One row of the table: command name, payload text, whether the payload is sent as raw bytes
// rather than JSON, and the exact error text expected.
struct DecodeCase {
  const char* command;
  const char* payload;
  bool raw;
  const char* error;  // nullptr: decodes
};

// Lets gtest print a failing parameter as command, an optional raw marker, and payload.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.command << (c.raw ? " raw " : " ") << c.payload;
}

// Returns an empty string on success, the error text on failure, or a marker when the name is not
// in the table, so one string comparison covers all three outcomes.
std::string decode_error(const DecodeCase& c) {
  const CommandSpec* entry = find_command(c.command);
  if (!entry) return "<no such command>";
  // With raw true the payload is bytes, and any command that reads keys then fails with the "bytes
  // payload" text.
  Payload payload = Payload::from_text(c.payload, c.raw);
  auto values = decode_arguments(*entry, payload);
  return values ? std::string() : values.error();
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// A null error in the row means decoding must succeed, which is compared as the empty string.
TEST_P(DecodeTable, AnswersTheExactText) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode_error(c), c.error ? c.error : "") << c.command << " " << c.payload;
}

// Rows run from commands without arguments, which accept any payload, through missing keys,
// integers, lists, text and records. A missing key says so, while an explicit null is a type
// error. Text that does not parse as JSON is treated like a raw payload. Integers above the i64
// range but within u64 are an invalid value. Beyond that the number parses as a float and prints
// rounded, as 18446744073709551616 becomes 18446744073709552000.0. A decimal point or exponent
// makes a float, so 2.0 fails. A key given twice keeps its last value, and keys are checked in
// table order, so gameId's error hides limit's.
const DecodeCase kCases[] = {
    // Commands without arguments never read the payload.
    {"get_games", "{}", false, nullptr},
    {"get_games", "{\"x\":1}", false, nullptr},
    {"get_games", "[1,2]", false, nullptr},
    {"get_games", "null", false, nullptr},
    {"get_games", "\x01\x02 not json", true, nullptr},
    {"get_status", "not json at all", false, nullptr},
    {"get_settings", "", false, nullptr},
    {"trigger_check_for_updates", "[]", false, nullptr},
    {"scan_installed_games", "7", false, nullptr},
    // Missing keys, arrays and raw payloads.
    {"get_sessions", "{\"gameId\":1}", false,
     "invalid args `limit` for command `get_sessions`: command get_sessions missing required key limit"},
    {"get_sessions", "{\"gameId\":null}", false,
     "invalid args `gameId` for command `get_sessions`: invalid type: null, expected i64"},
    {"delete_game", "[7]", false,
     "invalid args `id` for command `delete_game`: command delete_game missing required key id"},
    {"delete_game", "null", false,
     "invalid args `id` for command `delete_game`: command delete_game missing required key id"},
    {"delete_game", "{\"id\":7", false,
     "invalid args `id` for command `delete_game`: command delete_game expected a value for key id but the "
     "IPC "
     "call used a bytes payload"},
    {"delete_game", "{\"id\":7}", true,
     "invalid args `id` for command `delete_game`: command delete_game expected a value for key id but the "
     "IPC "
     "call used a bytes payload"},
    {"get_weekly_chart", "raw", true,
     "invalid args `gameId` for command `get_weekly_chart`: command get_weekly_chart expected a value for "
     "key "
     "gameId but the IPC call used a bytes payload"},
    {"delete_game", "{\"ID\":7}", false,
     "invalid args `id` for command `delete_game`: command delete_game missing required key id"},
    // 64-bit integers.
    {"delete_game", "{\"id\":7,\"force\":true}", false, nullptr},
    {"delete_game", "{\"id\":-9223372036854775808}", false, nullptr},
    {"delete_game", "{\"id\":9223372036854775807}", false, nullptr},
    {"delete_game", "{\"id\":1.5}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point `1.5`, expected i64"},
    {"delete_game", "{\"id\":9223372036854775808}", false,
     "invalid args `id` for command `delete_game`: invalid value: integer `9223372036854775808`, expected "
     "i64"},
    {"delete_game", "{\"id\":18446744073709551615}", false,
     "invalid args `id` for command `delete_game`: invalid value: integer `18446744073709551615`, expected "
     "i64"},
    {"delete_game", "{\"id\":18446744073709551616}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point `18446744073709552000.0`, "
     "expected i64"},
    {"delete_game", "{\"id\":-9223372036854775809}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point `-9223372036854776000.0`, "
     "expected i64"},
    {"delete_game", "{\"id\":2.0}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point `2.0`, expected i64"},
    {"delete_game", "{\"id\":1e3}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point `1000.0`, expected i64"},
    {"delete_game", "{\"id\":1e23}", false,
     "invalid args `id` for command `delete_game`: invalid type: floating point "
     "`100000000000000000000000.0`, "
     "expected i64"},
    {"delete_game", "{\"id\":\"7\"}", false,
     "invalid args `id` for command `delete_game`: invalid type: string \"7\", expected i64"},
    {"delete_game", "{\"id\":true}", false,
     "invalid args `id` for command `delete_game`: invalid type: boolean `true`, expected i64"},
    {"delete_game", "{\"id\":[7]}", false,
     "invalid args `id` for command `delete_game`: invalid type: sequence, expected i64"},
    {"delete_game", "{\"id\":{\"id\":7}}", false,
     "invalid args `id` for command `delete_game`: invalid type: map, expected i64"},
    {"delete_game", "{\"id\":1,\"id\":\"x\"}", false,
     "invalid args `id` for command `delete_game`: invalid type: string \"x\", expected i64"},
    {"launch_companion_cmd", "{\"companion_id\":3}", false,
     "invalid args `companionId` for command `launch_companion_cmd`: command launch_companion_cmd missing "
     "required key companionId"},
    {"kill_companion_cmd", "{\"companionId\":null}", false,
     "invalid args `companionId` for command `kill_companion_cmd`: invalid type: null, expected i64"},
    // 32-bit integers.
    {"get_sessions", "{\"gameId\":1,\"limit\":-1}", false, nullptr},
    {"get_sessions", "{\"gameId\":1,\"limit\":2147483647}", false, nullptr},
    {"get_sessions", "{\"gameId\":1,\"limit\":2147483648}", false,
     "invalid args `limit` for command `get_sessions`: invalid value: integer `2147483648`, expected i32"},
    {"get_sessions", "{\"gameId\":1,\"limit\":-2147483649}", false,
     "invalid args `limit` for command `get_sessions`: invalid value: integer `-2147483649`, expected i32"},
    {"get_sessions", "{\"gameId\":1,\"limit\":10.0}", false,
     "invalid args `limit` for command `get_sessions`: invalid type: floating point `10.0`, expected i32"},
    {"get_sessions", "{\"gameId\":\"a\",\"limit\":\"b\"}", false,
     "invalid args `gameId` for command `get_sessions`: invalid type: string \"a\", expected i64"},
    // Optional 64-bit.
    {"get_weekly_chart", "{}", false, nullptr},
    {"get_weekly_chart", "{\"gameId\":null}", false, nullptr},
    {"get_weekly_chart", "[]", false, nullptr},
    {"get_weekly_chart", "{\"gameId\":4}", false, nullptr},
    {"get_weekly_chart", "{\"gameId\":\"4\"}", false,
     "invalid args `gameId` for command `get_weekly_chart`: invalid type: string \"4\", expected i64"},
    // Lists.
    {"reorder_games", "{\"ids\":[]}", false, nullptr},
    {"reorder_games", "{\"ids\":[3,1,2]}", false, nullptr},
    {"reorder_games", "{\"ids\":[1,null]}", false,
     "invalid args `ids` for command `reorder_games`: invalid type: null, expected i64"},
    {"reorder_games", "{\"ids\":{\"0\":1}}", false,
     "invalid args `ids` for command `reorder_games`: invalid type: map, expected a sequence"},
    {"reorder_games", "{\"ids\":\"1,2\"}", false,
     "invalid args `ids` for command `reorder_games`: invalid type: string \"1,2\", expected a sequence"},
    {"reorder_game_companions", "{\"ids\":[1]}", false,
     "invalid args `gameId` for command `reorder_game_companions`: command reorder_game_companions missing "
     "required key gameId"},
    {"reorder_game_companions", "{\"gameId\":1,\"ids\":[1.5]}", false,
     "invalid args `ids` for command `reorder_game_companions`: invalid type: floating point `1.5`, expected "
     "i64"},
    // Text.
    {"update_setting", "{\"key\":\"theme\",\"value\":\"dark\"}", false, nullptr},
    {"update_setting", "{\"key\":\"theme\",\"value\":1}", false,
     "invalid args `value` for command `update_setting`: invalid type: integer `1`, expected a string"},
    {"update_setting", "{\"key\":null,\"value\":1}", false,
     "invalid args `key` for command `update_setting`: invalid type: null, expected a string"},
    {"extract_icon", "{\"exePath\":\"a\\\"b\"}", false, nullptr},
    {"extract_icon", "{\"exePath\":false}", false,
     "invalid args `exePath` for command `extract_icon`: invalid type: boolean `false`, expected a string"},
    {"extract_icon", "{\"exe_path\":\"/bin/sh\"}", false,
     "invalid args `exePath` for command `extract_icon`: command extract_icon missing required key exePath"},
    {"program_exists", "{\"exePath\":\"a\\u0000b\"}", false, nullptr},
    // Records.
    {"add_game", "{\"game\":{\"name\":\"A\",\"exe_name\":\"a.exe\"}}", false, nullptr},
    {"add_game", "{\"game\":[\"A\",\"a.exe\",null,null,null,null,null,null,null]}", false, nullptr},
    {"update_game",
     "{\"game\":{\"id\":1,\"exe_name\":\"a\",\"icon\":\"i\",\"color\":\"c\",\"detect_method\":"
     "\"process\",\"poll_interval\":3,\"auto_launch\":true,\"quick_launch\":false,\"sort_order\":0}}",
     false, "invalid args `game` for command `update_game`: missing field `name`"},
    {"add_game", "{\"game\":null}", false,
     "invalid args `game` for command `add_game`: invalid type: null, expected struct NewGame"},
    {"add_companion", "{\"companion\":{\"name\":\"T\"}}", false,
     "invalid args `companion` for command `add_companion`: missing field `exe_path`"},
    {"add_game_companion", "{\"gc\":{\"game_id\":1,\"companion_id\":2,\"launch_delay\":2147483648}}", false,
     "invalid args `gc` for command `add_game_companion`: invalid value: integer `2147483648`, expected i32"},
    {"update_game_companion", "{\"gc\":[1,0,true,true]}", false,
     "invalid args `gc` for command `update_game_companion`: invalid length 4, expected struct "
     "UpdateGameCompanion with 5 elements"},
    {"update_companion", "{}", false,
     "invalid args `companion` for command `update_companion`: command update_companion missing required key "
     "companion"},
};

// Runs AnswersTheExactText once for each row of kCases.
INSTANTIATE_TEST_SUITE_P(Commands, DecodeTable, ::testing::ValuesIn(kCases));

// Each entry's index must equal its position and match kCommandCount, and every name must be 8 to
// 25 characters of lowercase letters or underscores.
TEST(CommandTable, FindsEachCommandByItsExactNameAlone) {
  ASSERT_EQ(command_table().size(), kCommandCount);
  for (size_t i = 0; i < command_table().size(); ++i) {
    const CommandSpec& entry = command_table()[i];
    const std::string name(entry.name);
    EXPECT_EQ(entry.index, i) << name;
    // Addresses are compared, so lookup must return the table's own entry.
    EXPECT_EQ(find_command(name), &entry) << name;
    EXPECT_GE(name.size(), 8u);
    EXPECT_LE(name.size(), 25u);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
  }
  // Lookup is exact: different case, a leading or trailing space, a prefix, an extra letter and
  // the empty string all miss.
  for (const char* unknown :
       {"GET_GAMES", "get_games ", " get_games", "get_game", "Get_games", "get_gamesx", ""}) {
    EXPECT_EQ(find_command(unknown), nullptr) << unknown;
  }
}

// The payload lists ids before gameId, yet the tuple comes out as gameId then ids, following the
// table rather than the text.
TEST(Decode, KeepsValuesInTableOrder) {
  // The values come out as the types the bodies take, in the order of their keys.
  Payload payload = Payload::from_text(R"({"ids":[3,1,2],"gameId":9})", false);
  // command_index yields a constant used as the std::get index into kCommands, so each entry keeps
  // its own argument types. decode_arguments then returns a tuple of those types, which the
  // static_assert pins down.
  auto values = decode_arguments(std::get<command_index("reorder_game_companions")>(kCommands), payload);
  ASSERT_TRUE(values) << values.error();
  static_assert(std::is_same_v<decltype(values), Result<std::tuple<int64_t, std::vector<int64_t>>>>);
  EXPECT_EQ(std::get<0>(*values), 9);
  EXPECT_EQ(std::get<1>(*values), (std::vector<int64_t>{3, 1, 2}));

  Payload text = Payload::from_text(R"({"key":"k\u00e9","value":"a\"b"})", false);
  auto setting = decode_arguments(std::get<command_index("update_setting")>(kCommands), text);
  ASSERT_TRUE(setting);
  static_assert(std::is_same_v<decltype(setting), Result<std::tuple<std::string, std::string>>>);
  EXPECT_EQ(std::get<0>(*setting), "k\xc3\xa9");
  EXPECT_EQ(std::get<1>(*setting), "a\"b");

  // The absent optional key of get_weekly_chart decodes to an empty optional rather than to an
  // error.
  auto chart = decode_arguments(std::get<command_index("get_weekly_chart")>(kCommands),
                                Payload::from_text("{}", false));
  ASSERT_TRUE(chart);
  static_assert(std::is_same_v<decltype(chart), Result<std::tuple<std::optional<int64_t>>>>);
  EXPECT_FALSE(std::get<0>(*chart).has_value());
}

}  // namespace
}  // namespace tovrin::commands
