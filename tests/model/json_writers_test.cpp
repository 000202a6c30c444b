/*
 * Checks the per-type serialize_ functions, each of which writes one record or list to a string,
 * against literal texts. It also checks that the to_ordered_json forms of the same records, once
 * written by write_json, give the same bytes. Cases cover null optionals, the lowest int32,
 * escapes and invalid UTF-8, a nested companion, statuses with the largest 32-bit pid, doubles
 * with shortest digits and a trailing .0, settings in sorted key order, and long texts across
 * large lists. A two-argument serialize_game appends to text already held.
 */
#include "model/json_writers.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

Game sample_game() {
  Game g;
  g.id = 1;
  g.name = "A";
  g.exe_name = "a.exe";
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
  // Fields are given in the order id, name, exe_path, icon, args, working_dir, the same order the
  // written text shows.
  return Companion{4, "Dash", "/opt/dash/dash", "\xF0\x9F\x93\xA6", "--port 9", "/opt/dash"};
}

TEST(JsonWriters, GameWithoutExePathWritesNull) {
  EXPECT_EQ(serialize_game(sample_game()),
            "{\"id\":1,\"name\":\"A\",\"exe_name\":\"a.exe\",\"exe_path\":null,\"icon\":\"🎮\","
            "\"color\":\"#e63946\",\"detect_method\":\"process\",\"poll_interval\":3,"
            "\"auto_launch\":true,\"quick_launch\":false,\"sort_order\":0}");
}

TEST(JsonWriters, GameWithPathAndNegativeOrder) {
  Game g = sample_game();
  g.exe_path = "C:\\Games\\a.exe";
  g.sort_order = -5;
  // The literal 2147483648 does not fit an int, so the lowest int32 is built by subtracting 1.
  g.poll_interval = -2147483647 - 1;
  EXPECT_EQ(serialize_game(g),
            "{\"id\":1,\"name\":\"A\",\"exe_name\":\"a.exe\",\"exe_path\":\"C:\\\\Games\\\\a.exe\","
            "\"icon\":\"🎮\",\"color\":\"#e63946\",\"detect_method\":\"process\","
            "\"poll_interval\":-2147483648,\"auto_launch\":true,\"quick_launch\":false,"
            "\"sort_order\":-5}");
}

TEST(JsonWriters, TextEscapes) {
  Companion c = sample_companion();
  c.name = std::string("q\"b\\s/n\nt\tr\rb\bf\f\x01\x1f\x7f") + std::string(1, '\0') + "é";
  EXPECT_EQ(serialize_companion(c),
            "{\"id\":4,\"name\":\"q\\\"b\\\\s/n\\nt\\tr\\rb\\bf\\f\\u0001\\u001f\x7f\\u0000é\","
            "\"exe_path\":\"/opt/dash/dash\",\"icon\":\"📦\",\"args\":\"--port 9\","
            "\"working_dir\":\"/opt/dash\"}");
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotThrown) {
  Companion c = sample_companion();
  // Bytes that cannot appear in valid UTF-8: serialization must not throw, and the text before
  // them must stay.
  c.exe_path = "/opt/\xff\xfe";
  std::string out;
  EXPECT_NO_THROW(out = serialize_companion(c));
  EXPECT_NE(out.find("/opt/\xEF\xBF\xBD"), std::string::npos);
}

TEST(JsonWriters, GameCompanionNestsCompanionLast) {
  // The link's own fields (id, game_id, companion_id, launch_delay, auto_close, enabled,
  // sort_order) come first, and the companion record is nested after them.
  GameCompanion l{9, 1, 4, -3, true, false, 2, sample_companion()};
  EXPECT_EQ(serialize_game_companion(l),
            "{\"id\":9,\"game_id\":1,\"companion_id\":4,\"launch_delay\":-3,\"auto_close\":true,"
            "\"enabled\":false,\"sort_order\":2,\"companion\":{\"id\":4,\"name\":\"Dash\","
            "\"exe_path\":\"/opt/dash/dash\",\"icon\":\"📦\",\"args\":\"--port 9\","
            "\"working_dir\":\"/opt/dash\"}}");
}

