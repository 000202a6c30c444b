#include "remembered/remembered_companions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "core/poison_mutex.h"
#include "core/small_file.h"
#include "launcher/launcher.h"
#include "monitor/monitor.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::launcher::remembered"); }

// A few hundred bytes per companion; anything near this is not our file.
constexpr size_t kMaxFileBytes = 1 << 20;

std::optional<RememberedCompanion> entry_of(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto game = item.find("game_id");
  const auto companion = item.find("companion_id");
  const auto pid = item.find("pid");
  const auto start = item.find("start_time");
  if (game == item.end() || !game->is_number_integer() || companion == item.end() ||
      !companion->is_number_integer() || pid == item.end() || !pid->is_number_unsigned() ||
      start == item.end() || !start->is_number_unsigned()) {
    return std::nullopt;
  }
  const uint64_t pid_value = pid->get<uint64_t>();
  if (pid_value == 0 || pid_value > UINT32_MAX) return std::nullopt;
  return RememberedCompanion{game->get<int64_t>(), companion->get<int64_t>(), static_cast<uint32_t>(pid_value),
                             start->get<uint64_t>()};
}

// Keeps the file in step with the pids of game_statuses. Called under its
// lock, so one change at a time.
class FileKeeper {
 public:
  FileKeeper(std::filesystem::path file, ProcessService& processes,
             std::map<uint32_t, uint64_t> known_starts)
      : file_(std::move(file)), processes_(processes), starts_(std::move(known_starts)) {}

  void follow(const std::vector<CompanionPid>& pids) {
    std::vector<RememberedCompanion> entries;
    std::map<uint32_t, uint64_t> starts;
    for (const CompanionPid& tracked : pids) {
      auto known = starts_.find(tracked.pid);
      std::optional<uint64_t> start;
      if (known != starts_.end()) start = known->second;
      else start = processes_.start_time(tracked.pid);
      // Gone before it could be written down: nothing to take back later.
      if (!start) continue;
      starts[tracked.pid] = *start;
      entries.push_back(RememberedCompanion{tracked.game_id, tracked.companion_id, tracked.pid, *start});
    }
    starts_ = std::move(starts);
    if (auto written = write_remembered_companions(file_, entries); !written) {
      logger()->error("Failed to remember the running companions in {}: {}", file_.string(), written.error());
    }
  }

 private:
  std::filesystem::path file_;
  ProcessService& processes_;
  std::map<uint32_t, uint64_t> starts_;  // of the pids last written
};

// What the start needs to know of a remembered companion's game.
struct GameNow {
  bool running = false;                // by the monitor's own rule
  std::map<int64_t, bool> auto_close;  // its linked companions
};

// The games of the entries as they are now; a game that is gone, or whose
// links cannot be read, links nothing.
std::map<int64_t, GameNow> games_of(AppState& state, ProcessService& processes,
                                    const std::vector<RememberedCompanion>& entries) {
  std::map<int64_t, GameNow> games;
  if (entries.empty()) return games;
  const RunningNames names(collect_running_process_names(processes));
  auto db = TOVRIN_LOCK_OR_RETURN(state.db, logger()->error, "db to take back the companions", games);
  auto all = db->get_games();
  for (const auto& entry : entries) {
    if (games.count(entry.game_id)) continue;
    GameNow& now = games[entry.game_id];
    if (!all) continue;
    auto game = std::find_if(all->begin(), all->end(), [&](const Game& g) { return g.id == entry.game_id; });
    if (game == all->end()) continue;
    now.running = names.matches(game->exe_name);
    auto links = db->get_game_companions(entry.game_id);
    if (!links) continue;
    for (const auto& link : *links) now.auto_close[link.companion_id] = link.auto_close;
  }
  return games;
}

}  // namespace

std::vector<RememberedCompanion> read_remembered_companions(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return {};
  auto text = read_small_file(file.string(), kMaxFileBytes);
  json document = text ? parse_json<json>(*text) : json(nullptr);
  const json* list = nullptr;
  if (document.is_object()) {
    auto it = document.find("companions");
    if (it != document.end() && it->is_array()) list = &*it;
  }
  std::vector<RememberedCompanion> entries;
  if (list) {
    for (const json& item : *list) {
      auto entry = entry_of(item);
      if (!entry) {
        list = nullptr;
        break;
      }
      entries.push_back(*entry);
    }
  }
  if (!list) {
    logger()->warn("Ignoring {}: not a list of companions this program started", file.string());
    return {};
  }
  return entries;
}

Result<void> write_remembered_companions(const std::filesystem::path& file,
                                         const std::vector<RememberedCompanion>& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& entry : entries) {
    list.push_back(ordered_json{{"game_id", entry.game_id},
                                {"companion_id", entry.companion_id},
                                {"pid", entry.pid},
                                {"start_time", entry.start_time}});
  }
  const std::string text = write_json(ordered_json{{"companions", std::move(list)}}) + "\n";
  std::string error;
  if (!write_file_atomic(file.string(), text.data(), text.size(), error)) return make_error(error);
  return {};
}

std::vector<RememberedCompanion> take_back_remembered_companions(const AppHandle& app,
                                                                 const std::filesystem::path& file) {
  AppState& state = *app.state;
  ProcessService& processes = app.process_service();
  const std::vector<RememberedCompanion> remembered = read_remembered_companions(file);
  const auto games = games_of(state, processes, remembered);

  std::vector<RememberedCompanion> taken;
  std::map<uint32_t, uint64_t> starts;
  for (const auto& entry : remembered) {
    // A pid whose start time differs is another process now, perhaps one the
    // player started: never ours.
    if (processes.start_time(entry.pid) != entry.start_time) continue;
    auto known = games.find(entry.game_id);
    if (known == games.end()) continue;
    const GameNow& game = known->second;
    auto link = game.auto_close.find(entry.companion_id);
    if (link == game.auto_close.end()) continue;
    processes.adopt(entry.pid, entry.start_time);
    if (!game.running) {
      // The game stopped while the program was away: what its stop would
      // have done is done now, and the companion is ours no more.
      if (link->second) {
        logger()->info("Game game_id={} stopped meanwhile: closing companion_id={} (PID {})", entry.game_id,
                       entry.companion_id, entry.pid);
        kill_process(processes, entry.pid);
      }
      continue;
    }
    starts[entry.pid] = entry.start_time;
    taken.push_back(entry);
    logger()->info("Companion companion_id={} (PID {}) of game_id={} still runs: taken back", entry.companion_id,
                   entry.pid, entry.game_id);
  }

  auto keeper = std::make_shared<FileKeeper>(file, processes, std::move(starts));
  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error,
                                        "game_statuses to take back the companions", taken);
  for (const auto& entry : taken) statuses->adopt_companion(entry.game_id, entry.companion_id, entry.pid);
  statuses->watch_companion_pids([keeper](const std::vector<CompanionPid>& pids) { keeper->follow(pids); });
  // The ones that ended meanwhile leave the file now.
  keeper->follow(statuses->companion_pids());
  return taken;
}

}  // namespace tovrin
