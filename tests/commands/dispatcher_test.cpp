// The dispatcher as the page meets it: refused arguments for every command,
// unknown names, the missing state, the service commands and failing bodies.
#include "commands/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/decode.h"
#include "core/json.h"
#include "core/package.h"
#include "harness.h"

namespace tovrin::testing {
namespace {

// The first argument of every command that has one, with what its reasons
// say it expected.
struct FirstArg {
  const char* command;
  const char* key;
  const char* expected;  // "i64", "a string", "a sequence", "struct NewGame", ...
  // Set only for get_weekly_chart; bad_payloads then skips the five missing-key and null cases,
  // since an optional argument may be left out or given as null.
  bool optional = false;
};

// The order matters: RefusalRowsNameTheFirstArgumentOfEveryCommandThatHasOne compares this list
// row by row with the command table's entries that have keys. A new command with arguments must go
// in at its table position.
const FirstArg kFirstArgs[] = {
    {"add_game", "game", "struct NewGame"},
    {"update_game", "game", "struct Game"},
    {"delete_game", "id", "i64"},
    {"reorder_games", "ids", "a sequence"},
    {"add_companion", "companion", "struct NewCompanion"},
    {"update_companion", "companion", "struct Companion"},
    {"delete_companion", "id", "i64"},
    {"get_game_companions", "gameId", "i64"},
    {"add_game_companion", "gc", "struct NewGameCompanion"},
    {"update_game_companion", "gc", "struct UpdateGameCompanion"},
    {"remove_game_companion", "id", "i64"},
    {"reorder_game_companions", "gameId", "i64"},
    {"launch_companion_cmd", "companionId", "i64"},
    {"kill_companion_cmd", "companionId", "i64"},
    {"launch_all_companions", "gameId", "i64"},
    {"launch_game", "id", "i64"},
    {"get_sessions", "gameId", "i64"},
    {"get_stats", "gameId", "i64"},
    {"get_weekly_chart", "gameId", "i64", true},
    {"update_setting", "key", "a string"},
    {"extract_icon", "exePath", "a string"},
    {"program_exists", "exePath", "a string"},
};

// One malformed input for a command's first argument, with the refusal it must draw.
struct BadPayload {
  const char* label;
  std::string payload;  // {key} is replaced by the argument's key
  // When set, the call sends std::nullopt, so the payload text only shows up in failure messages.
  bool unreadable;      // the shell could not read the arguments; the payload is not sent
  // The reason; {cmd} and {key} are filled in. Empty: the missing-key reason.
  std::string reason;
};

// Replaces every {cmd}, then every {key}. Each search resumes past the inserted text, so a
// replacement is never scanned again. For example, "command {cmd} missing required key {key}" with
// delete_game/id becomes "command delete_game missing required key id".
std::string fill(std::string text, const FirstArg& arg) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"{cmd}", arg.command}, {"{key}", arg.key}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Builds the cases for one argument. Eight go to every argument, five more to a required one, and
// a string and a sequence case where the expected type is not already that.
std::vector<BadPayload> bad_payloads(const FirstArg& arg) {
  const std::string expected = arg.expected;
  // Only an i64 argument treats an integer past its range as a wrong value rather than a wrong
  // type. For delete_game the reason is "invalid value: integer `9223372036854775808`, expected
  // i64"; for update_setting it is "invalid type: integer …, expected a string".
  const bool integer = expected == "i64";
  // "not json" stops after the colon and draws the same bytes-payload reason as an unreadable
  // payload. For a struct argument the map reason is left empty here and turned into the
  // "<record>" marker below.
  std::vector<BadPayload> out = {
      {"unreadable", R"({"{key}":1})", true,
       "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"},
      {"not json", "{\"{key}\":", false,
       "command {cmd} expected a value for key {key} but the IPC call used a bytes payload"},
      {"float", R"({"{key}":1.5})", false, "invalid type: floating point `1.5`, expected " + expected},
      {"whole float", R"({"{key}":7.0})", false, "invalid type: floating point `7.0`, expected " + expected},
      {"bool", R"({"{key}":true})", false, "invalid type: boolean `true`, expected " + expected},
      {"map", R"({"{key}":{"a":1}})", false,
       expected.rfind("struct", 0) == 0 ? "" : "invalid type: map, expected " + expected},
      {"huge", R"({"{key}":9223372036854775808})", false,
       integer ? "invalid value: integer `9223372036854775808`, expected i64"
               : "invalid type: integer `9223372036854775808`, expected " + expected},
      {"beyond u64", R"({"{key}":1e20})", false,
       "invalid type: floating point `100000000000000000000.0`, expected " + expected},
  };
  // Only for a required argument: a missing key, a whole-payload array or null, and wrongly cased
  // or suffixed keys all draw the missing-key reason (empty string). A null value draws a type
  // reason.
  if (!arg.optional) {
    out.push_back({"empty object", "{}", false, ""});
    out.push_back({"array", "[1,2,3]", false, ""});
    out.push_back({"null payload", "null", false, ""});
    // Each key differs from a real one only by case or form, which shows that key matching is
    // exact.
    out.push_back({"other case", R"({"{key}X":1,"ID":1,"game_id":1,"Key":"k"})", false, ""});
    out.push_back({"null", R"({"{key}":null})", false, "invalid type: null, expected " + expected});
  }
  // A string argument takes "5", so this case applies only to the other types.
  if (expected != "a string") {
    out.push_back({"string", R"({"{key}":"5"})", false, "invalid type: string \"5\", expected " + expected});
  }
  // Skipped for sequence and struct arguments; their answer to [1] is not checked here.
  if (expected != "a sequence" && expected.rfind("struct", 0) != 0) {
    out.push_back({"sequence", R"({"{key}":[1]})", false, "invalid type: sequence, expected " + expected});
  }
  // A map given as a record is read by fields: its first missing field is named.
  for (BadPayload& p : out) {
    // The marker is checked only by its "missing field `" prefix, because which field is named
    // first depends on the record.
    if (p.label == std::string("map") && p.reason.empty()) p.reason = "<record>";
  }
  return out;
}

// Rows with id 1 exist first. A call that wrongly got past argument checking would then find
// something to change, and the snapshot comparison at the end would catch it.
TEST(Dispatcher, RefusedArgumentsAnswerTheExactTextAndChangeNothing) {
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g.exe","exe_path":"/bin/true"}})");
  h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/t"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1}})");
  const std::string before = h.snapshot();
  int checked = 0;
  for (const FirstArg& arg : kFirstArgs) {
    for (const BadPayload& bad : bad_payloads(arg)) {
      const std::string payload = fill(bad.payload, arg);
      // An unreadable case sends no arguments at all, as the shell does when it cannot read them.
      Answer answer = h.call(arg.command, bad.unreadable ? std::nullopt : std::optional(payload));
      const std::string where = fmt::format("{} [{}] {}", arg.command, bad.label, payload);
      ASSERT_FALSE(answer.ok) << where << " -> " << answer.text;
      const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", arg.key, arg.command);
      // rfind(prefix, 0) == 0 holds only when the text starts with the prefix.
      ASSERT_EQ(answer.text.rfind(prefix, 0), 0u) << where << " -> " << answer.text;
      const std::string reason = answer.text.substr(prefix.size());
      if (bad.reason == "<record>") {
        EXPECT_EQ(reason.rfind("missing field `", 0), 0u) << where << " -> " << answer.text;
      } else if (bad.reason.empty()) {
        EXPECT_EQ(reason, fill("command {cmd} missing required key {key}", arg)) << where;
      } else {
        EXPECT_EQ(reason, fill(bad.reason, arg)) << where;
      }
      ++checked;
    }
  }
  // A floor that catches the tables shrinking unnoticed. With the lists above the count is 315: 15
  // for each required i64 argument, 14 for each struct, sequence or string one, and 10 for the
  // optional get_weekly_chart.
  EXPECT_GT(checked, 250);
  // Refusals must have stored, spawned, emitted and slept nothing.
  EXPECT_EQ(h.snapshot(), before);
  EXPECT_TRUE(h.processes.spawns.empty());
  EXPECT_TRUE(h.events.events().empty());
  EXPECT_TRUE(h.sleeper.sleeps().empty());
}

