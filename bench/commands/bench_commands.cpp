// One dispatch of get_games (100 games) and get_status (20 running games, 3
// companions each) through invoke_command, beside the bare calls and their JSON
// writers, in interleaved rounds of the same run. The anchor of the writers is
// the way answers were written before: a JSON value and a serializer for every
// text field, and the text grown as it goes. The plain writer is today's walk
// without the stack buffer and the size hints, which stay only while they
// beat it clearly (at least 10 % on both answers).
//
//   bench_commands [rounds=31] [calls_per_round=400]
//
// Each figure is the mean time of one call within a round; printed are the
// median, minimum and maximum over the rounds, and ratios taken within each
// round.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_state.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "model/json_writer.h"
#include "plain_writer.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace {

using namespace tovrin;
using Steady = std::chrono::steady_clock;

// The anchor: the writers as they were, one ordered_json and dump per text.
namespace anchor {

std::string quote(const std::string& text) { return write_json(ordered_json(text)); }

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  std::string& key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void text(const char* name, const std::string& value) { key(name) += quote(value); }
  void text(const char* name, const std::optional<std::string>& value) {
    key(name) += value ? quote(*value) : "null";
  }
  void integer(const char* name, int64_t value) { key(name) += std::to_string(value); }
  template <typename Int>
  void integer(const char* name, const std::optional<Int>& value) {
    key(name) += value ? std::to_string(*value) : "null";
  }
  void flag(const char* name, bool value) { key(name) += value ? "true" : "false"; }

 private:
  std::string& out_;
  bool first_ = true;
};

void write(std::string& out, const Game& g) {
  ObjectWriter w(out);
  w.integer("id", g.id);
  w.text("name", g.name);
  w.text("exe_name", g.exe_name);
  w.text("exe_path", g.exe_path);
  w.text("icon", g.icon);
  w.text("color", g.color);
  w.text("detect_method", g.detect_method);
  w.integer("poll_interval", g.poll_interval);
  w.flag("auto_launch", g.auto_launch);
  w.flag("quick_launch", g.quick_launch);
  w.integer("sort_order", g.sort_order);
}

void write(std::string& out, const GameStatus& s) {
  ObjectWriter w(out);
  w.integer("game_id", s.game_id);
  w.flag("running", s.running);
  w.integer("session_start", s.session_start);
  std::string& o = w.key("companion_statuses");
  o += '[';
  for (size_t i = 0; i < s.companion_statuses.size(); ++i) {
    if (i) o += ',';
    const CompanionStatus& c = s.companion_statuses[i];
    ObjectWriter cw(o);
    cw.integer("companion_id", c.companion_id);
    cw.integer("pid", c.pid);
    cw.text("status", std::string(companion_state_text(c.status)));
    cw.text("error", c.error);
  }
  o += ']';
}

template <typename T>
std::string list(const std::vector<T>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    write(out, records[i]);
  }
  out += ']';
  return out;
}

}  // namespace anchor

struct Figure {
  const char* name;
  int calls;
  std::function<size_t()> body;   // answers something to keep the work alive
  std::vector<double> per_round;  // mean microseconds per call
};

