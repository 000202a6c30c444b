// Prepares the data folder of the idle benchmark: the setup wizard done and
// one game, so the program starts on its main view with that game selected.
//   seed_data <game process name>
#include <cstdio>

#include "db/database.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_data <game process name>\n");
    return 2;
  }
  auto database = tovrin::Database::open();
  if (!database) {
    std::fprintf(stderr, "seed_data: %s\n", database.error().c_str());
    return 1;
  }
  auto done = database->set_setting("onboarding_completed", "true");
  tovrin::NewGame game;
  game.name = "Bench Racer";
  game.exe_name = argv[1];
  game.color = "#e63946";
  auto added = database->add_game(game);
  if (!done || !added) {
    std::fprintf(stderr, "seed_data: %s\n", (!done ? done.error() : added.error()).c_str());
    return 1;
  }
  return 0;
}
