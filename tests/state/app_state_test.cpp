/*
 * Checks that AppState wraps an opened Database, with each member behind its own lock, and that a
 * throw while one lock is held poisons only that member. It also checks that a default AppHandle
 * names the program and uses the system process service and clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "state/app_handle.h"
#include "support/processes.h"

namespace tovrin {
namespace {

TEST(AppState, StartsEmptyAroundTheOpenedDatabase) {
  testing::TempDir dir;
  auto db = Database::open(dir.path());
  ASSERT_TRUE(db.ok()) << db.error();
  AppState state(std::move(*db));
  EXPECT_TRUE(state.game_statuses.lock()->all().empty());
  EXPECT_TRUE(state.active_sessions.lock()->empty());
  EXPECT_TRUE(state.db.lock()->get_games()->empty());
}

TEST(AppState, AFailureUnderOneLockPoisonsOnlyThatMember) {
  testing::TempDir dir;
  auto db = Database::open(dir.path());
  ASSERT_TRUE(db.ok()) << db.error();
  AppState state(std::move(*db));
  // The guard is taken on another thread and an exception unwinds through it, which is what marks
  // game_statuses as poisoned.
  std::thread worker([&] {
    try {
      auto statuses = state.game_statuses.lock();
      statuses->mark_running(1, 5);
      throw std::runtime_error("boom");
    } catch (const std::exception&) {
    }
  });
  worker.join();
  auto statuses = state.game_statuses.lock();
  EXPECT_TRUE(statuses.poisoned());
  // mark_running ran before the throw, so its change is still there behind the poisoned lock.
  EXPECT_TRUE(statuses->find(1)->running);  // the value is still handed out
  EXPECT_FALSE(state.db.lock().poisoned());
  EXPECT_FALSE(state.active_sessions.lock().poisoned());
}

TEST(AppHandle, FallsBackToTheRealServicesAndNamesTheProgram) {
  AppHandle handle;
  EXPECT_EQ(handle.package.name, "Tovrin");
  EXPECT_EQ(handle.package.version, kVersion);
  // The version project() names, written into core/package.h when configuring.
  EXPECT_TRUE(std::all_of(handle.package.version.begin(), handle.package.version.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  })) << handle.package.version;
  // Since only digits and dots are allowed, exactly two dots means three numeric parts, as in
  // 1.2.3.
  EXPECT_EQ(std::count(handle.package.version.begin(), handle.package.version.end(), '.'), 2);
  // Comparing addresses checks that these are the very same service objects.
  EXPECT_EQ(&handle.process_service(), &system_process_service());
  EXPECT_EQ(&handle.clock_service(), &system_clock());
  // Emitting on a default handle reports a failure.
  EXPECT_FALSE(handle.emit("game-started", "{}").ok());
}

}  // namespace
}  // namespace tovrin
