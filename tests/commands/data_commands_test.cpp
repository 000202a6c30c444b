// The data commands on a real database: answers, stored effects, failures.
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "harness.h"

namespace tovrin::testing {
namespace {

// The exact JSON that add_game answers for a game given only name and exe_name: id 1 as the first
// row, exe_path null, and every other field at the value the add fills in. Whole texts are
// compared, so any change to a filled-in value or to the field order breaks the tests below.
constexpr const char* kGameA =
    R"({"id":1,"name":"A","exe_name":"a.exe","exe_path":null,"icon":"🎮","color":"#e63946",)"
    R"("detect_method":"process","poll_interval":3,"auto_launch":true,"quick_launch":false,"sort_order":0})";

// One database is walked through every game command in turn, and ids follow insertion order, so A
// is 1 and B is 2.
TEST(DataCommands, GamesAreAddedListedUpdatedReorderedAndDeleted) {
  CommandHarness h;
  EXPECT_EQ(h.ok("get_games"), "[]");
  EXPECT_EQ(h.ok("add_game", R"({"game":{"name":"A","exe_name":"a.exe"}})"), kGameA);
  // get_games takes no arguments, so the payload "[]" is never read and the answer matches the
  // call with none.
  EXPECT_EQ(h.ok("get_games", "[]"), std::string("[") + kGameA + "]");

  // The record may come as an array in field order: name, exe_name, exe_path, icon, color,
  // detect_method, poll_interval, auto_launch, quick_launch. sort_order is not among them and
  // comes back 0, like A's.
  const std::string b =
      h.ok("add_game", R"({"game":["B","b.exe","/x/b.exe","🏎","#000","process",5,false,true]})");
  EXPECT_EQ(
      b,
      R"({"id":2,"name":"B","exe_name":"b.exe","exe_path":"/x/b.exe","icon":"🏎","color":"#000",)"
      R"("detect_method":"process","poll_interval":5,"auto_launch":false,"quick_launch":true,"sort_order":0})");

  // update_game stores text as given, with " A2 " untrimmed and an empty exe_name accepted. It
  // takes sort_order from the record and drops the key "unknown", and the answer is the stored
  // row.
  EXPECT_EQ(
      h.ok("update_game",
           R"({"game":{"id":1,"name":" A2 ","exe_name":"","exe_path":"/a","icon":"i","color":"c",)"
           R"("detect_method":"process","poll_interval":9,"auto_launch":false,"quick_launch":true,)"
           R"("sort_order":4,"unknown":[1]}})"),
      R"({"id":1,"name":" A2 ","exe_name":"","exe_path":"/a","icon":"i","color":"c",)"
      R"("detect_method":"process","poll_interval":9,"auto_launch":false,"quick_launch":true,"sort_order":4})");
  // An id with no row gives a failed answer with this text rather than a quiet success.
  Answer missing = h.call(
      "update_game", R"({"game":{"id":77,"name":"n","exe_name":"e","icon":"i","color":"c",)"
                     R"("detect_method":"process","poll_interval":3,"auto_launch":true,"quick_launch":false,)"
                     R"("sort_order":0}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Updated game not found");

  // reorder_games answers true for a full list and for an empty one. Only the last order, [2,1],
  // is checked, through the listing, where B's name must come before " A2 ".
  EXPECT_EQ(h.ok("reorder_games", R"({"ids":[1,2]})"), "true");
  EXPECT_EQ(h.ok("reorder_games", R"({"ids":[]})"), "true");
  EXPECT_EQ(h.ok("reorder_games", R"({"ids":[2,1]})"), "true");
  const std::string listed = h.ok("get_games");
  EXPECT_LT(listed.find("\"name\":\"B\""), listed.find("\"name\":\" A2 \""));

  // delete_game answers whether a row went: true once (with force), then false for the same id,
  // and false for a negative id that never existed.
  EXPECT_EQ(h.ok("delete_game", R"({"id":1,"force":true})"), "true");
  EXPECT_EQ(h.ok("delete_game", R"({"id":1})"), "false");
  EXPECT_EQ(h.ok("delete_game", R"({"id":-5})"), "false");
}

TEST(DataCommands, CompanionsAndLinks) {
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g.exe"}})");
  // A companion given only name and exe_path gets a filled-in icon and empty args and working_dir.
  EXPECT_EQ(h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/t"}})"),
            R"({"id":1,"name":"T","exe_path":"/t","icon":"📦","args":"","working_dir":""})");
  h.ok("add_companion", R"({"companion":{"name":"U","exe_path":"/u","args":"-x","working_dir":"/w"}})");
  EXPECT_EQ(
      h.ok("update_companion",
           R"({"companion":{"id":1,"name":"T2","exe_path":"/t2","icon":"x","args":"a","working_dir":""}})"),
      R"({"id":1,"name":"T2","exe_path":"/t2","icon":"x","args":"a","working_dir":""})");
  EXPECT_EQ(
      h.call("update_companion",
             R"({"companion":{"id":9,"name":"T2","exe_path":"/t2","icon":"x","args":"a","working_dir":""}})")
          .text,
      "Updated companion not found");

