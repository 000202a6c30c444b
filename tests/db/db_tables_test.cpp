/*
 * Exercises the games, companions and game-companion link tables through the db API: defaults
 * filled in on add, text stored byte for byte, how the two reorder calls assign sort_order, what
 * update and delete return for known and unknown ids, and which rows a delete takes with it. RawDb
 * writes values into the same file that the typed readers reject; lists then leave those rows out
 * and single gets report them absent instead of failing the call. ids_of turns a result list into
 * its ids so order checks compare plain vectors.
 */
#include "db/db_fixture.h"

namespace tovrin {
namespace {

using testing::DbTest;
using testing::RawDb;

using GamesTable = DbTest;
using CompanionsTable = DbTest;
using LinksTable = DbTest;

std::vector<int64_t> ids_of(const std::vector<Game>& games) {
  std::vector<int64_t> ids;
  for (const auto& g : games) ids.push_back(g.id);
  return ids;
}
std::vector<int64_t> ids_of(const std::vector<GameCompanion>& links) {
  std::vector<int64_t> ids;
  for (const auto& l : links) ids.push_back(l.id);
  return ids;
}

TEST_F(GamesTable, AddFillsDefaults) {
  NewGame g;
  g.name = "A";
  g.exe_name = "a.exe";
  auto added = db().add_game(g);
  ASSERT_TRUE(added) << added.error();
  // Only name and exe are given; exe_path stays empty and the rest take their defaults, among them
  // 'process' detection and sort order 0.
  EXPECT_EQ(*added, (Game{1, "A", "a.exe", std::nullopt, "\xF0\x9F\x8E\xAE", "#e63946", "process", 3, true,
                          false, 0}));
  EXPECT_EQ(db().get_game(1), *added);
}

TEST_F(GamesTable, AddStoresGivenValuesUnchecked) {
  // An empty name, a colour that is no colour and a negative interval are stored as given, so
  // nothing here validates the fields.
  NewGame g{"", "Game.EXE", "/games/a b/Game.EXE", "", "not a colour", "other", -1, false, true};
  auto added = db().add_game(g);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, (Game{1, "", "Game.EXE", "/games/a b/Game.EXE", "", "not a colour", "other", -1, false,
                          true, 0}));
}

TEST_F(GamesTable, TextRoundTrips) {
  // A NUL inside name and path survives the round trip, so neither may be handled as a C string
  // anywhere along the way.
  const std::string nul("a\0b", 3);
  NewGame g{nul,
            "\xF0\x9F\x8F\x81.exe",
            std::string("C:\\x\0y", 6),
            "\xF0\x9F\x8F\x8E\xEF\xB8\x8F",
            "\"quoted\"",
            "\n",
            {},
            {},
            {}};
  auto added = db().add_game(g);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->name, nul);
  EXPECT_EQ(added->exe_name, g.exe_name);
  EXPECT_EQ(added->exe_path, g.exe_path);
  EXPECT_EQ(added->icon, *g.icon);
  EXPECT_EQ(added->color, *g.color);
  EXPECT_EQ(added->detect_method, *g.detect_method);
}

TEST_F(GamesTable, InvalidUtf8IsStoredButNeverReadBack) {
  NewGame g{"bad \xC3(", "a.exe", {}, {}, {}, {}, {}, {}, {}};
  auto added = db().add_game(g);
  // The row is written (the raw count is 1), but reading it back fails, so add reports it missing
  // and the list leaves it out.
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Inserted game not found");
  RawDb raw(file());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM games"), "1");
  auto games = db().get_games();
  ASSERT_TRUE(games);
  EXPECT_TRUE(games->empty());
}

