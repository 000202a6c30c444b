#pragma once
// Why a program could not be started, as a kind the caller can act on: the
// page names it in a player's words and the log writes its code beside the
// system's own text. Every way a spawn fails is sorted into one of these here.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace tovrin {

enum class SpawnFailure {
  NotFound,       // no file at the program's path (or on PATH)
  NotExecutable,  // a file, but not one the system can run
  NoWine,         // a Windows program, and no Wine to run it with
  NoProton,       // a Windows program in a Proton prefix whose Proton build is not found
  Refused,        // the process service's refusal: input that must never start a process
  Sandboxed,      // its game runs in a sandbox that could not be entered
  Failed,         // anything else
};

// The failure's short code: "not_found", "not_executable", "no_wine",
// "no_proton", "refused", "sandboxed", "failed".
std::string_view spawn_failure_code(SpawnFailure failure);

// The failure an errno of finding or executing the program stands for.
SpawnFailure spawn_failure_of_errno(int error);

// A new process's pid, or the kind and the text of why there is none. It is a
// Result<uint32_t> too, for callers that need the text alone; an error given
// without a kind counts as Failed.
class SpawnResult : public Result<uint32_t> {
 public:
  SpawnResult(uint32_t pid) : Result(pid) {}
  SpawnResult(Error error) : Result(std::move(error)) {}
  SpawnResult(SpawnFailure failure, std::string text, std::string detail = {})
      : Result(make_error(std::move(text))), failure_(failure), detail_(std::move(detail)) {}

  // Meaningful only when there is no pid.
  SpawnFailure failure() const { return failure_; }
  // What the player is shown beside the kind: what is missing (the file, the
  // build), or why the start was refused. May be empty.
  const std::string& detail() const { return detail_; }

 private:
  SpawnFailure failure_ = SpawnFailure::Failed;
  std::string detail_;
};

}  // namespace tovrin
