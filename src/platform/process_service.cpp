/*
 * Default close_all of the process service: each pid in turn is checked, asked to end, killed when
 * that did not finish, and then checked again.
 */
#include "platform/process_service.h"

namespace tovrin {

std::vector<CloseOutcome> ProcessService::close_all(const std::vector<uint32_t>& pids) {
  std::vector<CloseOutcome> outcomes;
  outcomes.reserve(pids.size());
  for (uint32_t pid : pids) {
    if (!exists(pid)) {
      outcomes.push_back(CloseOutcome::Gone);
      continue;
    }
    if (terminate(pid) != SignalOutcome::Done) kill(pid);
    outcomes.push_back(exists(pid) ? CloseOutcome::Survived : CloseOutcome::Closed);
  }
  return outcomes;
}

}  // namespace tovrin
