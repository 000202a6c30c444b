#pragma once
// File-dialog filter rules. Linux programs carry no extension, so the
// "Executables" filter also takes regular files with an execute bit.
#include <string>

namespace tovrin::shell {

// "*.[eE][xX][eE]": a glob matching the extension in any letter case.
std::string any_case_pattern(const std::string& extension);

// A name ending in ".exe" (any case), or a regular file with an execute bit.
bool accepts_executable(const std::string& path);

}  // namespace tovrin::shell
