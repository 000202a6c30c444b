#include "app/stored_icons.h"

namespace tovrin::app {

Result<bool> is_stored_icon(AppState& state, const std::string& path) {
  // The asset scheme logs the refusal with the poisoned-lock text.
  auto db = TOVRIN_LOCK_OR_ERROR(state.db);
  auto games = TOVRIN_TRY(db->get_games());
  for (const Game& game : games) {
    if (game.icon == path) return true;
  }
  auto companions = TOVRIN_TRY(db->get_companions());
  for (const Companion& companion : companions) {
    if (companion.icon == path) return true;
  }
  return false;
}

}  // namespace tovrin::app