TEST_F(GamesTable, ListOrderAndReorder) {
  for (auto name : {"g1", "g2", "g3"}) add_game(name);
  EXPECT_EQ(ids_of(*db().get_games()), (std::vector<int64_t>{1, 2, 3}));

  // Unknown ids use up their position; game 2 keeps its 0.
  auto reordered = db().reorder_games({3, 99, 1});
  ASSERT_TRUE(reordered);
  EXPECT_TRUE(*reordered);
  EXPECT_EQ(db().get_game(3)->sort_order, 0);
  EXPECT_EQ(db().get_game(1)->sort_order, 2);
  EXPECT_EQ(db().get_game(2)->sort_order, 0);
  EXPECT_EQ(ids_of(*db().get_games()), (std::vector<int64_t>{2, 3, 1}));

  // A repeated id ends at its later position.
  ASSERT_TRUE(db().reorder_games({1, 2, 3, 1}));
  EXPECT_EQ(ids_of(*db().get_games()), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(db().get_game(1)->sort_order, 3);

  // A new game (order 0, highest id) lands right after the game at position 0.
  ASSERT_TRUE(db().reorder_games({3, 1, 2}));
  add_game("g4");
  EXPECT_EQ(ids_of(*db().get_games()), (std::vector<int64_t>{3, 4, 1, 2}));

  auto empty = db().reorder_games({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(*empty);
}

TEST_F(GamesTable, UpdateWritesEveryFieldIncludingOrder) {
  Game g = add_game("g1");
  add_game("g2");
  g.name = "renamed";
  g.exe_path = "/x";
  // sort_order is written with the rest, so g1 at 5 now follows g2 at 0.
  g.sort_order = 5;
  g.auto_launch = false;
  auto updated = db().update_game(g);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, g);
  EXPECT_EQ(ids_of(*db().get_games()), (std::vector<int64_t>{2, 1}));

  g.exe_path.reset();
  EXPECT_EQ(db().update_game(g)->exe_path, std::nullopt);
}

TEST_F(GamesTable, UpdateOfUnknownIdInsertsNothing) {
  add_game("g1");
  Game ghost = *db().get_game(1);
  ghost.id = 77;
  // Update is not an upsert: id 77 fails and the table keeps one game.
  auto r = db().update_game(ghost);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Updated game not found");
  EXPECT_EQ(db().get_games()->size(), 1u);
}

TEST_F(GamesTable, DeleteCascadesAndIdsAreNotReused) {
  Game g = add_game("g1");
  Game other = add_game("g2");
  Companion c = add_companion("c");
  link(g.id, c.id);
  link(other.id, c.id);
  ASSERT_TRUE(db().insert_session(g.id));
  ASSERT_TRUE(db().insert_session(other.id));

  // Deleting the second game removes its link and its session; the companion it shared stays, and
  // a second delete returns false.
  auto deleted = db().delete_game(other.id);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  auto again = db().delete_game(other.id);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  RawDb raw(file());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM game_companions"), "1");
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sessions"), "1");
  EXPECT_TRUE(db().get_companion(c.id).has_value());
  // Ids are not reused: the next game is 3, not the deleted 2.
  EXPECT_EQ(add_game("g3").id, 3);
}

TEST_F(GamesTable, UnreadableRowsAreSkippedAndAbsent) {
  for (auto name : {"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10"}) add_game(name);
  RawDb raw(file());
  const char* plants[] = {
      "UPDATE games SET poll_interval = 4294967296 WHERE id = 1",      // beyond i32
      "UPDATE games SET sort_order = -2147483649 WHERE id = 2",        // below i32
      "UPDATE games SET auto_launch = 2147483648 WHERE id = 3",        // flag beyond i32
      "UPDATE games SET poll_interval = 5.5 WHERE id = 4",             // REAL
      "UPDATE games SET quick_launch = 'x' WHERE id = 5",              // TEXT
      "UPDATE games SET sort_order = NULL WHERE id = 6",               // NULL
      "UPDATE games SET icon = NULL WHERE id = 7",                     // NULL text
      "UPDATE games SET color = X'23' WHERE id = 8",                   // BLOB text
      "UPDATE games SET exe_path = CAST(X'FF' AS TEXT) WHERE id = 9",  // invalid UTF-8
  };
  // Each planted value breaks one row: integers outside 32 bits, REAL or TEXT in integer columns,
  // NULL, BLOB text and invalid UTF-8.
  for (const char* sql : plants) raw.exec(sql);
  // '7' and 7.0 are stored as the integer 7 by INTEGER affinity and read fine.
  raw.exec("UPDATE games SET poll_interval = '7', sort_order = 7.0, auto_launch = -1 WHERE id = 10");

  auto games = db().get_games();
  ASSERT_TRUE(games);
  // Row 10 is the only survivor, and its -1 flag reads as true.
  EXPECT_EQ(ids_of(*games), (std::vector<int64_t>{10}));
  EXPECT_EQ((*games)[0].poll_interval, 7);
  EXPECT_EQ((*games)[0].sort_order, 7);
  EXPECT_TRUE((*games)[0].auto_launch);
  for (int64_t id = 1; id <= 9; ++id) EXPECT_FALSE(db().get_game(id).has_value()) << id;
}

TEST_F(CompanionsTable, AddDefaultsAndIcons) {
  NewCompanion bare{"Dash", "/opt/dash", {}, {}, {}};
  auto a = db().add_companion(bare);
  ASSERT_TRUE(a) << a.error();
  // Without an icon the default one is used; the other two optional texts become empty strings.
  EXPECT_EQ(*a, (Companion{1, "Dash", "/opt/dash", "\xF0\x9F\x93\xA6", "", ""}));

  NewCompanion empty_icon{"Dash", "/opt/dash", "", "--x \"y z\"", "/tmp"};
  auto b = db().add_companion(empty_icon);
  ASSERT_TRUE(b);
  // An empty icon is kept as empty, not replaced by the default.
  EXPECT_EQ(*b, (Companion{2, "Dash", "/opt/dash", "", "--x \"y z\"", "/tmp"}));
}

TEST_F(CompanionsTable, ListByIdUpdateAndDelete) {
  Companion c1 = add_companion("c1");
  Companion c2 = add_companion("c2");
  Companion c3 = add_companion("c3");
  c1.name = "zz";
  ASSERT_TRUE(db().update_companion(c1));
  // The list is by id, not by name: the renamed 'zz' stays first.
  auto list = db().get_companions();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], c1);
  EXPECT_EQ((*list)[1], c2);
  EXPECT_EQ((*list)[2], c3);

  Companion ghost = c1;
  ghost.id = 40;
  auto r = db().update_companion(ghost);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Updated companion not found");

  Game g = add_game("g");
  Game h = add_game("h");
  link(g.id, c2.id);
  link(h.id, c2.id);
  link(g.id, c3.id);
  // Deleting c2 also removes its links to g and h; g keeps its link to c3, and the next companion
  // id is 4, not reused.
  EXPECT_TRUE(*db().delete_companion(c2.id));
  EXPECT_FALSE(*db().delete_companion(c2.id));
  EXPECT_EQ(db().get_game_companions(g.id)->size(), 1u);
  EXPECT_TRUE(db().get_game_companions(h.id)->empty());
  EXPECT_EQ(add_companion("c4").id, 4);
}

