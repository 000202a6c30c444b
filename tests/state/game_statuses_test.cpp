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
  statuses.set_companions(1, {{10, 100u, kRunning},
                              {11, 101u, kIdle},
                              {12, std::nullopt, kError, "not_found"},
                              {13, std::nullopt, kIdle}});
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
  EXPECT_EQ(after->companion_statuses, (std::vector<CompanionStatus>{{10, std::nullopt, kIdle},
                                                                     {11, 101u, kRunning},
                                                                     {12, std::nullopt, kError, "not_found"},
                                                                     {13, std::nullopt, kIdle}}));
  EXPECT_EQ(statuses.recheck_companions(9, [](uint32_t) { return true; }), nullptr);

  statuses.mark_companion_idle(11);
  EXPECT_EQ((*statuses.companions(1))[1], (CompanionStatus{11, std::nullopt, kIdle}));
  EXPECT_EQ((*statuses.companions(2))[1], (CompanionStatus{11, std::nullopt, kIdle}));

  // An idle companion has no failure to tell; the games changed are told.
  EXPECT_EQ(statuses.mark_companion_idle(10), std::vector<int64_t>{2});
  EXPECT_EQ(*statuses.companions(2),
            (std::vector<CompanionStatus>{{10, std::nullopt, kIdle}, {11, std::nullopt, kIdle}}));
  EXPECT_EQ((*statuses.companions(1))[2],
            (CompanionStatus{12, std::nullopt, kError, "not_found"}));  // other companions untouched
  EXPECT_EQ(statuses.mark_companion_idle(12), std::vector<int64_t>{1});
  EXPECT_EQ((*statuses.companions(1))[2], (CompanionStatus{12, std::nullopt, kIdle}));
}

// One live copy of a companion, whatever game started it: every game whose
// list names the companion shows it, and a game's stop takes only what no
// other running game shows.
TEST(GameStatuses, EveryGameShowsTheOneCopyOfACompanion) {
  GameStatuses statuses;
  statuses.mark_running(1, 1);
  // An earlier run of game 3 failed to start the companion.
  statuses.put_for_test(GameStatus{3, false, std::nullopt, {{10, std::nullopt, kError, "not_found"}}});
  EXPECT_EQ(statuses.show_running(1, 10, 500u), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(*statuses.companions(3), (std::vector<CompanionStatus>{{10, 500u, kRunning}}));
  // A disabled link or a failed start of game 2 hides nothing of the copy;
  // a launch of a game never seen makes its status, not running.
  EXPECT_EQ(statuses.show(2, {10, std::nullopt, kIdle}), std::vector<int64_t>{2});
  EXPECT_EQ(*statuses.find(2), (GameStatus{2, false, std::nullopt, {{10, 500u, kRunning}}}));
  statuses.show(1, {11, std::nullopt, kError, "no_wine"});
  EXPECT_EQ(*statuses.companions(1),
            (std::vector<CompanionStatus>{{10, 500u, kRunning}, {11, std::nullopt, kError, "no_wine"}}));

  // The copy ended: every game shows it idle.
  statuses.forget_copy(10, 500u);
  for (int64_t game : {1, 2, 3})
    EXPECT_EQ((*statuses.companions(game))[0], (CompanionStatus{10, std::nullopt, kIdle}));

  // Game 1 stops while game 3 runs and shows the copy: it stays for game 3.
  statuses.show_running(1, 10, 600u);
  statuses.mark_running(3, 2);
  const auto closes_10 = [](int64_t companion) { return companion == 10; };
  std::vector<int64_t> changed;
  EXPECT_TRUE(statuses.take_for_closing(1, closes_10, changed).empty());
  EXPECT_TRUE(changed.empty());
  // Game 3 ran no more when game 1 stops: game 1 takes it, off every list.
  statuses.mark_stopped(3);
  EXPECT_EQ(statuses.take_for_closing(1, closes_10, changed),
            (std::vector<CompanionPid>{{1, 10, 600u, false}}));
  EXPECT_EQ(changed, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(statuses.pid_of(10), std::nullopt);

  // A run puts the list in its links' order; at its end an entry of another
  // companion stays while its copy runs.
  statuses.show_running(1, 12, 700u);
  statuses.arrange(1, {11}, false);
  EXPECT_EQ(*statuses.companions(1),
            (std::vector<CompanionStatus>{
                {11, std::nullopt, kError, "no_wine"}, {10, std::nullopt, kIdle}, {12, 700u, kRunning}}));
  statuses.arrange(1, {10}, true);
  EXPECT_EQ(*statuses.companions(1),
            (std::vector<CompanionStatus>{{10, std::nullopt, kIdle}, {12, 700u, kRunning}}));

  // A copy only games that do not run show is looked at too.
  statuses.show_running(2, 13, 800u);
  EXPECT_TRUE(statuses.recheck_stopped_games([](uint32_t) { return true; }).empty());
  EXPECT_EQ(statuses.recheck_stopped_games([](uint32_t pid) { return pid != 800u; }),
            std::vector<int64_t>{2});
  EXPECT_EQ(statuses.pid_of(13), std::nullopt);
  EXPECT_EQ(statuses.pid_of(12), 700u) << "game 1 runs: its own pass looks at its copies";
}

TEST(GameStatuses, AdoptedCompanionsRunUnderAGameNotYetSeen) {
  GameStatuses statuses;
  statuses.adopt_companion(4, 10, 500u);
  statuses.adopt_companion(4, 11, 501u);
  EXPECT_EQ(*statuses.find(4),
            (GameStatus{4, false, std::nullopt, {{10, 500u, kRunning}, {11, 501u, kRunning}}}));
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
  EXPECT_TRUE(heard.empty()) << "no pid changed yet";

  // Whether the game of a pid runs is heard too: a restart tells by it what
  // a stop owes.
  statuses.mark_stopped(1);
  statuses.set_companions(2, {{11, 200u, kRunning}});
  statuses.adopt_companion(3, 13, 300u);
  statuses.recheck_companions(1, [](uint32_t) { return false; });
  statuses.mark_companion_idle(13);
  statuses.mark_stopped(2);
  std::vector<int64_t> changed;
  statuses.take_for_closing(2, [](int64_t) { return true; }, changed);
  const std::vector<std::vector<CompanionPid>> expected{
      {{1, 10, 100u, false}},
      {{1, 10, 100u, false}, {2, 11, 200u, true}},
      {{1, 10, 100u, false}, {2, 11, 200u, true}, {3, 13, 300u, false}},
      {{2, 11, 200u, true}, {3, 13, 300u, false}},
      {{2, 11, 200u, true}},
      {{2, 11, 200u, false}},
      {},
  };
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace tovrin
