// Median time of one dispatch of get_games (100 games) and get_status (20
// running games) through invoke_command, next to the bare Database call and
// the bare copy of the status map, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "commands/dispatcher.h"
#include "db/database.h"
#include "model/json_writers.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace {

using namespace tovrin;
using Clock = std::chrono::steady_clock;

double median_us(int runs, const std::function<void()>& body) {
  for (int i = 0; i < runs / 10; ++i) body();  // warm up
  std::vector<double> times;
  times.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[static_cast<size_t>(runs / 2)];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
  char pattern[] = "/tmp/tovrin-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);

  auto db = Database::open(dir);
  if (!db) {
    std::fprintf(stderr, "cannot open database: %s\n", db.error().c_str());
    return 1;
  }
  auto state = std::make_shared<AppState>(std::move(*db));
  {
    auto guard = state->db.lock();
    for (int i = 0; i < 100; ++i) {
      NewGame game;
      game.name = fmt::format("Game {}", i);
      game.exe_name = fmt::format("game{}.exe", i);
      game.exe_path = fmt::format("C:\\Games\\Game {}\\game{}.exe", i, i);
      if (!guard->add_game(game)) return 1;
    }
  }
  {
    auto statuses = state->game_statuses.lock();
    for (int64_t id = 1; id <= 20; ++id) {
      GameStatus status{id, true, 1735689600000 + id, {}};
      for (int64_t c = 1; c <= 3; ++c) {
        status.companion_statuses.push_back(CompanionStatus{c, static_cast<uint32_t>(1000 + id * 10 + c),
                                                            CompanionState::Running});
      }
      (*statuses)[id] = status;
    }
  }
  AppHandle app;
  app.state = state;

  size_t sink = 0;
  const double games_dispatch = median_us(runs, [&] {
    sink += invoke_command(app, CommandRequest{"get_games", "{}", false}).text.size();
  });
  const double games_bare = median_us(runs, [&] {
    auto guard = state->db.lock();
    sink += guard->get_games()->size();
  });
  const double games_bare_json = median_us(runs, [&] {
    auto guard = state->db.lock();
    sink += serialize_games(*guard->get_games()).size();
  });
  const double status_dispatch = median_us(runs, [&] {
    sink += invoke_command(app, CommandRequest{"get_status", "{}", false}).text.size();
  });
  const double status_bare = median_us(runs, [&] {
    auto statuses = state->game_statuses.lock();
    std::vector<GameStatus> copy;
    for (const auto& [id, s] : *statuses) copy.push_back(s);
    sink += copy.size();
  });

  const double status_bare_json = median_us(runs, [&] {
    std::vector<GameStatus> copy;
    {
      auto statuses = state->game_statuses.lock();
      for (const auto& [id, s] : *statuses) copy.push_back(s);
    }
    sink += serialize_game_statuses(copy).size();
  });

  std::printf("runs per figure: %d\n", runs);
  std::printf("get_games, 100 games:  dispatch %.1f us, bare Database::get_games %.1f us (x%.2f)\n",
              games_dispatch, games_bare, games_dispatch / games_bare);
  std::printf("get_status, 20 games:  dispatch %.1f us, bare copy of game_statuses %.1f us (x%.2f)\n",
              status_dispatch, status_bare, status_dispatch / status_bare);
  std::printf("bare call plus its JSON writer: get_games %.1f us, get_status %.1f us\n", games_bare_json,
              status_bare_json);
  std::printf("(checksum %zu)\n", sink);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
