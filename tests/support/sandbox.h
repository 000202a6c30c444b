#pragma once
// Whether a game can be put in a sandbox of its own here, as Flatpak Steam
// puts it: bubblewrap needs a new user namespace, which the kernel refuses in
// a chroot and where users are allowed none.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tovrin::testing {

// Why no sandbox can be made, or nothing when one can.
inline std::optional<std::string> why_no_sandbox() {
  if (::access("/usr/bin/bwrap", X_OK) != 0) return "bubblewrap is not installed; scripts/setup installs it";
  const int made = std::system(
      "/usr/bin/bwrap --bind / / --unshare-user --unshare-pid --unshare-ipc -- /bin/true >/dev/null 2>&1");
  if (made != 0) {
    return "bubblewrap cannot make a user namespace here (a chroot, or a kernel that allows users none)";
  }
  return std::nullopt;
}

}  // namespace tovrin::testing