TEST(JsonWriters, Sessions) {
  // An open session has no end time and no duration, and both are written as null.
  Session open{3, 1, "2025-01-12 21:07:09", std::nullopt, std::nullopt, 0};
  EXPECT_EQ(serialize_session(open),
            "{\"id\":3,\"game_id\":1,\"started_at\":\"2025-01-12 21:07:09\",\"ended_at\":null,"
            "\"duration_secs\":null,\"companions_launched\":0}");
  // 731 s is 12 min 11 s, the span between the two stored times.
  Session closed{3, 1, "2025-01-12 21:07:09", "2025-01-12 21:19:20", 731, 2};
  EXPECT_EQ(serialize_session(closed),
            "{\"id\":3,\"game_id\":1,\"started_at\":\"2025-01-12 21:07:09\","
            "\"ended_at\":\"2025-01-12 21:19:20\",\"duration_secs\":731,\"companions_launched\":2}");
}

TEST(JsonWriters, StatusesAndPids) {
  struct Case {
    CompanionStatus status;
    const char* json;
  } cases[] = {
      {{5, 4294967295u, CompanionState::Running},
       "{\"companion_id\":5,\"pid\":4294967295,\"status\":\"running\"}"},
      {{5, std::nullopt, CompanionState::Idle}, "{\"companion_id\":5,\"pid\":null,\"status\":\"idle\"}"},
      {{-1, 0u, CompanionState::Error}, "{\"companion_id\":-1,\"pid\":0,\"status\":\"error\"}"},
  };
  // These statuses write only companion_id, pid and status, with no error or detail keys.
  for (const auto& c : cases) EXPECT_EQ(serialize_companion_status(c.status), c.json);

  GameStatus idle{2, false, std::nullopt, {}};
  EXPECT_EQ(serialize_game_status(idle),
            "{\"game_id\":2,\"running\":false,\"session_start\":null,\"companion_statuses\":[]}");
  // Reuses the running and idle cases, so the nested array must be their two texts joined by a
  // comma.
  GameStatus running{2, true, 1736716029123, {cases[0].status, cases[1].status}};
  EXPECT_EQ(serialize_game_status(running),
            "{\"game_id\":2,\"running\":true,\"session_start\":1736716029123,\"companion_statuses\":["
            "{\"companion_id\":5,\"pid\":4294967295,\"status\":\"running\"},"
            "{\"companion_id\":5,\"pid\":null,\"status\":\"idle\"}]}");
  EXPECT_EQ(serialize_game_statuses({idle}),
            "[{\"game_id\":2,\"running\":false,\"session_start\":null,\"companion_statuses\":[]}]");
}

TEST(JsonWriters, DoublesShortestWithPointZero) {
  struct Case {
    double hours;
    const char* text;
  } cases[] = {
      {0.0, "0.0"}, {5400.0 / 3600.0, "1.5"}, {2.0, "2.0"}, {1.0 / 3.0, "0.3333333333333333"},
      {731.0 / 3600.0, "0.20305555555555554"}, {1.0 / 0.0, "null"},
  };
  for (const auto& c : cases) {
    // As in the stats cases: 5400/3600 gives 1.5, whole values get .0, and the infinity from 1.0 /
    // 0.0 is written as null.
    EXPECT_EQ(serialize_chart_day(ChartDay{"2025-03-10", c.hours}),
              std::string("{\"date\":\"2025-03-10\",\"hours\":") + c.text + "}");
  }
}

TEST(JsonWriters, GameStats) {
  EXPECT_EQ(serialize_game_stats(GameStats{1.5, 1.5, 2, 45.0}),
            "{\"total_hours\":1.5,\"this_week_hours\":1.5,\"total_sessions\":2,"
            "\"avg_session_mins\":45.0}");
  // A value where a Grisu-style writer gives one digit too many.
  GameStats s{0.0, 0.0, 4659, 14203245.0 / 4659.0 / 60.0};
  // 14203245 s over 4659 sessions is about 3048.56 s per session, which divided by 60 gives
  // 50.809... minutes, written with exactly these digits.
  EXPECT_EQ(serialize_game_stats(s),
            "{\"total_hours\":0.0,\"this_week_hours\":0.0,\"total_sessions\":4659,"
            "\"avg_session_mins\":50.80934749946341}");
}

