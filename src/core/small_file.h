#pragma once
// Small files read whole, at a cap fixed before anything is allocated.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tovrin {

// Reads from `fd` until `cap` bytes are in `buf` or the file ends, again after
// EINTR; the count read, or -1 on an error. Serves files that state no size
// (/proc) and pipes as well.
ssize_t read_up_to(int fd, void* buf, size_t cap);

// A regular file read whole when it holds at most max_bytes; none for anything
// else, or on a read error. Opening never blocks on a FIFO or a device.
std::optional<std::string> read_small_file(const std::string& path, size_t max_bytes);

}  // namespace tovrin
