/*
 * Checks json_text, the writer driven by each record's field list, byte for byte. It is compared
 * against literal texts for every record type, list, settings map and bare value, and against a
 * reference built by walking the same field lists into an nlohmann ordered_json that write_json
 * then writes. reference_record and reference_value call each other through records, optionals and
 * lists, so nested records and arrays follow the same path as in the writer. Further cases pin
 * doubles to shortest digits with a trailing .0, replace invalid UTF-8, cover long or escaped
 * texts at buffer edges, and check that append_json_text adds onto text already held.
 */
#include "model/json_writer.h"

#include <gtest/gtest.h>

#include "core/package.h"

namespace tovrin {
namespace {

Game sample_game() {
  Game g;
  g.id = 1;
  g.name = "A";
  g.exe_name = "a.exe";
  // The icon is given as raw bytes, and the expected texts below carry the same bytes unescaped.
  g.icon = "\xF0\x9F\x8E\xAE";
  g.color = "#e63946";
  g.detect_method = "process";
  g.poll_interval = 3;
  g.auto_launch = true;
  g.quick_launch = false;
  g.sort_order = 0;
  return g;
}

Companion sample_companion() {
  return Companion{4, "Dash", "/opt/dash/dash", "\xF0\x9F\x93\xA6", "--port 9", "/opt/dash"};
}

// The nlohmann value of a record, walked from the same field lists: what the
// writer's text must equal once nlohmann writes it.
template <typename T>
ordered_json reference_value(const T& value);

template <FieldRecord R>
ordered_json reference_record(const R& record) {
  ordered_json j = ordered_json::object();
  // for_each_field visits fields in list order, and ordered_json keeps insertion order, so the
  // reference keys come out in the writer's order.
  for_each_field<R>([&](const auto& f) { j[std::string(f.name)] = reference_value(record.*f.member); });
  return j;
}

template <typename T>
ordered_json reference_value(const T& value) {
  // CompanionState is tested first and turned into its text form, such as "running"; otherwise it
  // would fall to the last branch.
  if constexpr (std::is_same_v<T, CompanionState>) {
    return std::string(companion_state_text(value));
  } else if constexpr (is_optional_v<T>) {
    // An empty optional becomes JSON null, so its key is still written, as "exe_path":null in the
    // cases shows.
    return value ? reference_value(*value) : ordered_json(nullptr);
  } else if constexpr (is_vector_v<T>) {
    ordered_json list = ordered_json::array();
    for (const auto& v : value) list.push_back(reference_value(v));
    return list;
  } else if constexpr (FieldRecord<T>) {
    return reference_record(value);
  } else {
    // Integers, texts, booleans and doubles are left to nlohmann's own conversion, and its writer
    // gives the text the tests compare against.
    return ordered_json(value);
  }
}

template <typename T>
std::string reference_text(const T& value) {
  return write_json(reference_value(value));
}

// Takes a plain function pointer; the captureless lambdas passed in convert to one.
Game game_with(void (*change)(Game&)) {
  Game g = sample_game();
  change(g);
  return g;
}

TEST(JsonWriter, WritesEachRecordsFieldsInOrder) {
  // 4294967295 is the largest 32-bit unsigned value, so the pid must be written in full and not
  // wrap negative.
  const CompanionStatus running{5, 4294967295u, CompanionState::Running};
  const CompanionStatus idle{5, std::nullopt, CompanionState::Idle};
  // b differs from the sample only in its id, so the two-game case checks the brackets and the
  // comma joining two records.
  const Game b = game_with([](Game& g) { g.id = 2; });
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  } cases[] = {
      {"game without exe_path", json_text(sample_game()),
       "{\"id\":1,\"name\":\"A\",\"exe_name\":\"a.exe\",\"exe_path\":null,\"icon\":\"🎮\","
       "\"color\":\"#e63946\",\"detect_method\":\"process\",\"poll_interval\":3,"
       "\"auto_launch\":true,\"quick_launch\":false,\"sort_order\":0}"},
      {"game with a path, negative order and the lowest interval", json_text(game_with([](Game& g) {
         g.exe_path = "C:\\Games\\a.exe";
         g.sort_order = -5;
         // Spelled as -2147483647 - 1 because the literal 2147483648 does not fit an int; the text
         // must show -2147483648.
         g.poll_interval = -2147483647 - 1;
       })),
       "{\"id\":1,\"name\":\"A\",\"exe_name\":\"a.exe\",\"exe_path\":\"C:\\\\Games\\\\a.exe\","
       "\"icon\":\"🎮\",\"color\":\"#e63946\",\"detect_method\":\"process\","
       "\"poll_interval\":-2147483648,\"auto_launch\":true,\"quick_launch\":false,"
       "\"sort_order\":-5}"},
      {"text escapes", json_text([] {
         Companion c = sample_companion();
         c.name = std::string("q\"b\\s/n\nt\tr\rb\bf\f\x01\x1f\x7f") + std::string(1, '\0') + "é";
         return c;
       }()),
       "{\"id\":4,\"name\":\"q\\\"b\\\\s/n\\nt\\tr\\rb\\bf\\f\\u0001\\u001f\x7f\\u0000é\","
       "\"exe_path\":\"/opt/dash/dash\",\"icon\":\"📦\",\"args\":\"--port 9\","
       "\"working_dir\":\"/opt/dash\"}"},
      {"a link nests its companion last",
       json_text(GameCompanion{9, 1, 4, -3, true, false, 2, sample_companion()}),
       "{\"id\":9,\"game_id\":1,\"companion_id\":4,\"launch_delay\":-3,\"auto_close\":true,"
       "\"enabled\":false,\"sort_order\":2,\"companion\":{\"id\":4,\"name\":\"Dash\","
       "\"exe_path\":\"/opt/dash/dash\",\"icon\":\"📦\",\"args\":\"--port 9\","
       "\"working_dir\":\"/opt/dash\"}}"},
      {"open session", json_text(Session{3, 1, "2025-01-12 21:07:09", std::nullopt, std::nullopt, 0}),
       "{\"id\":3,\"game_id\":1,\"started_at\":\"2025-01-12 21:07:09\",\"ended_at\":null,"
       "\"duration_secs\":null,\"companions_launched\":0}"},
      {"closed session", json_text(Session{3, 1, "2025-01-12 21:07:09", "2025-01-12 21:19:20", 731, 2}),
       "{\"id\":3,\"game_id\":1,\"started_at\":\"2025-01-12 21:07:09\","
       "\"ended_at\":\"2025-01-12 21:19:20\",\"duration_secs\":731,\"companions_launched\":2}"},
      {"running with the largest pid", json_text(running),
       "{\"companion_id\":5,\"pid\":4294967295,\"status\":\"running\",\"error\":null,\"detail\":null}"},
      {"idle without a pid", json_text(idle),
       "{\"companion_id\":5,\"pid\":null,\"status\":\"idle\",\"error\":null,\"detail\":null}"},
      {"error with pid 0", json_text(CompanionStatus{-1, 0u, CompanionState::Error}),
       "{\"companion_id\":-1,\"pid\":0,\"status\":\"error\",\"error\":null,\"detail\":null}"},
      {"error with its reason",
       json_text(CompanionStatus{5, std::nullopt, CompanionState::Error, "no_proton"}),
       "{\"companion_id\":5,\"pid\":null,\"status\":\"error\",\"error\":\"no_proton\",\"detail\":null}"},
      {"error with what is missing",
       json_text(CompanionStatus{5, std::nullopt, CompanionState::Error, "no_proton", "Proton 9.0"}),
       "{\"companion_id\":5,\"pid\":null,\"status\":\"error\",\"error\":\"no_proton\",\"detail\":\"Proton "
       "9.0\"}"},
      {"game status without companions", json_text(GameStatus{2, false, std::nullopt, {}}),
       "{\"game_id\":2,\"running\":false,\"session_start\":null,\"companion_statuses\":[]}"},
      {"running game status", json_text(GameStatus{2, true, 1736716029123, {running, idle}}),
       "{\"game_id\":2,\"running\":true,\"session_start\":1736716029123,\"companion_statuses\":["
       "{\"companion_id\":5,\"pid\":4294967295,\"status\":\"running\",\"error\":null,\"detail\":null},"
       "{\"companion_id\":5,\"pid\":null,\"status\":\"idle\",\"error\":null,\"detail\":null}]}"},
      {"list of statuses", json_text(std::vector<GameStatus>{{2, false, std::nullopt, {}}}),
       "[{\"game_id\":2,\"running\":false,\"session_start\":null,\"companion_statuses\":[]}]"},
      {"stats", json_text(GameStats{1.5, 1.5, 2, 45.0}),
       "{\"total_hours\":1.5,\"this_week_hours\":1.5,\"total_sessions\":2,"
       "\"avg_session_mins\":45.0}"},
      // A value where a Grisu-style writer gives one digit too many.
      {"stats, shortest digits", json_text(GameStats{0.0, 0.0, 4659, 14203245.0 / 4659.0 / 60.0}),
       "{\"total_hours\":0.0,\"this_week_hours\":0.0,\"total_sessions\":4659,"
       "\"avg_session_mins\":50.80934749946341}"},
      {"event payload", json_text(GameEventPayload{7}), "{\"game_id\":7}"},
      {"app info", json_text(AppInfo{kProductName, kVersion, "/home/u/.local/share/tovrin"}),
       std::string("{\"name\":\"Tovrin\",\"version\":\"") + kVersion +
           "\",\"data_dir\":\"/home/u/.local/share/tovrin\"}"},
      {"no games", json_text(std::vector<Game>{}), "[]"},
      {"no sessions", json_text(std::vector<Session>{}), "[]"},
      {"two games", json_text(std::vector<Game>{sample_game(), b}),
       "[" + json_text(sample_game()) + "," + json_text(b) + "]"},
      {"chart days", json_text(std::vector<ChartDay>{{"2025-03-10", 0.0}, {"2025-03-11", 1.5}}),
       "[{\"date\":\"2025-03-10\",\"hours\":0.0},{\"date\":\"2025-03-11\",\"hours\":1.5}]"},
      {"settings in key order", json_text(Settings{{"theme", "dark"}, {"last_update_check", ""}}),
       "{\"last_update_check\":\"\",\"theme\":\"dark\"}"},
      {"no settings", json_text(Settings{}), "{}"},
      {"true", json_text(true), "true"},
      {"an absent text", json_text(std::optional<std::string>{}), "null"},
      {"a text", json_text(std::optional<std::string>{"/i/a.png"}), "\"/i/a.png\""},
  };
  // Each failure is reported with its case's name. Note the settings case: given with theme first,
  // the keys come out with last_update_check first, so settings are written in sorted key order.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

// Whole values get .0 (2.0, not 2), others get digits like the sixteen 3s of 1/3, and the infinity
// from 1.0 / 0.0 is written as null.
TEST(JsonWriter, DoublesShortestWithPointZero) {
  struct Case {
    double hours;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {5400.0 / 3600.0, "1.5"},
      {2.0, "2.0"},
      {1.0 / 3.0, "0.3333333333333333"},
      {731.0 / 3600.0, "0.20305555555555554"},
      {1.0 / 0.0, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(ChartDay{"2025-03-10", c.hours}),
              std::string("{\"date\":\"2025-03-10\",\"hours\":") + c.text + "}");
  }
}

TEST(JsonWriter, InvalidUtf8IsReplacedNotThrown) {
  Companion c = sample_companion();
  // The bytes \xff and \xfe never occur in valid UTF-8; the writer must not throw, and the path
  // prefix before them must survive.
  c.exe_path = "/opt/\xff\xfe";
  std::string out;
  EXPECT_NO_THROW(out = json_text(c));
  // Only the prefix followed by the replacement bytes is searched for; the rest of the output is
  // not checked here.
  EXPECT_NE(out.find("/opt/\xEF\xBF\xBD"), std::string::npos);
}

TEST(JsonWriter, SameTextAsNlohmannsWriter) {
  const Game with_path = game_with([](Game& g) { g.exe_path = "/x"; });
  EXPECT_EQ(json_text(with_path), reference_text(with_path));
  EXPECT_EQ(json_text(sample_game()), reference_text(sample_game()));
  const GameCompanion l{9, 1, 4, 0, true, true, 0, sample_companion()};
  EXPECT_EQ(json_text(l), reference_text(l));
  const Session s{3, 1, "2025-01-12 21:07:09", std::nullopt, std::nullopt, 0};
  EXPECT_EQ(json_text(s), reference_text(s));
  const GameStatus st{2, true, 5, {{5, 7u, CompanionState::Running}}};
  EXPECT_EQ(json_text(st), reference_text(st));
  // Pins the reference itself to a fixed text, so the reference is not checked only against the
  // writer.
  EXPECT_EQ(reference_text(GameEventPayload{7}), "{\"game_id\":7}");
}

TEST(JsonWriter, LongAndEscapedTextsAcrossLargeAnswers) {
  // Texts of every length around the writer's buffer, plain or needing escapes,
  // in answers of many records: the same bytes as the general JSON writer.
  const std::string pieces[] = {"", "x", "a\"b", "tab\there", "\xC3\xA9", "bad\xff", "C:\\Games\\"};
  std::vector<Game> games;
  std::vector<GameCompanion> links;
  // There are eleven lengths, on both sides of 240 and 4096 plus 0, 1 and 9000, and each of the
  // seven pieces is tried at each length, giving 77 games.
  for (size_t length : {0, 1, 239, 240, 241, 4093, 4094, 4095, 4096, 4097, 9000}) {
    for (const auto& piece : pieces) {
      Game g = sample_game();
      // Ids run from 0 to 76, taken from the list's size, so every game differs.
      g.id = static_cast<int64_t>(games.size());
      // The piece follows the filler in name and leads it in exe_path, so escapes fall both at the
      // end and at the start of a long text.
      g.name = std::string(length, 'n') + piece;
      g.exe_path = piece + std::string(length / 2, 'p');
      g.icon = piece;
      EXPECT_EQ(json_text(g), reference_text(g)) << length << " " << piece;
      games.push_back(g);
      GameCompanion l{g.id, 1, 2, 3, true, false, -1, sample_companion()};
      // args copies the long name, so each nested companion carries the same long texts.
      l.companion.args = g.name;
      links.push_back(l);
    }
  }
  EXPECT_EQ(json_text(games), reference_text(games));
  EXPECT_EQ(json_text(links), reference_text(links));
  // Appending keeps what the text held.
  std::string text = "[";
  // games[3] is the length-0 game whose piece is "tab\there" (index 3 among the seven pieces).
  append_json_text(text, games[3]);
  EXPECT_EQ(text, "[" + json_text(games[3]));
  // This map has a key that needs an escape and a 5000-byte value, past 4096.
  Settings settings{{"a\nb", std::string(5000, 'v')}, {"theme", "dark"}};
  ordered_json object = ordered_json::object();
  // Pairs go into the ordered_json in the map's iteration order, so equal bytes also confirm the
  // writer's key order.
  for (const auto& [k, v] : settings) object[k] = v;
  EXPECT_EQ(json_text(settings), write_json(object));
}

}  // namespace
}  // namespace tovrin