struct Stats {
  double median, min, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void print(const char* label, const Stats& s, const char* unit) {
  std::printf("  %-52s median %8.3f%s  min %8.3f%s  max %8.3f%s\n", label, s.median, unit, s.min, unit, s.max,
              unit);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 400;
  const testing::TempDir folder;
  const std::filesystem::path& dir = folder.path();
  auto state = bench::open_state(dir);
  if (!state) return 1;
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
      std::vector<CompanionStatus> companions;
      for (int64_t c = 1; c <= 3; ++c) {
        companions.push_back(
            CompanionStatus{c, static_cast<uint32_t>(1000 + id * 10 + c), CompanionState::Running});
      }
      statuses->mark_running(id, 1735689600000 + id);
      statuses->set_companions(id, std::move(companions));
    }
  }
  AppHandle app;
  app.state = state;

  auto copy_statuses = [&] { return state->game_statuses.lock()->all(); };
  auto load_games = [&] {
    auto guard = state->db.lock();
    auto read = guard->get_games();
    return std::move(*read);
  };
  const std::vector<GameStatus> statuses = copy_statuses();
  const std::vector<Game> games = load_games();
  if (json_text(statuses) != anchor::list(statuses) || json_text(games) != anchor::list(games) ||
      plain::json_text(statuses) != json_text(statuses) || plain::json_text(games) != json_text(games)) {
    std::fprintf(stderr, "the writers and their anchor disagree\n");
    return 1;
  }

  const int games_calls = std::max(1, calls / 20);  // a get_games call is ~100 x a get_status call
  std::vector<Figure> figures = {
      {"get_games: dispatch",
       games_calls,
       [&] { return invoke_command(app, CommandRequest{"get_games", "{}"}).text.size(); },
       {}},
      {"get_games: bare Database::get_games", games_calls, [&] { return load_games().size(); }, {}},
      {"get_games: writer (100 games)", calls, [&] { return json_text(games).size(); }, {}},
      {"get_games: anchor writer", calls, [&] { return anchor::list(games).size(); }, {}},
      {"get_games: plain writer", calls, [&] { return plain::json_text(games).size(); }, {}},
      {"get_status: dispatch",
       calls * 10,
       [&] { return invoke_command(app, CommandRequest{"get_status", "{}"}).text.size(); },
       {}},
      {"get_status: bare copy of game_statuses", calls * 10, [&] { return copy_statuses().size(); }, {}},
      {"get_status: writer (20 games)", calls * 10, [&] { return json_text(statuses).size(); }, {}},
      {"get_status: anchor writer", calls * 10, [&] { return anchor::list(statuses).size(); }, {}},
      {"get_status: plain writer", calls * 10, [&] { return plain::json_text(statuses).size(); }, {}},
  };
  enum {
    kGamesDispatch,
    kGamesBare,
    kGamesWriter,
    kGamesAnchor,
    kGamesPlain,
    kStatusDispatch,
    kStatusBare,
    kStatusWriter,
    kStatusAnchor,
    kStatusPlain
  };

  size_t sink = 0;
  for (auto& f : figures) {  // warm up
    for (int i = 0; i < f.calls / 4 + 1; ++i) sink += f.body();
  }
  for (int round = 0; round < rounds; ++round) {
    // Interleaved, starting at a different figure each round.
    for (size_t k = 0; k < figures.size(); ++k) {
      Figure& f = figures[(k + static_cast<size_t>(round)) % figures.size()];
      auto start = Steady::now();
      for (int i = 0; i < f.calls; ++i) sink += f.body();
      f.per_round.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count() /
                            f.calls);
    }
  }

  auto ratio = [&](int a, int b) {
    std::vector<double> r;
    for (int i = 0; i < rounds; ++i) r.push_back(figures[a].per_round[i] / figures[b].per_round[i]);
    return stats(r);
  };

  std::printf("%d interleaved rounds; per call, mean within a round\n", rounds);
  for (const auto& f : figures) print(f.name, stats(f.per_round), " us");
  std::printf("ratios within each round:\n");
  print("get_games dispatch / bare call (goal <= 1.3)", ratio(kGamesDispatch, kGamesBare), "");
  print("get_games writer / anchor writer", ratio(kGamesWriter, kGamesAnchor), "");
  print("get_status writer / anchor writer (goal <= 0.25)", ratio(kStatusWriter, kStatusAnchor), "");
  print("get_status dispatch / bare copy", ratio(kStatusDispatch, kStatusBare), "");
  print("get_games writer / plain writer", ratio(kGamesWriter, kGamesPlain), "");
  print("get_status writer / plain writer", ratio(kStatusWriter, kStatusPlain), "");
  std::printf("goal: get_status dispatch <= 3.5 us (median above)\n");
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
