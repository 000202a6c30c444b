// Times the database operations the monitor and the page call most, on a
// library far larger than a player's: 50 games, 200 companions, 1000 links and
// 100000 closed sessions. Prints the median of repeated runs.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/json_readers.h"
#include "model/json_writer.h"
#include "support/temp_dir.h"

namespace {

using namespace tovrin;

// A Clock whose time is the public field ms, so callers move time by assigning to it;
// fill_sessions advances it and every later query sees the time where filling stopped.
class StepClock final : public Clock {
 public:
  int64_t now_unix_ms() const override { return ms; }
  int64_t ms = 1735689600000;  // 2025-01-01 00:00:00 UTC
};

// Runs fn `runs` times and returns the element at size/2 of the sorted durations; for 200 runs
// that is index 100, the upper of the two middle values. `runs` must be at least one, since the
// median is read by index.
double median_us(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Bulk history through a second connection in one transaction; the program
// itself writes one session at a time.
void fill_sessions(const std::filesystem::path& file, const std::vector<int64_t>& game_ids,
                   StepClock& clock) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  // One transaction around all 100000 inserts, so they commit once rather than each on its own.
  sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT INTO sessions (game_id, started_at, ended_at, duration_secs) "
                     "VALUES (?1, ?2, ?3, 1800)",
                     -1, &ins, nullptr);
  // Games are taken in turn: with 50 games, i=0 and i=50 both go to game_ids[0], so each game gets
  // 2000 sessions. Each session lasts 1800 s and the next starts 2400 s later, leaving a 600 s
  // gap.
  for (int i = 0; i < 100000; ++i) {
    std::string start = format_utc_timestamp(clock.ms / 1000);
    std::string end = format_utc_timestamp(clock.ms / 1000 + 1800);
    sqlite3_bind_int64(ins, 1, game_ids[static_cast<size_t>(i) % game_ids.size()]);
    // SQLITE_TRANSIENT makes SQLite copy the text, since start and end are destroyed at the end of
    // each iteration.
    sqlite3_bind_text(ins, 2, start.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, end.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    // Reset lets the same statement be stepped again; the next iteration overwrites all three
    // bindings.
    sqlite3_reset(ins);
    // After the loop the clock stands 100000 × 2400 s past its start, 600 s after the last session
    // ended.
    clock.ms += 2400 * 1000;
  }
  sqlite3_finalize(ins);
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
}

}  // namespace

int main() {
  const testing::TempDir folder;
  const std::filesystem::path& dir = folder.path();
  {
    auto opened = Database::open(dir);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      return 1;
    }
    Database db = std::move(opened).value();
    StepClock clock;

    std::vector<int64_t> game_ids;
    for (int i = 0; i < 50; ++i) {
      NewGame g;
      g.name = "Game " + std::to_string(i);
      g.exe_name = "game" + std::to_string(i) + ".exe";
      game_ids.push_back(db.add_game(g)->id);
    }
    std::vector<int64_t> companion_ids;
    for (int i = 0; i < 200; ++i) {
      NewCompanion c;
      c.name = "Companion " + std::to_string(i);
      c.exe_path = "/opt/c" + std::to_string(i);
      companion_ids.push_back(db.add_companion(c)->id);
    }
    for (size_t g = 0; g < game_ids.size(); ++g) {
      for (size_t k = 0; k < 20; ++k) {
        NewGameCompanion l;
        l.game_id = game_ids[g];
        // Game g links companions (g*7+k) % 200 for k in 0..19: game 0 gets 0–19 and game 1 gets
        // 7–26. Each game thus has 20 distinct companions, neighbouring games share some, and
        // there are 1000 links in all.
        l.companion_id = companion_ids[(g * 7 + k) % companion_ids.size()];
        (void)db.add_game_companion(l);
      }
    }
    // The sessions are written through a second connection to the same file while db stays open.
    fill_sessions(dir / "data.db", game_ids, clock);

    // Each run leaves one more closed session, so game_ids[0] gains 200 sessions here.
    std::printf("insert_session + close_session:   %8.1f us (each commits on its own)\n", median_us(200, [&] {
                  auto s = db.insert_session(game_ids[0], clock);
                  (void)db.close_session(s->id, clock);
                }));
    std::printf("get_games (50):                   %8.1f us\n",
                median_us(200, [&] { (void)db.get_games(); }));
    std::printf("get_game_companions (20):         %8.1f us\n",
                median_us(200, [&] { (void)db.get_game_companions(game_ids[3]); }));
    std::printf("get_sessions (limit 50):          %8.1f us\n",
                median_us(50, [&] { (void)db.get_sessions(game_ids[3], 50); }));
    std::printf("get_stats (2000 of 100000):       %8.1f us\n",
                median_us(50, [&] { (void)db.get_stats(game_ids[3], clock); }));
    std::printf("get_weekly_chart (one game):      %8.1f us\n",
                median_us(50, [&] { (void)db.get_weekly_chart(game_ids[3], clock); }));
    std::printf("get_weekly_chart (all games):     %8.1f us\n",
                median_us(50, [&] { (void)db.get_weekly_chart(std::nullopt, clock); }));

    auto games = *db.get_games();
    std::printf("serialize_games (50):             %8.1f us\n",
                median_us(500, [&] { (void)json_text(games); }));
    // The input is parsed once from the writer's own output, so only read_json_value is timed.
    json arg = json::parse(json_text(games[0]));
    std::printf("read_json_value<Game>:             %8.1f us\n",
                median_us(2000, [&] { (void)read_json_value<Game>(arg); }));
  }
  return 0;
}