TEST_F(CompanionsTable, NullTextDropsRowUntilUpdateRepairsIt) {
  Companion c1 = add_companion("c1");
  add_companion("c2");
  RawDb raw(file());
  raw.exec("UPDATE companions SET args = NULL WHERE id = 1");
  raw.exec("UPDATE companions SET working_dir = X'2F' WHERE id = 2");
  // A NULL args or a BLOB working_dir makes a row unreadable; writing c1 back over row 1 makes it
  // readable again, while row 2 stays out.
  EXPECT_TRUE(db().get_companions()->empty());
  EXPECT_FALSE(db().get_companion(1).has_value());
  auto repaired = db().update_companion(c1);
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(*repaired, c1);
  EXPECT_EQ(db().get_companions()->size(), 1u);
}

TEST_F(LinksTable, AddDefaultsWithNestedCompanion) {
  Game g = add_game("g");
  Companion c = add_companion("c");
  auto l = db().add_game_companion(NewGameCompanion{g.id, c.id, {}, {}, {}});
  ASSERT_TRUE(l) << l.error();
  // Link defaults: delay 0, both flags true, sort order 0, with the companion nested in the
  // result.
  EXPECT_EQ(*l, (GameCompanion{1, g.id, c.id, 0, true, true, 0, c}));
  auto given = db().add_game_companion(NewGameCompanion{g.id, add_companion("d").id, -5, false, false});
  ASSERT_TRUE(given);
  EXPECT_EQ(given->launch_delay, -5);
  EXPECT_FALSE(given->auto_close);
  EXPECT_FALSE(given->enabled);
}

