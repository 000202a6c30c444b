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
  Failed,         // anything else
};

// The failure's short code: "not_found", "not_executable", "no_wine",
// "no_proton", "refused", "failed".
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
  SpawnResult(SpawnFailure failure, std::string text) : Result(make_error(std::move(text))), failure_(failure) {}

  // Meaningful only when there is no pid.
  SpawnFailure failure() const { return failure_; }

 private:
  SpawnFailure failure_ = SpawnFailure::Failed;
};

}  // namespace tovrin
