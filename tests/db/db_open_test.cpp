/*
 * Tests Database::open and the settings table. A fresh folder gets data.db in WAL mode with five
 * tables, no explicit index, thirteen seeded settings and user_version 0. A second open keeps user
 * values and puts back deleted default keys, and foreign keys are enforced. Failures come back as
 * error text from folder creation or SQLite, an existing table with other columns is left
 * unchanged, and a moved Database keeps working. get_settings leaves out rows it cannot read as
 * text.
 */
#include <fstream>

#include "db/db_fixture.h"

namespace tovrin {
namespace {

using testing::DbTest;
using testing::RawDb;
using testing::TempDir;

// The thirteen seeded keys in insertion order; the fresh-file test compares settings by rowid
// against this list.
const std::vector<std::vector<std::string>> kSeeded = {
    {"start_minimized", "true"},       {"start_with_windows", "false"},   {"theme", "dark"},
    {"font_size", "medium"},           {"compact_mode", "false"},         {"global_poll_interval", "3"},
    {"notifications", "true"},         {"notifications_enabled", "true"}, {"close_to_tray", "true"},
    {"auto_check_updates", "true"},    {"last_update_check", ""},         {"update_snoozed_until", ""},
    {"onboarding_completed", "false"},
};

TEST(DatabaseOpen, FreshFolderGetsFileTablesAndSettings) {
  TempDir tmp;
  const auto folder = tmp.path() / "share" / "tovrin";
  {
    // The inner scope closes the Database before the raw connection reads the file.
    auto db = Database::open(folder);
    ASSERT_TRUE(db) << db.error();
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(folder / "data.db"));
  RawDb raw(folder / "data.db");
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                     "ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{
                {"games"}, {"companions"}, {"game_companions"}, {"sessions"}, {"settings"}}));
  // Indexes SQLite makes itself for keys and unique columns have NULL sql, so only created indexes
  // are counted.
  EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "0");
  EXPECT_EQ(raw.rows("SELECT key, value FROM settings ORDER BY rowid"), kSeeded);
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "0");
}

TEST(DatabaseOpen, SecondOpenKeepsUserValuesAndRestoresDeletedKeys) {
  TempDir tmp;
  {
    auto db = Database::open(tmp.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->set_setting("theme", "light"));
    ASSERT_TRUE(db->set_setting("my_key", "x"));
  }
  {
    RawDb raw(tmp.path() / "data.db");
    raw.exec("DELETE FROM settings WHERE key IN ('onboarding_completed', 'font_size')");
  }
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  auto settings = db->get_settings();
  ASSERT_TRUE(settings);
  // 13 seeded keys plus my_key make 14: the two deleted keys return with their defaults, while
  // theme keeps its light value.
  EXPECT_EQ(settings->size(), 14u);
  EXPECT_EQ(settings->at("theme"), "light");
  EXPECT_EQ(settings->at("my_key"), "x");
  EXPECT_EQ(settings->at("onboarding_completed"), "false");
  EXPECT_EQ(settings->at("font_size"), "medium");
}

TEST(DatabaseOpen, ForeignKeysAreOnInThisConnection) {
  TempDir tmp;
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db);
  // No game has id 42, so the insert fails on the foreign key; SQLite enforces foreign keys only
  // when the connection turns them on, so this shows open does.
  auto session = db->insert_session(42);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "FOREIGN KEY constraint failed");
}

TEST(DatabaseOpen, Failures) {
  TempDir tmp;
  std::ofstream(tmp.path() / "plain-file") << "x";
  auto blocked = Database::open(tmp.path() / "plain-file" / "tovrin");
  ASSERT_FALSE(blocked);
  // rfind at 0 checks the message starts with the prefix, and the size check shows a reason
  // follows it.
  EXPECT_EQ(blocked.error().rfind("Could not create app data directory: ", 0), 0u) << blocked.error();
  EXPECT_GT(blocked.error().size(), std::string("Could not create app data directory: ").size());

  // A folder named data.db stands where the file should be, so SQLite cannot open it.
  std::filesystem::create_directories(tmp.path() / "dir" / "data.db");
  auto unopenable = Database::open(tmp.path() / "dir");
  ASSERT_FALSE(unopenable);
  EXPECT_EQ(unopenable.error(), "unable to open database file");

  std::filesystem::create_directories(tmp.path() / "junk");
  // 4096 copies of one byte lack an SQLite header, so the first read of the file is refused.
  std::ofstream(tmp.path() / "junk" / "data.db", std::ios::binary) << std::string(4096, '\x5a');
  auto not_db = Database::open(tmp.path() / "junk");
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error(), "file is not a database");
}

