#include "state/game_statuses.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

constexpr auto kRunning = CompanionState::Running;
constexpr auto kIdle = CompanionState::Idle;
constexpr auto kError = CompanionState::Error;

TEST(GameStatuses, AStartMakesTheStatusAndAStopKeepsItsCompanions) {
  GameStatuses statuses;
  EXPECT_EQ(statuses.find(7), nullptr);
  statuses.mark_stopped(7);  // nothing to stop
  EXPECT_TRUE(statuses.all().empty());

  statuses.mark_running(7, 1000);
  EXPECT_EQ(*statuses.find(7), (GameStatus{7, true, 1000, {}}));
  statuses.set_companions(7, {{1, 42u, kRunning}});
  statuses.mark_stopped(7);
  EXPECT_EQ(*statuses.find(7), (GameStatus{7, false, std::nullopt, {{1, 42u, kRunning}}}));
  // A new start keeps them too and takes the new time.
  statuses.mark_running(7, 2000);
  EXPECT_EQ(*statuses.find(7), (GameStatus{7, true, 2000, {{1, 42u, kRunning}}}));

  // Companion statuses of a game without a status go nowhere.
  statuses.set_companions(8, {{1, 5u, kRunning}});
  EXPECT_EQ(statuses.companions(8), nullptr);
  statuses.mark_running(3, 5);
  ASSERT_EQ(statuses.all().size(), 2u);
  EXPECT_EQ(statuses.all()[0].game_id, 3);  // ascending game id
}

TEST(GameStatuses, CompanionOperations) {
  GameStatuses statuses;
  statuses.mark_running(1, 1);
  statuses.mark_running(2, 1);
  statuses.set_companions(1, {{10, 100u, kRunning}, {11, 101u, kIdle}, {12, std::nullopt, kError, "not_found"}, {13, std::nullopt, kIdle}});
  statuses.set_companions(2, {{10, std::nullopt, kError, "no_wine"}, {11, 201u, kRunning}});

  // Running or holding a pid.
  EXPECT_EQ(statuses.companions_still_running(1), 2);
  EXPECT_EQ(statuses.companions_still_running(9), 0);

  // The first status holding a pid, games in ascending id.
  EXPECT_EQ(statuses.pid_of(10), 100u);
  EXPECT_EQ(statuses.pid_of(11), 101u);
  EXPECT_EQ(statuses.pid_of(12), std::nullopt);

  // Only statuses holding a pid are looked at again.
  const GameStatus* after = statuses.recheck_companions(1, [](uint32_t pid) { return pid == 101u; });
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->companion_statuses,
            (std::vector<CompanionStatus>{{10, std::nullopt, kIdle}, {11, 101u, kRunning}, {12, std::nullopt, kError, "not_found"},
                                          {13, std::nullopt, kIdle}}));
  EXPECT_EQ(statuses.recheck_companions(9, [](uint32_t) { return true; }), nullptr);

  statuses.mark_companion_idle(11);
  EXPECT_EQ((*statuses.companions(1))[1], (CompanionStatus{11, std::nullopt, kIdle}));
  EXPECT_EQ((*statuses.companions(2))[1], (CompanionStatus{11, std::nullopt, kIdle}));

  // An idle companion has no failure to tell.
  statuses.mark_companions_idle(2);
  EXPECT_EQ(*statuses.companions(2),
            (std::vector<CompanionStatus>{{10, std::nullopt, kIdle}, {11, std::nullopt, kIdle}}));
  EXPECT_EQ((*statuses.companions(1))[2], (CompanionStatus{12, std::nullopt, kError, "not_found"}));  // other games untouched
  statuses.mark_companion_idle(12);
  EXPECT_EQ((*statuses.companions(1))[2], (CompanionStatus{12, std::nullopt, kIdle}));
}

TEST(GameStatuses, AdoptedCompanionsRunUnderAGameNotYetSeen) {
  GameStatuses statuses;
  statuses.adopt_companion(4, 10, 500u);
  statuses.adopt_companion(4, 11, 501u);
  EXPECT_EQ(*statuses.find(4), (GameStatus{4, false, std::nullopt, {{10, 500u, kRunning}, {11, 501u, kRunning}}}));
  // The game's start keeps them, as it keeps every companion status.
  statuses.mark_running(4, 9);
  EXPECT_EQ(statuses.find(4)->companion_statuses.size(), 2u);
}

TEST(GameStatuses, TheWatcherHearsEveryChangeOfTheCompanionPidsAndNothingElse) {
  GameStatuses statuses;
  statuses.mark_running(1, 1);
  statuses.set_companions(1, {{10, 100u, kRunning}});
  std::vector<std::vector<CompanionPid>> heard;
  statuses.watch_companion_pids([&](const std::vector<CompanionPid>& pids) { heard.push_back(pids); });

  statuses.mark_running(2, 1);
  statuses.set_companions(2, {{11, std::nullopt, kError}});
  statuses.set_companions(1, {{10, 100u, kRunning}, {12, std::nullopt, kIdle}});
  statuses.mark_stopped(1);
  EXPECT_TRUE(heard.empty()) << "no pid changed yet";

  statuses.set_companions(2, {{11, 200u, kRunning}});
  statuses.adopt_companion(3, 13, 300u);
  statuses.recheck_companions(1, [](uint32_t) { return false; });
  statuses.mark_companion_idle(13);
  statuses.mark_companions_idle(2);
  const std::vector<std::vector<CompanionPid>> expected{
      {{1, 10, 100u}, {2, 11, 200u}},
      {{1, 10, 100u}, {2, 11, 200u}, {3, 13, 300u}},
      {{2, 11, 200u}, {3, 13, 300u}},
      {{2, 11, 200u}},
      {},
  };
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace tovrin