// Keeps kFirstArgs in step with command_table(): the same commands, the same first keys, in the
// same order.
TEST(Dispatcher, RefusalRowsNameTheFirstArgumentOfEveryCommandThatHasOne) {
  std::vector<std::string> rows, table;
  for (const FirstArg& arg : kFirstArgs) rows.push_back(fmt::format("{} {}", arg.command, arg.key));
  for (const commands::CommandSpec& entry : commands::command_table()) {
    // Commands without keys are left out here, as they are in kFirstArgs.
    if (!entry.keys.empty()) table.push_back(fmt::format("{} {}", entry.name, entry.keys.front()));
  }
  EXPECT_EQ(rows, table);
}

// Each case gets its first argument right, so the refusal concerns a later key. The third case
// lists the bad limit first, yet gameId is the one refused, which shows keys are checked in table
// order rather than payload order.
TEST(Dispatcher, LaterArgumentsAreCheckedInTableOrder) {
  CommandHarness h;
  const std::string before = h.snapshot();
  const std::pair<std::string, std::string> cases[] = {
      {"reorder_game_companions", R"({"gameId":1})"},
      {"get_sessions", R"({"gameId":1,"limit":2147483648})"},
      {"get_sessions", R"({"limit":"x","gameId":1.0})"},
      {"update_setting", R"({"key":"theme"})"},
      {"update_setting", R"({"value":"v","key":"k","extra":1,"value2":2})"},
  };
  // 2147483648 is one past the i32 maximum, so the second case is refused as an out-of-range
  // value, not a wrong type.
  const char* expected[] = {
      "invalid args `ids` for command `reorder_game_companions`: command reorder_game_companions missing "
      "required key ids",
      "invalid args `limit` for command `get_sessions`: invalid value: integer `2147483648`, expected i32",
      "invalid args `gameId` for command `get_sessions`: invalid type: floating point `1.0`, expected i64",
      "invalid args `value` for command `update_setting`: command update_setting missing required key value",
      nullptr,
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Answer answer = h.call(cases[i].first, cases[i].second);
    if (expected[i]) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, expected[i]);
    } else {
      // Extra keys are ignored, so the last update_setting succeeds and writes a setting.
      EXPECT_TRUE(answer.ok) << answer.text;
    }
  }
  EXPECT_NE(h.snapshot(), before);  // only the last call wrote
}