TEST(DatabaseOpen, DefaultFolderComesFromXdgDataHome) {
  TempDir tmp;
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // The environment is shared by the whole process, so the old value is kept and put back after
  // the test.
  std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  {
    // With no folder given, open uses the tovrin folder under XDG_DATA_HOME.
    auto db = Database::open();
    EXPECT_TRUE(db) << db.error();
  }
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "tovrin" / "data.db"));
  if (old_xdg) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(DatabaseOpen, ExistingTablesWithOtherColumnsAreLeftAlone) {
  TempDir tmp;
  {
    // A games table with a title column, as another program might have made; open must leave it
    // and its row as they are.
    RawDb::exec_file(tmp.path() / "data.db",
                     "CREATE TABLE games (id INTEGER PRIMARY KEY, title TEXT);"
                     "INSERT INTO games (title) VALUES ('old');");
  }
  auto db = Database::open(tmp.path());
  ASSERT_TRUE(db) << db.error();
  RawDb raw(tmp.path() / "data.db");
  EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'games'"),
            "CREATE TABLE games (id INTEGER PRIMARY KEY, title TEXT)");
  EXPECT_EQ(raw.scalar("SELECT title FROM games"), "old");
  auto games = db->get_games();
  ASSERT_FALSE(games);
  // The table keeps its old columns, so get_games fails with SQLite's own message.
  EXPECT_EQ(games.error(), "no such column: name");
}

TEST(DatabaseOpen, MovedDatabaseKeepsTheConnection) {
  TempDir tmp;
  auto opened = Database::open(tmp.path());
  ASSERT_TRUE(opened);
  Database first = std::move(opened).value();
  // Move construction and then move assignment over an already open Database must carry the
  // connection along; the setting written through second is read back through third.
  Database second = std::move(first);
  EXPECT_TRUE(second.set_setting("k", "v"));
  Database third = Database::open(tmp.path()).value();
  third = std::move(second);
  auto settings = third.get_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->at("k"), "v");
}

using SettingsTable = DbTest;

TEST_F(SettingsTable, SetInsertsAndReplaces) {
  auto added = db().set_setting("custom", "1");
  ASSERT_TRUE(added);
  // The inner bool is true both when a key is added and when one is replaced.
  EXPECT_TRUE(*added);
  auto replaced = db().set_setting("theme", "light");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(*replaced);
  auto settings = db().get_settings();
  ASSERT_TRUE(settings);
  // 13 seeded keys plus custom; replacing theme adds no row.
  EXPECT_EQ(settings->size(), 14u);
  EXPECT_EQ(settings->at("custom"), "1");
  EXPECT_EQ(settings->at("theme"), "light");
}

TEST_F(SettingsTable, TextRoundTripsWithNulAndEmoji) {
  // Key and value both hold nul bytes, so they must be stored and read with explicit lengths.
  const std::string key("k\0ey", 4);
  const std::string value = std::string("v\0", 2) + "\xF0\x9F\x8F\x81 \"\\";
  ASSERT_TRUE(db().set_setting(key, value));
  auto settings = db().get_settings();
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->count(key), 1u);
  EXPECT_EQ(settings->at(key), value);
}

TEST_F(SettingsTable, UnreadableRowsAreLeftOut) {
  RawDb raw(file());
  // Rows planted through the raw connection: a blob value, a text value cast from raw bytes, a
  // blob key and an integer value.
  raw.exec("UPDATE settings SET value = X'00' WHERE key = 'theme'");
  raw.exec("UPDATE settings SET value = CAST(X'C328' AS TEXT) WHERE key = 'font_size'");
  raw.exec("INSERT INTO settings (key, value) VALUES (X'01', 'blob key')");
  raw.exec("UPDATE settings SET value = 5 WHERE key = 'compact_mode'");  // TEXT affinity: '5'
  auto settings = db().get_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->count("theme"), 0u);
  EXPECT_EQ(settings->count("font_size"), 0u);
  // 14 rows less theme, font_size and the blob-keyed row leave 11; the integer was stored as the
  // text '5', so it stays.
  EXPECT_EQ(settings->size(), 11u);
  EXPECT_EQ(settings->at("compact_mode"), "5");
}

}  // namespace
}  // namespace tovrin
