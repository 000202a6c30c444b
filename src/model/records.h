#pragma once
// The records that cross every boundary: stored rows, the page's input records
// and live state. Their field lists, which give the JSON key order, the array
// form the readers accept and the column order, are in model/record_fields.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

// One game of the library, a row of `games`.
struct Game {
  int64_t id = 0;
  std::string name;
  std::string exe_name;
  std::optional<std::string> exe_path;
  std::string icon;
  std::string color;
  std::string detect_method;
  int32_t poll_interval = 0;
  bool auto_launch = false;
  bool quick_launch = false;
  int32_t sort_order = 0;

  bool operator==(const Game&) const = default;
};

// A game to add; absent fields get their defaults in Database::add_game.
struct NewGame {
  std::string name;
  std::string exe_name;
  std::optional<std::string> exe_path;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  std::optional<std::string> detect_method;
  std::optional<int32_t> poll_interval;
  std::optional<bool> auto_launch;
  std::optional<bool> quick_launch;

  bool operator==(const NewGame&) const = default;
};

// One companion program, a row of `companions`.
struct Companion {
  int64_t id = 0;
  std::string name;
  std::string exe_path;
  std::string icon;
  std::string args;
  std::string working_dir;

  bool operator==(const Companion&) const = default;
};

struct NewCompanion {
  std::string name;
  std::string exe_path;
  std::optional<std::string> icon;
  std::optional<std::string> args;
  std::optional<std::string> working_dir;

  bool operator==(const NewCompanion&) const = default;
};

// A link of a companion to a game, joined with the companion as stored.
struct GameCompanion {
  int64_t id = 0;
  int64_t game_id = 0;
  int64_t companion_id = 0;
  int32_t launch_delay = 0;  // whole seconds; <= 0 means no wait
  bool auto_close = false;
  bool enabled = false;
  int32_t sort_order = 0;
  Companion companion;

  bool operator==(const GameCompanion&) const = default;
};

struct NewGameCompanion {
  int64_t game_id = 0;
  int64_t companion_id = 0;
  std::optional<int32_t> launch_delay;
  std::optional<bool> auto_close;
  std::optional<bool> enabled;

  bool operator==(const NewGameCompanion&) const = default;
};

// The editable values of an existing link; `id` names the link.
struct UpdateGameCompanion {
  int64_t id = 0;
  int32_t launch_delay = 0;
  bool auto_close = false;
  bool enabled = false;
  int32_t sort_order = 0;

  bool operator==(const UpdateGameCompanion&) const = default;
};

// One play session. Times are UTC text "%Y-%m-%d %H:%M:%S".
struct Session {
  int64_t id = 0;
  int64_t game_id = 0;
  std::string started_at;
  std::optional<std::string> ended_at;   // absent while open
  std::optional<int64_t> duration_secs;  // absent while open
  int32_t companions_launched = 0;

  bool operator==(const Session&) const = default;
};

enum class CompanionState { Running, Idle, Error };

// "running", "idle", "error".
std::string_view companion_state_text(CompanionState state);

struct CompanionStatus {
  CompanionStatus() = default;
  // Only a failed start has a reason, so it may be left out.
  CompanionStatus(int64_t companion_id, std::optional<uint32_t> pid, CompanionState status,
                  std::optional<std::string> error = std::nullopt,
                  std::optional<std::string> detail = std::nullopt)
      : companion_id(companion_id),
        pid(pid),
        status(status),
        error(std::move(error)),
        detail(std::move(detail)) {}

  int64_t companion_id = 0;
  std::optional<uint32_t> pid;
  CompanionState status = CompanionState::Idle;
  // With "error": why the start failed, as a short code ("not_found",
  // "not_executable", "no_wine", "no_proton", "refused", "failed"); the page
  // words it for the player. None otherwise.
  std::optional<std::string> error;
  // With "error", when known: what is missing or why the start was refused,
  // for the player (the file's path, the Proton build's name, the reason).
  std::optional<std::string> detail;

  bool operator==(const CompanionStatus&) const = default;
};

// Live status of one game.
struct GameStatus {
  int64_t game_id = 0;
  bool running = false;
  std::optional<int64_t> session_start;  // Unix time in milliseconds while running
  std::vector<CompanionStatus> companion_statuses;

  bool operator==(const GameStatus&) const = default;
};

// Payload of "game-started", "game-stopped" and "companions-closed".
struct GameEventPayload {
  int64_t game_id = 0;

  bool operator==(const GameEventPayload&) const = default;
};

struct GameStats {
  double total_hours = 0.0;
  double this_week_hours = 0.0;
  int64_t total_sessions = 0;
  double avg_session_mins = 0.0;

  bool operator==(const GameStats&) const = default;
};

// One bar of the seven-day chart; `date` is a local date "%Y-%m-%d".
struct ChartDay {
  std::string date;
  double hours = 0.0;

  bool operator==(const ChartDay&) const = default;
};

// The settings table: key to value text. Callers must not rely on its order.
using Settings = std::map<std::string, std::string>;

struct AppInfo {
  std::string name;
  std::string version;
  std::string data_dir;

  bool operator==(const AppInfo&) const = default;
};

}  // namespace tovrin