// A command that reads no argument must accept any payload: invalid UTF-8, a missing payload, text
// that is not JSON, or an empty string.
TEST(Dispatcher, CommandsWithoutArgumentsTakeAnyPayload) {
  CommandHarness h;
  for (const char* name : {"get_games", "get_companions", "get_status", "get_settings", "get_app_info",
                           "get_game_presets", "get_companion_presets", "trigger_check_for_updates"}) {
    for (std::optional<std::string> payload : {std::optional<std::string>{"{}"},
                                               {R"({"x":[1]})"},
                                               {"[1,2]"},
                                               {"null"},
                                               {"\xff\xfe raw"},
                                               {std::nullopt},
                                               {"not json"},
                                               {""}}) {
      Answer answer = h.call(name, payload);
      EXPECT_TRUE(answer.ok) << name << " " << payload.value_or("(unreadable)") << " -> " << answer.text;
    }
  }
}

TEST(Dispatcher, DeeplyNestedPayloadsAreAnsweredWithoutCrashing) {
  // Past the depth limit a payload is no JSON: a command with arguments answers
  // the raw-payload text, one without answers as always.
  CommandHarness h;
  // Far past kJsonMaxDepth on purpose, so each call must stop at the limit.
  const size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  auto raw = [](const char* key, const char* command) {
    return fmt::format(
        "invalid args `{}` for command `{}`: command {} expected a value for key {} but the IPC call used a "
        "bytes payload",
        key, command, command, key);
  };
  EXPECT_EQ(h.call("delete_game", deep).text, raw("id", "delete_game"));
  EXPECT_EQ(h.call("delete_game", R"({"id":)" + deep + "}").text, raw("id", "delete_game"));
  EXPECT_EQ(h.call("add_game", R"({"game":{"exe_name":"e","name":)" + deep + "}}").text,
            raw("game", "add_game"));
  EXPECT_EQ(h.call("reorder_games", R"({"ids":)" + deep + "}").text, raw("ids", "reorder_games"));
  // A command without arguments answers normally; with an empty database get_games gives "[]".
  EXPECT_EQ(h.call("get_games", deep).text, "[]");
  // Within the limit the value is read as it stands.
  const std::string at_limit = std::string(kJsonMaxDepth - 1, '[') + std::string(kJsonMaxDepth - 1, ']');
  EXPECT_EQ(h.call("delete_game", R"({"id":)" + at_limit + "}").text,
            "invalid args `id` for command `delete_game`: invalid type: sequence, expected i64");
  const std::string past_limit = "[" + at_limit + "]";
  EXPECT_EQ(h.call("delete_game", R"({"id":)" + past_limit + "}").text, raw("id", "delete_game"));
}

