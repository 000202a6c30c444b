/*
 * Checks is_stored_icon against a fresh database holding one game and one companion with icon
 * paths: only the exact stored strings count, with no normalising of slashes. Once the database
 * lock is poisoned, the call fails with the poisoned-lock text instead of answering.
 */
#include "app/stored_icons.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tovrin::app {
namespace {

namespace fs = std::filesystem;

TEST(StoredIcons, AnswersTheIconsOfStoredGamesAndCompanionsExactly) {
  fs::path dir = fs::temp_directory_path() / ("tovrin-stored-icons-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto db = Database::open(dir);
  ASSERT_TRUE(db.ok()) << db.error();
  NewGame game;
  game.name = "Racer";
  game.exe_name = "racer.exe";
  game.icon = "/games/racer.png";
  ASSERT_TRUE(db->add_game(game).ok());
  NewCompanion companion;
  companion.name = "Dash";
  companion.exe_path = "/opt/dash";
  companion.icon = "/opt/dash/icon.png";
  ASSERT_TRUE(db->add_companion(companion).ok());
  // The database is moved into the state; from here on is_stored_icon reads it through state.db.
  AppState state(std::move(*db));

  struct Case {
    std::string path;
    bool stored;
  } cases[] = {
      {"/games/racer.png", true},   {"/opt/dash/icon.png", true},
      {"/games/other.png", false},  {"/games/racer.png/", false},
      {"/games//racer.png", false}, {"\xF0\x9F\x8E\xAE", false},  // the default emoji icon is no path
  };
  for (const auto& c : cases) {
    auto answer = is_stored_icon(state, c.path);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, c.stored) << c.path;
  }
  state.db.poison_for_test();
  auto poisoned = is_stored_icon(state, "/games/racer.png");
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), kPoisonedLockText);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovrin::app
