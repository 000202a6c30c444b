#pragma once
// What each of these benchmarks starts from: a data folder of its own and the
// program's state over a new database in it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "db/database.h"
#include "state/app_state.h"

namespace tovrin::bench {

// A new folder under /tmp, removed with everything in it at the end.
class BenchFolder {
 public:
  BenchFolder() {
    char pattern[] = "/tmp/tovrin-bench-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The state over a new database in `dir`; none, with the reason on the error
// stream, when it cannot be opened.
inline std::shared_ptr<AppState> open_state(const std::filesystem::path& dir) {
  auto db = Database::open(dir);
  if (!db) {
    std::fprintf(stderr, "cannot open database: %s\n", db.error().c_str());
    return nullptr;
  }
  return std::make_shared<AppState>(std::move(*db));
}

}  // namespace tovrin::bench