  // A link's answer embeds the companion row as it stands after the update (T2), and fills
  // auto_close and enabled with true and sort_order with 0.
  EXPECT_EQ(h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"launch_delay":5}})"),
            R"({"id":1,"game_id":1,"companion_id":1,"launch_delay":5,"auto_close":true,"enabled":true,)"
            R"("sort_order":0,"companion":{"id":1,"name":"T2","exe_path":"/t2","icon":"x","args":"a",)"
            R"("working_dir":""}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":2}})");
  // A second link for the same pair fails with the database's unique-constraint message, and a
  // link to game 42 fails on its foreign key. Only those words are looked for, since the rest of
  // the text comes from the database.
  Answer twice = h.call("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1}})");
  EXPECT_FALSE(twice.ok);
  EXPECT_NE(twice.text.find("UNIQUE"), std::string::npos) << twice.text;
  Answer no_game = h.call("add_game_companion", R"({"gc":{"game_id":42,"companion_id":1}})");
  EXPECT_FALSE(no_game.ok);
  EXPECT_NE(no_game.text.find("FOREIGN KEY"), std::string::npos) << no_game.text;

  // A negative launch_delay is stored as given. The nested companion carries only an id, and the
  // answer refills it from the companion row, so U's fields come back.
  EXPECT_EQ(h.ok("update_game_companion",
                 R"({"gc":{"id":2,"game_id":1,"companion_id":2,"launch_delay":-5,"auto_close":false,)"
                 R"("enabled":false,"sort_order":0,"companion":{"id":2}}})"),
            R"({"id":2,"game_id":1,"companion_id":2,"launch_delay":-5,"auto_close":false,"enabled":false,)"
            R"("sort_order":0,"companion":{"id":2,"name":"U","exe_path":"/u","icon":"📦","args":"-x",)"
            R"("working_dir":"/w"}})");
  // The array form holds the link's five values with the id first, and id 99 has no row.
  EXPECT_EQ(h.call("update_game_companion", R"({"gc":[99,0,true,true,0]})").text,
            "Updated game_companion not found");

  // After reordering to [2,1], link 2 is listed before link 1; a game with no links lists as an
  // empty array.
  EXPECT_EQ(h.ok("reorder_game_companions", R"({"gameId":1,"ids":[2,1]})"), "true");
  const std::string links = h.ok("get_game_companions", R"({"gameId":1})");
  EXPECT_LT(links.find("\"id\":2,"), links.find("\"id\":1,"));
  EXPECT_EQ(h.ok("get_game_companions", R"({"gameId":5})"), "[]");

  // remove_game_companion and delete_companion answer true once and false after. Link 1 points at
  // companion 1, so once that companion is deleted game 1 lists no links.
  EXPECT_EQ(h.ok("remove_game_companion", R"({"id":2})"), "true");
  EXPECT_EQ(h.ok("remove_game_companion", R"({"id":2})"), "false");
  EXPECT_EQ(h.ok("delete_companion", R"({"id":1})"), "true");
  EXPECT_EQ(h.ok("delete_companion", R"({"id":1})"), "false");
  EXPECT_EQ(h.ok("get_game_companions", R"({"gameId":1})"), "[]");
  EXPECT_EQ(h.ok("get_companions"),
            R"([{"id":2,"name":"U","exe_path":"/u","icon":"📦","args":"-x","working_dir":"/w"}])");
}