// Every name differs from a real command by case, whitespace or suffix, belongs to a plugin, or is
// empty. is_command, invoke_handler and the answer text must all agree that the name is unknown.
// The empty name gives "Command  not found" with two spaces.
TEST(Dispatcher, UnknownNamesAreNotHandled) {
  CommandHarness h;
  for (const char* name :
       {"GET_GAMES", "Get_Games", "get_games ", " get_games", "get_game", "get_gamesx", "launch_companion",
        "kill_companion", "get_or_extract_icon", "plugin:window|hide", "", "get_games\n"}) {
    EXPECT_FALSE(is_command(name)) << name;
    EXPECT_FALSE(invoke_handler(h.app, CommandRequest{name, "{}"}).has_value()) << name;
    Answer answer = h.call(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, fmt::format("Command {} not found", name));
  }
  EXPECT_TRUE(h.events.events().empty());
}

// With no state and unreadable arguments, the answer still names `state`, not the payload. This
// shows state is checked before any argument.
TEST(Dispatcher, MissingStateIsAnsweredBeforeAnyArgument) {
  CommandHarness h;
  h.app.state = nullptr;
  for (const char* name :
       {"get_games", "delete_game", "get_status", "launch_companion_cmd", "kill_companion_cmd",
        "launch_all_companions", "launch_game", "get_weekly_chart"}) {
    Answer answer = h.call(name, std::nullopt);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_NE(answer.text.find(fmt::format("`{}`", name)), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("`state`"), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("register"), std::string::npos) << answer.text;
  }
  // These commands do not use the state, so they still answer.
  EXPECT_TRUE(h.call("get_app_info").ok);
  EXPECT_TRUE(h.call("trigger_check_for_updates").ok);
  EXPECT_TRUE(h.call("get_game_presets").ok);
}

