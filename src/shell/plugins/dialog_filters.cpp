/*
 * Filter rules for the file dialog: a glob that ignores letter case for each extension, and an
 * executable test for program filters.
 */
#include "shell/plugins/dialog_filters.h"

#include <sys/stat.h>

#include <cctype>

namespace tovrin::shell {

std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    // Letters become bracket pairs and glob characters become literals, so a*b gives
    // *.[aA][*][bB].
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

bool accepts_executable(const std::string& path) {
  if (path.size() >= 4) {
    std::string ext = path.substr(path.size() - 4);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".exe") return true;
  }
  struct stat st{};
  // Any of the three execute bits counts; stat follows symbolic links, so a link to an executable
  // passes.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace tovrin::shell