// Sessions are written straight to the database, with a FakeClock for the close time, so durations
// are exact: 30 min gives 1800 s and 90 min gives 5400 s.
TEST(DataCommands, SessionsStatsAndChart) {
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g.exe"}})");
  // Two closed sessions of 30 and 90 minutes, started "now".
  {
    // The database lock is held only inside this block, so it is released before the commands
    // below need it.
    auto db = h.state->db.lock();
    for (int minutes : {30, 90}) {
      auto s = db->insert_session(1, h.clock);
      ASSERT_TRUE(s) << s.error();
      // The close time is the start plus minutes × 60000 ms, e.g. 90 × 60000 = 5400000 ms later.
      FakeClock later(h.clock.now_unix_ms() + minutes * 60'000);
      ASSERT_TRUE(db->close_session(s->id, later));
    }
  }
  const std::string sessions = h.ok("get_sessions", R"({"gameId":1,"limit":10})");
  EXPECT_NE(sessions.find("\"duration_secs\":1800"), std::string::npos) << sessions;
  EXPECT_NE(sessions.find("\"duration_secs\":5400"), std::string::npos) << sessions;
  // A limit of -1 answers the same as 10, here both sessions. A limit of 1 gives one object, since
  // there is no "},{" between objects, and a limit of 0 gives an empty array.
  EXPECT_EQ(h.ok("get_sessions", R"({"gameId":1,"limit":-1})"), sessions);
  const std::string one = h.ok("get_sessions", R"({"gameId":1,"limit":1})");
  EXPECT_EQ(one.front(), '[');
  EXPECT_EQ(one.find("},{"), std::string::npos);
  EXPECT_EQ(h.ok("get_sessions", R"({"gameId":1,"limit":0})"), "[]");

  // 30 + 90 = 120 min, which is 2.0 total hours, all of them this week. There are 2 sessions,
  // averaging 120 / 2 = 60.0 minutes; game 2 has none, so every figure is zero.
  EXPECT_EQ(h.ok("get_stats", R"({"gameId":1})"),
            R"({"total_hours":2.0,"this_week_hours":2.0,"total_sessions":2,"avg_session_mins":60.0})");
  EXPECT_EQ(h.ok("get_stats", R"({"gameId":2})"),
            R"({"total_hours":0.0,"this_week_hours":0.0,"total_sessions":0,"avg_session_mins":0.0})");

  // The chart is the same with no gameId, with null, and with game 1, since game 1 holds every
  // session. It has seven days, with today last carrying the 2.0 hours.
  const std::string all = h.ok("get_weekly_chart", "{}");
  EXPECT_EQ(h.ok("get_weekly_chart", R"({"gameId":null})"), all);
  EXPECT_EQ(h.ok("get_weekly_chart", R"({"gameId":1})"), all);
  EXPECT_NE(all.find("\"hours\":2.0}]"), std::string::npos) << all;  // today is last
  size_t days = 0;
  // "date" keys are counted by searching again from one past each hit.
  for (size_t at = all.find("\"date\""); at != std::string::npos; at = all.find("\"date\"", at + 1)) ++days;
  EXPECT_EQ(days, 7u);
  const std::string other = h.ok("get_weekly_chart", R"({"gameId":2})");
  EXPECT_EQ(other.find("\"hours\":2.0"), std::string::npos);
}

