#include "core/open_file_limit.h"

#include <sys/resource.h>

namespace tovrin::open_file_limit {
namespace {

// Written by the first call, before other threads run; only read after it.
struct rlimit given{};
bool remembered = false;

}  // namespace

void raise_to_hard() {
  struct rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  if (!remembered) {
    given = now;
    remembered = true;
  }
  if (now.rlim_cur == now.rlim_max) return;
  now.rlim_cur = now.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &now);
}

void restore_given() {
  if (remembered) (void)::setrlimit(RLIMIT_NOFILE, &given);
}

}  // namespace tovrin::open_file_limit