TEST_F(LinksTable, RefusedLinks) {
  Game g = add_game("g");
  Game h = add_game("h");
  Companion c = add_companion("c");
  GameCompanion first = link(g.id, c.id);

  // A second link of the same pair is refused by the unique index and leaves the first untouched;
  // the same companion may still link to another game.
  auto dup = db().add_game_companion(NewGameCompanion{g.id, c.id, 9, {}, {}});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: game_companions.game_id, game_companions.companion_id");
  EXPECT_EQ(db().get_game_companion(first.id), first);
  EXPECT_TRUE(db().add_game_companion(NewGameCompanion{h.id, c.id, {}, {}, {}}));

  // A missing game or companion fails the foreign key; only the two valid links remain.
  auto no_game = db().add_game_companion(NewGameCompanion{99, c.id, {}, {}, {}});
  ASSERT_FALSE(no_game);
  EXPECT_EQ(no_game.error(), "FOREIGN KEY constraint failed");
  auto no_companion = db().add_game_companion(NewGameCompanion{g.id, 99, {}, {}, {}});
  ASSERT_FALSE(no_companion);
  EXPECT_EQ(no_companion.error(), "FOREIGN KEY constraint failed");
  RawDb raw(file());
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM game_companions"), "2");
}

TEST_F(LinksTable, UpdateAndRemove) {
  Game g = add_game("g");
  Companion c = add_companion("c");
  GameCompanion l = link(g.id, c.id);
  auto updated = db().update_game_companion(UpdateGameCompanion{l.id, 30, false, false, -2});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, (GameCompanion{l.id, g.id, c.id, 30, false, false, -2, c}));

  auto ghost = db().update_game_companion(UpdateGameCompanion{55, 1, true, true, 0});
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error(), "Updated game_companion not found");

  // Removing an unknown link returns false; removing l deletes only the link, not its game or its
  // companion.
  EXPECT_FALSE(*db().remove_game_companion(55));
  EXPECT_TRUE(*db().remove_game_companion(l.id));
  EXPECT_TRUE(db().get_game_companions(g.id)->empty());
  EXPECT_TRUE(db().get_companion(c.id).has_value());
  EXPECT_TRUE(db().get_game(g.id).has_value());
}

TEST_F(LinksTable, ReorderCountsForeignIdsAndKeepsOthers) {
  Game g = add_game("g");
  Game h = add_game("h");
  GameCompanion a = link(g.id, add_companion("a").id);
  GameCompanion b = link(g.id, add_companion("b").id);
  GameCompanion c = link(g.id, add_companion("c").id);
  GameCompanion foreign = link(h.id, add_companion("f").id);
  ASSERT_TRUE(db().update_game_companion(UpdateGameCompanion{foreign.id, 0, true, true, 7}));

  // c gets 0; foreign uses up index 1 but, as it belongs to h, keeps its 7; a gets 2; b, at 0 like
  // c, lists before it by id.
  auto r = db().reorder_game_companions(g.id, {c.id, foreign.id, a.id});
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(db().get_game_companion(c.id)->sort_order, 0);
  EXPECT_EQ(db().get_game_companion(a.id)->sort_order, 2);
  EXPECT_EQ(db().get_game_companion(b.id)->sort_order, 0);  // unlisted keeps its order
  EXPECT_EQ(db().get_game_companion(foreign.id)->sort_order, 7);
  EXPECT_EQ(ids_of(*db().get_game_companions(g.id)), (std::vector<int64_t>{b.id, c.id, a.id}));

  ASSERT_TRUE(db().reorder_game_companions(g.id, {a.id, b.id, c.id}));
  // After a, b, c get 0, 1, 2, the new link d starts at 0 and sorts right after a by its higher
  // id.
  GameCompanion d = link(g.id, add_companion("d").id);
  EXPECT_EQ(ids_of(*db().get_game_companions(g.id)), (std::vector<int64_t>{a.id, d.id, b.id, c.id}));
  EXPECT_TRUE(*db().reorder_game_companions(g.id, {}));
  EXPECT_TRUE(db().get_game_companions(404)->empty());
}

TEST_F(LinksTable, LinkWithUnreadableCompanionIsLeftOut) {
  Game g = add_game("g");
  GameCompanion a = link(g.id, add_companion("a").id);
  GameCompanion b = link(g.id, add_companion("b").id);
  RawDb raw(file());
  // A NULL companion icon hides link a, and a delay of 3000000000, beyond 32 bits, hides link b,
  // from both the list and the single get.
  raw.exec("UPDATE companions SET icon = NULL WHERE id = " + std::to_string(a.companion_id));
  raw.exec("UPDATE game_companions SET launch_delay = 3000000000 WHERE id = " + std::to_string(b.id));
  EXPECT_TRUE(db().get_game_companions(g.id)->empty());
  EXPECT_FALSE(db().get_game_companion(a.id).has_value());
  EXPECT_FALSE(db().get_game_companion(b.id).has_value());
}

}  // namespace
}  // namespace tovrin