// get_settings answers an object already seeded with onboarding_completed. update_setting stores a
// new key as well as an existing one, and values come back as JSON strings with inner quotes
// escaped.
TEST(DataCommands, Settings) {
  CommandHarness h;
  const std::string before = h.ok("get_settings");
  ASSERT_EQ(before.front(), '{');
  EXPECT_NE(before.find("\"onboarding_completed\":"), std::string::npos) << before;
  EXPECT_EQ(h.ok("update_setting", R"({"key":"never_seeded","value":"v \"q\""})"), "true");
  EXPECT_EQ(h.ok("update_setting", R"({"key":"onboarding_completed","value":"true"})"), "true");
  const std::string after = h.ok("get_settings", "null");
  EXPECT_NE(after.find(R"("never_seeded":"v \"q\"")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("onboarding_completed":"true")"), std::string::npos) << after;
}

// Every command that needs `db` answers the poisoned-lock text and touches
// nothing once the lock is poisoned; the status map has a lock of its own.
TEST(DataCommands, PoisonedDatabaseLock) {
  // A game with an exe_path, a companion and a link give the launch commands something to start if
  // the lock let them, and the snapshot records the stored data before poisoning.
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g.exe","exe_path":"/bin/true"}})");
  h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/t"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1}})");
  const std::string before = h.snapshot();
  h.state->db.poison_for_test();

  // Object and array record forms both appear, and each payload is valid, so the lock is the only
  // cause of failure.
  const std::pair<const char*, const char*> calls[] = {
      {"get_games", "{}"},
      {"add_game", R"({"game":{"name":"N","exe_name":"n"}})"},
      {"update_game", R"({"game":[1,"n","e",null,"i","c","process",3,true,false,0]})"},
      {"delete_game", R"({"id":1})"},
      {"reorder_games", R"({"ids":[1]})"},
      {"get_companions", "{}"},
      {"add_companion", R"({"companion":{"name":"N","exe_path":"/n"}})"},
      {"update_companion", R"({"companion":[1,"n","/n","i","",""]})"},
      {"delete_companion", R"({"id":1})"},
      {"get_game_companions", R"({"gameId":1})"},
      {"add_game_companion", R"({"gc":{"game_id":1,"companion_id":1}})"},
      {"update_game_companion", R"({"gc":[1,0,true,true,0]})"},
      {"remove_game_companion", R"({"id":1})"},
      {"reorder_game_companions", R"({"gameId":1,"ids":[1]})"},
      {"get_sessions", R"({"gameId":1,"limit":5})"},
      {"get_stats", R"({"gameId":1})"},
      {"get_weekly_chart", "{}"},
      {"get_settings", "{}"},
      {"update_setting", R"({"key":"k","value":"v"})"},
      {"launch_companion_cmd", R"({"companionId":1})"},
      {"launch_game", R"({"id":1})"},
  };
  for (const auto& [name, payload] : calls) {
    Answer answer = h.call(name, payload);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.text, "poisoned lock: another task failed inside") << name;
  }
  // Neither the game nor any companion was spawned by the calls above.
  EXPECT_TRUE(h.processes.spawns.empty());
  // get_status reads only the status map, whose lock is intact, so it answers an empty list.
  EXPECT_EQ(h.ok("get_status"), "[]");
  // launch_companions cannot read the links: no launch, an empty answer.
  EXPECT_EQ(h.ok("launch_all_companions", R"({"gameId":1})"), "[]");
  EXPECT_TRUE(h.processes.spawns.empty());
  // Stored data equals the snapshot from before poisoning, so no call changed anything.
  EXPECT_EQ(h.snapshot(), before);
}

// With only the status lock poisoned, get_status fails, while kill_companion_cmd answers false and
// get_games, which needs the database alone, still succeeds.
TEST(DataCommands, PoisonedStatusLock) {
  CommandHarness h;
  h.state->game_statuses.poison_for_test();
  Answer answer = h.call("get_status");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "poisoned lock: another task failed inside");
  EXPECT_EQ(h.ok("kill_companion_cmd", R"({"companionId":1})"), "false");
  EXPECT_EQ(h.ok("get_games"), "[]");
}

}  // namespace
}  // namespace tovrin::testing