// get_app_info's answer with the program's version and the data folder's JSON text.
std::string app_info_with(const std::string& data_dir_json) {
  // data_dir_json is inserted raw, so callers pass it already quoted and escaped.
  return std::string(R"({"name":"Tovrin","version":")") + kVersion + R"(","data_dir":)" + data_dir_json + "}";
}

TEST(Dispatcher, AppInfo) {
  CommandHarness h;
  h.app.data_dir = []() -> Result<std::filesystem::path> {
    return std::filesystem::path("/home/u/.local/share/tovrin");
  };
  EXPECT_EQ(h.ok("get_app_info"), app_info_with(R"("/home/u/.local/share/tovrin")"));
  h.app.data_dir = []() -> Result<std::filesystem::path> {
    return make_error("Could not determine data directory");
  };
  // When data_dir fails, the answer reports "." instead of failing.
  EXPECT_EQ(h.ok("get_app_info"), app_info_with(R"(".")"));
  h.app.data_dir = []() -> Result<std::filesystem::path> {
    return std::filesystem::path("/d/\xff\"x/tovrin");
  };
  // The 0xff byte comes back as U+FFFD (EF BF BD) and the quote is escaped.
  EXPECT_EQ(h.ok("get_app_info"), app_info_with("\"/d/\xef\xbf\xbd\\\"x/tovrin\""));
}

TEST(Dispatcher, AppInfoFollowsTheDataFolderRules) {
  CommandHarness h;
  // Uses the real data_dir, which follows XDG_DATA_HOME and appends "tovrin".
  h.app.data_dir = [] { return tovrin::data_dir(); };
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(h.ok("get_app_info"), app_info_with(R"("/tmp/xdg-data/tovrin")"));
  // XDG_DATA_HOME is restored before the last check, so a failed expectation cannot leave it
  // changed.
  if (old_xdg)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // get_app_info only reports the folder; it does not create it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/xdg-data/tovrin"));
}

TEST(Dispatcher, TriggerCheckForUpdatesEmitsOneEvent) {
  CommandHarness h;
  // The "[]" payload is ignored. The command answers null and emits one event with a null payload.
  EXPECT_EQ(h.ok("trigger_check_for_updates", "[]"), "null");
  ASSERT_EQ(h.events.events().size(), 1u);
  EXPECT_EQ(h.events.events()[0].name, "trigger-update-check");
  EXPECT_EQ(h.events.events()[0].payload, "null");
  // Once the sink fails, the command answers with the sink's error text.
  h.events.fail = true;
  Answer failed = h.call("trigger_check_for_updates");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "event loop closed");
}

// Statuses are stored as 9 then 2, so the sorted answer shows get_status orders by game id, not by
// insertion.
TEST(Dispatcher, GetStatusCopiesTheMapInGameIdOrder) {
  CommandHarness h;
  EXPECT_EQ(h.ok("get_status"), "[]");
  {
    // The guard is dropped at the end of the block, before get_status reads the same map.
    auto statuses = h.state->game_statuses.lock();
    statuses->put_for_test(GameStatus{9, false, std::nullopt, {}});
    statuses->put_for_test(
        GameStatus{2, true, 1735689600000, {CompanionStatus{4, 42u, CompanionState::Running}}});
  }
  EXPECT_EQ(h.ok("get_status"),
            R"([{"game_id":2,"running":true,"session_start":1735689600000,"companion_statuses":)"
            R"([{"companion_id":4,"pid":42,"status":"running","error":null,"detail":null}]},)"
            R"({"game_id":9,"running":false,"session_start":null,"companion_statuses":[]}])");
}

