#include "core/data_dir.h"

#include <cstdlib>

namespace tovrin {

Result<std::filesystem::path> data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "tovrin";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "tovrin";
  return make_error(kNoDataDirText);
}

}  // namespace tovrin