TEST(JsonWriters, SmallRecordsAndLists) {
  EXPECT_EQ(serialize_game_event_payload({7}), "{\"game_id\":7}");
  EXPECT_EQ(serialize_app_info({"Tovrin", "0.4.0", "/home/u/.local/share/tovrin"}),
            "{\"name\":\"Tovrin\",\"version\":\"0.4.0\",\"data_dir\":\"/home/u/.local/share/tovrin\"}");
  EXPECT_EQ(serialize_games({}), "[]");
  EXPECT_EQ(serialize_sessions({}), "[]");
  Game a = sample_game();
  Game b = sample_game();
  b.id = 2;
  // The expected text is built from serialize_game of each record, so this checks only the
  // brackets and the comma join.
  EXPECT_EQ(serialize_games({a, b}), "[" + serialize_game(a) + "," + serialize_game(b) + "]");
  EXPECT_EQ(serialize_chart_days({{"2025-03-10", 0.0}, {"2025-03-11", 1.5}}),
            "[{\"date\":\"2025-03-10\",\"hours\":0.0},{\"date\":\"2025-03-11\",\"hours\":1.5}]");
  // Given with theme first, the keys come out sorted, so last_update_check leads.
  EXPECT_EQ(serialize_settings({{"theme", "dark"}, {"last_update_check", ""}}),
            "{\"last_update_check\":\"\",\"theme\":\"dark\"}");
  EXPECT_EQ(serialize_settings({}), "{}");
}

TEST(JsonWriters, OrderedJsonFormsMatchText) {
  Game g = sample_game();
  g.exe_path = "/x";
  // One game with exe_path set and one without, so both the value and the null form of the
  // optional are compared.
  EXPECT_EQ(write_json(to_ordered_json(g)), serialize_game(g));
  Game n = sample_game();
  EXPECT_EQ(write_json(to_ordered_json(n)), serialize_game(n));
  GameCompanion l{9, 1, 4, 0, true, true, 0, sample_companion()};
  EXPECT_EQ(write_json(to_ordered_json(l)), serialize_game_companion(l));
  Session s{3, 1, "2025-01-12 21:07:09", std::nullopt, std::nullopt, 0};
  EXPECT_EQ(write_json(to_ordered_json(s)), serialize_session(s));
  GameStatus st{2, true, 5, {{5, 7u, CompanionState::Running}}};
  EXPECT_EQ(write_json(to_ordered_json(st)), serialize_game_status(st));
  EXPECT_EQ(write_json(to_ordered_json(GameEventPayload{7})), "{\"game_id\":7}");
}

TEST(JsonWriters, LongAndEscapedTextsAcrossLargeAnswers) {
  // Texts of every length around the writer's buffer, plain or needing escapes,
  // in answers of many records: the same bytes as the general JSON writer.
  const std::string pieces[] = {"", "x", "a\"b", "tab\there", "\xC3\xA9", "bad\xff", "C:\\Games\\"};
  std::vector<Game> games;
  std::vector<GameCompanion> links;
  // Eleven lengths times seven pieces gives 77 games; pieces follow the filler in name and lead it
  // in exe_path.
  for (size_t length : {0, 1, 239, 240, 241, 4093, 4094, 4095, 4096, 4097, 9000}) {
    for (const auto& piece : pieces) {
      Game g = sample_game();
      g.id = static_cast<int64_t>(games.size());
      g.name = std::string(length, 'n') + piece;
      g.exe_path = piece + std::string(length / 2, 'p');
      g.icon = piece;
      // Each single record must equal its to_ordered_json form written by write_json before the
      // lists are compared.
      EXPECT_EQ(serialize_game(g), write_json(to_ordered_json(g))) << length << " " << piece;
      games.push_back(g);
      GameCompanion l{g.id, 1, 2, 3, true, false, -1, sample_companion()};
      l.companion.args = g.name;
      links.push_back(l);
    }
  }
  ordered_json all = ordered_json::array();
  // The reference lists are built record by record in the same order, so the whole-list text must
  // match, separators included.
  for (const auto& g : games) all.push_back(to_ordered_json(g));
  EXPECT_EQ(serialize_games(games), write_json(all));
  ordered_json all_links = ordered_json::array();
  for (const auto& l : links) all_links.push_back(to_ordered_json(l));
  EXPECT_EQ(serialize_game_companions(links), write_json(all_links));
  // Appending keeps what the text held.
  std::string text = "[";
  // Appends after the "[" already held; games[3] is the length-0 game with piece "tab\there".
  serialize_game(text, games[3]);
  EXPECT_EQ(text, "[" + serialize_game(games[3]));
  // A key that needs an escape and a 5000-byte value, longer than 4096.
  Settings settings{{"a\nb", std::string(5000, 'v')}, {"theme", "dark"}};
  ordered_json object = ordered_json::object();
  for (const auto& [k, v] : settings) object[k] = v;
  EXPECT_EQ(serialize_settings(settings), write_json(object));
}

}  // namespace
}  // namespace tovrin
