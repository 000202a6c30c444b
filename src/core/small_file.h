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

// Replaces the file at `path` (mode 0644) with `size` bytes: written to a
// temporary file beside it, then renamed over it, so a reader sees the old
// content or the new one, never a part. False with the system's text in
// `error` when that fails; the temporary file is then gone.
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace tovrin
