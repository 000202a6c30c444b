#pragma once
// The icon paths that stored games and companions name, for the asset scheme.
#include <memory>
#include <string>

#include "core/result.h"
#include "state/app_state.h"

namespace tovrin::app {

// Whether a stored game or companion has exactly `path` as its icon. Takes the
// database's lock; a poisoned lock answers its text.
Result<bool> is_stored_icon(AppState& state, const std::string& path);

}  // namespace tovrin::app
