#pragma once
// What each of these benchmarks starts from: a data folder of its own
// (testing::TempDir) and the program's state over a new database in it.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "db/database.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace tovrin::bench {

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
