#pragma once
// Whether a running process is a given program, read from /proc: what must
// hold before a process remembered from an earlier run is taken back, or
// signalled, on the strength of its pid and start time.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// What /proc says a process runs, and for whom.
struct ProcessImage {
  std::string exe;                // /proc/PID/exe; empty where it cannot be read
  std::vector<std::string> args;  // its command line
  uid_t real_uid = 0;
  uid_t effective_uid = 0;
};

// None when the process is gone, or its status cannot be read.
std::optional<ProcessImage> read_process_image(uint32_t pid);

// Whether the image runs `program` (a path, or a bare name looked up on
// PATH): its executable is the program's file, or one of the first words of
// its command line names that file (an interpreter running a script, Wine's
// loader before it has renamed the process). A Windows program (".exe") runs
// as Wine, which puts the program's Windows path (a drive letter, '\') in
// the command line: a first word whose last component is the program's file
// name, in any ASCII letter case, names it too.
bool image_runs_program(const ProcessImage& image, const std::string& program);

}  // namespace tovrin
