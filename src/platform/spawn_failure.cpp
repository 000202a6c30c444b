/*
 * Turns a spawn failure into its short log code, and sorts an errno from finding or running a
 * program into a failure kind.
 */
#include "platform/spawn_failure.h"

#include <cerrno>

namespace tovrin {

std::string_view spawn_failure_code(SpawnFailure failure) {
  switch (failure) {
    case SpawnFailure::NotFound:
      return "not_found";
    case SpawnFailure::NotExecutable:
      return "not_executable";
    case SpawnFailure::NoWine:
      return "no_wine";
    case SpawnFailure::NoProton:
      return "no_proton";
    case SpawnFailure::Refused:
      return "refused";
    case SpawnFailure::Sandboxed:
      return "sandboxed";
    case SpawnFailure::Failed:
      // Failed leaves the switch, so it shares the closing "failed" with any value the cases do
      // not list.
      break;
  }
  return "failed";
}

SpawnFailure spawn_failure_of_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return SpawnFailure::NotFound;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
      return SpawnFailure::NotExecutable;
    // Any other errno, ENOMEM for one, is reported as Failed.
    default:
      return SpawnFailure::Failed;
  }
}

}  // namespace tovrin