TEST(Dispatcher, ExtractIconAnswersNullForNoFile) {
  CommandHarness h;
  ::setenv("XDG_DATA_HOME", h.dir.path().c_str(), 1);
  EXPECT_EQ(h.ok("extract_icon", R"({"exePath":"/no/such/program.exe"})"), "null");
  const std::string icon = h.ok("extract_icon", R"({"exePath":"/bin/sh"})");
  // Whether /bin/sh yields an icon depends on the system. If it does, the answer is a JSON string
  // naming a .png file.
  if (icon != "null") {
    EXPECT_EQ(icon.front(), '"');
    EXPECT_NE(icon.find(".png\""), std::string::npos) << icon;
  }
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Dispatcher, ProgramExistsLooksWhereALaunchWouldLook) {
  CommandHarness h;
  namespace fs = std::filesystem;
  const fs::path bin = h.dir / "bin";
  // The setup makes a folder named like a program, a runnable file, a plain file, a symlink, a
  // dangling symlink and a FIFO. Only non-folder entries that resolve should count.
  fs::create_directories(bin / "folder.exe");
  std::ofstream(bin / "game.exe") << "MZ";
  std::ofstream(bin / "plain") << "not runnable";
  fs::permissions(bin / "game.exe", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink(bin / "game.exe", h.dir / "link.exe");
  fs::create_symlink(h.dir / "gone.exe", h.dir / "dangling.exe");
  ASSERT_EQ(::mkfifo((h.dir / "pipe").c_str(), 0600), 0);
  // PATH starts with an entry named "relative" before bin, so bare names are looked up through
  // more than one entry.
  EnvScope path("PATH", ("relative:" + bin.string()).c_str());

  const std::string game = (bin / "game.exe").string();
  const struct {
    std::string path;
    const char* answer;
  } cases[] = {
      {game, "true"},
      {(bin / "plain").string(), "true"},  // there, if not runnable
      {(h.dir / "link.exe").string(), "true"},
      {fs::relative(game, fs::current_path()).string(), "true"},
      {"game.exe", "true"},  // a bare name, on PATH
      {"plain", "true"},
      {(h.dir / "gone.exe").string(), "false"},
      {(h.dir / "dangling.exe").string(), "false"},
      {(bin / "folder.exe").string(), "false"},
      {"folder.exe", "false"},
      {"no-such-program", "false"},
      {(h.dir / "pipe").string(), "false"},  // answered without waiting for a writer
      {"", "false"},
      {game + std::string(1, '\0') + "tail", "false"},
      {std::string("/bin/sh") + '\0', "false"},
  };
  for (const auto& c : cases) {
    // json_text escapes the path, including embedded NUL bytes; a path with a NUL answers false.
    EXPECT_EQ(h.ok("program_exists", R"({"exePath":)" + json_text(c.path) + "}"), c.answer) << c.path;
  }
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character past each hit, so overlapping occurrences are also counted.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Dispatcher, PresetsAndScans) {
  CommandHarness h;
  const std::string games = h.ok("get_game_presets", "[]");
  EXPECT_EQ(games.front(), '[');
  EXPECT_EQ(count(games, "\"steam_folder\":"), 16u);
  const std::string companions = h.ok("get_companion_presets");
  EXPECT_EQ(count(companions, "\"recommended_auto_close\":"), 18u);

  // An empty home and Wine prefix: nothing is installed.
  const auto home = h.dir / "home";
  std::filesystem::create_directories(home);
  // HOME, WINEPREFIX and XDG_DATA_HOME are saved here and restored after the scans, so later tests
  // see the original values.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"HOME", "WINEPREFIX", "XDG_DATA_HOME"}) {
    const char* v = std::getenv(name);
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("WINEPREFIX", (home / "no-prefix").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  // With an empty home and no Wine prefix, both scans answer "[]" whatever the payload.
  EXPECT_EQ(h.ok("scan_installed_games", "null"), "[]");
  EXPECT_EQ(h.ok("scan_installed_companions", "raw"), "[]");
  for (const auto& [name, value] : saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

// A body that throws is answered with the exception's text; the guard it
// unwound poisons `db`, as any failure inside a holder does.
class ThrowingProcesses : public FakeProcessService {
 public:
  // Throws while launch_game is inside the body, with `db` held.
  SpawnResult spawn(const SpawnRequest&) override { throw std::runtime_error("spawn exploded"); }
};

TEST(Dispatcher, AnExceptionInABodyIsAnsweredWithItsText) {
  CommandHarness h;
  ThrowingProcesses throwing;
  h.app.processes = &throwing;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g.exe","exe_path":"/bin/true"}})");
  Answer answer = h.call("launch_game", R"({"id":1})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "spawn exploded");
  // The exception poisoned `db`, so a later command that needs it is refused with this text.
  EXPECT_EQ(h.call("get_games").text, "poisoned lock: another task failed inside");
  // get_status does not take `db`, so it still answers.
  EXPECT_TRUE(h.call("get_status").ok);
}

// True while the thread sleeps in a futex wait on memory inside `object`, as a
// thread blocked on the object's mutex does.
template <typename T>
bool blocked_on(pid_t tid, const T& object) {
  // On Linux this file holds the thread's current syscall number, then its arguments in hex. For
  // futex the first argument is the address of the futex word.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string address;
  // A running thread's file reads "running", so reading the number fails and the thread counts as
  // not blocked.
  if (!(in >> number >> address) || number != SYS_futex) return false;  // "running" when it runs
  const uintptr_t at = std::stoull(address, nullptr, 16);
  const auto begin = reinterpret_cast<uintptr_t>(&object);
  // The futex word must lie within the object's bytes, which means the thread waits on that
  // object's lock.
  return at >= begin && at < begin + sizeof(T);
}

// While the process is being created, `db` is still held by the command, so
// the monitor and other commands wait for it. Another thread asks for `db`
// during each spawn; the spawn goes on once that thread has it (it was free) or
// is seen waiting for it (it is held).
class DbProbingProcesses : public FakeProcessService {
 public:
  explicit DbProbingProcesses(AppState& state) : state_(state) {}
  SpawnResult spawn(const SpawnRequest& request) override {
    // Shared with the thread so the probe stays valid however long the thread waits.
    auto probe = std::make_shared<Probe>();
    // Takes `db` on another thread. This blocks for as long as the command holds it.
    others_.emplace_back([probe, this] {
      probe->tid = gettid();
      auto db = state_.db.lock();
      probe->got = true;
    });
    // A ten-second bound; "unknown" is recorded if neither outcome is seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen = "unknown";
    while (std::chrono::steady_clock::now() < deadline) {
      if (probe->got) {
        seen = "free";
        break;
      }
      // tid stays 0 until the thread records its own id.
      if (probe->tid != 0 && blocked_on(probe->tid, state_.db)) {
        seen = "held";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    db_during_spawn.push_back(seen);
    return FakeProcessService::spawn(request);  // the other thread gets `db` once the command lets go
  }
  // Joins the probe threads. Each finishes once its command releases `db`, and none may outlive
  // `state_`.
  ~DbProbingProcesses() override {
    for (std::thread& t : others_) t.join();
  }
  std::vector<std::string> db_during_spawn;

 private:
  struct Probe {
    // Atomic because the probe thread writes these while spawn polls them.
    std::atomic<pid_t> tid{0};
    std::atomic<bool> got{false};
  };
  AppState& state_;
  std::vector<std::thread> others_;
};

// launch_game and launch_companion_cmd each spawn once, so both probes must find `db` held.
TEST(Dispatcher, LaunchCommandsHoldDbUntilTheProcessWasCreated) {
  CommandHarness h;
  DbProbingProcesses probing(*h.state);
  h.app.processes = &probing;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g","exe_path":"/opt/g"}})");
  h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/opt/t"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1}})");
  EXPECT_EQ(h.ok("launch_game", R"({"id":1})"), "true");
  EXPECT_EQ(h.ok("launch_companion_cmd", R"({"companionId":1})"),
            R"({"companion_id":1,"pid":1001,"status":"running","error":null,"detail":null})");
  EXPECT_EQ(probing.db_during_spawn, (std::vector<std::string>{"held", "held"}));
  ASSERT_EQ(probing.spawns.size(), 2u);
  // The game is spawned from its path, with no arguments and no working folder, and is not
  // detached; the companion is spawned detached.
  EXPECT_EQ(probing.spawns[0].program, "/opt/g");
  EXPECT_TRUE(probing.spawns[0].args.empty());
  EXPECT_TRUE(probing.spawns[0].working_dir.empty());
  EXPECT_FALSE(probing.spawns[0].detached);
  EXPECT_TRUE(probing.spawns[1].detached);
  // Both launches returned normally, so `db` is neither poisoned nor still held.
  EXPECT_TRUE(h.call("get_games").ok);
}

}  // namespace
}  // namespace tovrin::testing
