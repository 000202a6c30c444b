/*
 * Gives each CompanionState its lower-case JSON text; Idle and any value outside the enumerators
 * yield "idle".
 */
#include "model/records.h"

namespace tovrin {

std::string_view companion_state_text(CompanionState state) {
  switch (state) {
    case CompanionState::Running:
      return "running";
    case CompanionState::Error:
      return "error";
    case CompanionState::Idle:
      break;
  }
  return "idle";
}

}  // namespace tovrin
