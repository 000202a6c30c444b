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
#include "platform/steam.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::launcher::remembered"); }

// A few hundred bytes per companion; anything near this is not our file.
constexpr size_t kMaxFileBytes = 1 << 20;

std::optional<RememberedCompanion> entry_of(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto game = item.find("game_id");
  const auto companion = item.find("companion_id");
  const auto pid = item.find("pid");
  const auto start = item.find("start_time");
  const auto running = item.find("game_running");
  if (game == item.end() || !game->is_number_integer() || companion == item.end() ||
      !companion->is_number_integer() || pid == item.end() || !pid->is_number_unsigned() ||
      start == item.end() || !start->is_number_unsigned() ||
      (running != item.end() && !running->is_boolean())) {
    return std::nullopt;
  }
  const uint64_t pid_value = pid->get<uint64_t>();
  if (pid_value == 0 || pid_value > UINT32_MAX) return std::nullopt;
  // An earlier program wrote companions of running games alone.
  const bool game_running = running == item.end() || running->get<bool>();
  return RememberedCompanion{game->get<int64_t>(), companion->get<int64_t>(),
                             static_cast<uint32_t>(pid_value), start->get<uint64_t>(), game_running};
}

// Keeps the file in step with the pids of game_statuses. Called under its
// lock, so one change at a time.
class FileKeeper {
 public:
  FileKeeper(fs::path file, ProcessService& processes, std::string boot_id,
             std::map<uint32_t, uint64_t> known_starts)
      : file_(std::move(file)),
        processes_(processes),
        boot_id_(std::move(boot_id)),
        starts_(std::move(known_starts)) {}

  void follow(const std::vector<CompanionPid>& pids) {
    std::vector<RememberedCompanion> entries;
    std::map<uint32_t, uint64_t> starts;
    for (const CompanionPid& tracked : pids) {
      auto known = starts_.find(tracked.pid);
      std::optional<uint64_t> start;
      if (known != starts_.end())
        start = known->second;
      else
        start = processes_.start_time(tracked.pid);
      // Gone before it could be written down: nothing to take back later.
      if (!start) continue;
      starts[tracked.pid] = *start;
      entries.push_back(RememberedCompanion{tracked.game_id, tracked.companion_id, tracked.pid, *start,
                                            tracked.game_running});
    }
    starts_ = std::move(starts);
    if (auto written = write_remembered_companions(file_, boot_id_, entries); !written) {
      logger()->error("Failed to remember the running companions in {}: {}", file_.string(), written.error());
    }
  }

 private:
  fs::path file_;
  ProcessService& processes_;
  std::string boot_id_;
  std::map<uint32_t, uint64_t> starts_;  // of the pids last written
};

// What the start needs to know of a remembered companion's link.
struct LinkNow {
  std::string name;
  std::string exe_path;
  bool closes_with_game = false;  // auto-close, or a program of a Proton prefix
};

// What the start needs to know of a remembered companion's game.
struct GameNow {
  bool running = false;  // by the monitor's own rule
  std::map<int64_t, LinkNow> links;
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
    for (const auto& link : *links) {
      const bool closes = link.auto_close || steam::proton_prefix_of(link.companion.exe_path).has_value();
      now.links.try_emplace(link.companion_id, LinkNow{link.companion.name, link.companion.exe_path, closes});
    }
  }
  return games;
}

// A file that is not ours as a whole goes aside, as a browser keeps a
// preferences file it cannot read, so a fresh one can follow and the old one
// can still be looked at.
void keep_aside(const fs::path& file, const std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
    logger()->error("Cannot read {} ({}): no companion it may list is taken back", file.string(), why);
    return;
  }
  fs::path aside = file;
  aside += kUnreadableSuffix;
  fs::rename(file, aside, ec);
  if (ec) {
    logger()->error("Cannot read {} ({}), nor keep it aside as {}: {}", file.string(), why, aside.string(),
                    ec.message());
    return;
  }
  logger()->error("Cannot read {} ({}): kept aside as {}; no companion it lists is taken back", file.string(),
                  why, aside.string());
}

void report_owed_closing(const CompanionClosing& closing, CloseOutcome outcome) {
  switch (outcome) {
    case CloseOutcome::Closed:
      logger()->info("Game game_id={} stopped meanwhile: closed companion_id={} (PID {})", closing.game_id,
                     closing.companion_id, closing.pid);
      break;
    case CloseOutcome::Refused:
      logger()->error(
          "Game game_id={} stopped meanwhile: the system refused to close companion_id={} (PID {})",
          closing.game_id, closing.companion_id, closing.pid);
      break;
    case CloseOutcome::Survived:
      logger()->error(
          "Game game_id={} stopped meanwhile: companion_id={} (PID {}) still runs after it was killed",
          closing.game_id, closing.companion_id, closing.pid);
      break;
    case CloseOutcome::Gone:
      break;
  }
}

}  // namespace

RememberedList read_remembered_companions(const fs::path& file) {
  RememberedList list;
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return list;
  if (!fs::is_regular_file(status)) {
    list.unreadable = "it is not a regular file";
    return list;
  }
  auto text = read_small_file(file.string(), kMaxFileBytes);
  if (!text) {
    list.unreadable = "it cannot be read, or holds more than 1 MiB";
    return list;
  }
  const json document = parse_json<json>(*text);
  const auto companions = document.is_object() ? document.find("companions") : document.end();
  if (!document.is_object() || companions == document.end() || !companions->is_array()) {
    list.unreadable = document.is_discarded() ? "it is not JSON text" : "it holds no list of companions";
    return list;
  }
  const auto boot = document.find("boot_id");
  if (boot != document.end() && boot->is_string()) list.boot_id = boot->get<std::string>();
  for (const json& item : *companions) {
    if (auto entry = entry_of(item)) {
      list.companions.push_back(*entry);
    } else {
      ++list.skipped;
    }
  }
  return list;
}

Result<void> write_remembered_companions(const fs::path& file, const std::string& boot_id,
                                         const std::vector<RememberedCompanion>& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& entry : entries) {
    list.push_back(ordered_json{{"game_id", entry.game_id},
                                {"companion_id", entry.companion_id},
                                {"pid", entry.pid},
                                {"start_time", entry.start_time},
                                {"game_running", entry.game_running}});
  }
  const std::string text =
      write_json(ordered_json{{"boot_id", boot_id}, {"companions", std::move(list)}}) + "\n";
  std::string error;
  if (!write_file_atomic(file.string(), text.data(), text.size(), error)) return make_error(error);
  return {};
}

std::vector<RememberedCompanion> take_back_remembered_companions(const AppHandle& app, const fs::path& file) {
  AppState& state = *app.state;
  ProcessService& processes = app.process_service();
  RememberedList list = read_remembered_companions(file);
  if (list.unreadable) keep_aside(file, *list.unreadable);
  if (list.skipped > 0) {
    logger()->warn("Skipped {} entr{} of {} that this program did not write", list.skipped,
                   list.skipped == 1 ? "y" : "ies", file.string());
  }
  const std::string boot = processes.boot_id();
  std::vector<RememberedCompanion> remembered;
  if (!boot.empty() && list.boot_id == boot) {
    remembered = std::move(list.companions);
  } else if (!list.companions.empty()) {
    // Start times count from the boot: after another one they name nothing.
    logger()->info("{} lists companions of another boot of the system: none is taken back", file.string());
  }
  const auto games = games_of(state, processes, remembered);

  std::vector<RememberedCompanion> taken;
  std::vector<CompanionClosing> owed;
  std::map<uint32_t, uint64_t> starts;
  std::vector<bool> seen(remembered.size(), false);
  for (size_t i = 0; i < remembered.size(); ++i) {
    if (seen[i]) continue;
    const RememberedCompanion& first = remembered[i];
    // Every game that showed this copy.
    std::vector<const RememberedCompanion*> showing;
    for (size_t j = i; j < remembered.size(); ++j) {
      const RememberedCompanion& other = remembered[j];
      if (other.pid != first.pid || other.start_time != first.start_time ||
          other.companion_id != first.companion_id) {
        continue;
      }
      seen[j] = true;
      auto game = games.find(other.game_id);
      if (game != games.end() && game->second.links.count(other.companion_id)) showing.push_back(&other);
    }
    // A pid whose start time differs is another process now, perhaps one the
    // player started: never ours.
    if (showing.empty() || processes.start_time(first.pid) != first.start_time) continue;
    const LinkNow& link = games.at(showing.front()->game_id).links.at(first.companion_id);
    if (!processes.runs_program(first.pid, link.exe_path)) {
      logger()->warn(
          "Companion companion_id={} (PID {}) is not taken back: that process no longer runs {} for "
          "this user",
          first.companion_id, first.pid, link.exe_path);
      continue;
    }
    processes.adopt(first.pid, first.start_time);
    const bool needed = std::any_of(showing.begin(), showing.end(), [&](const RememberedCompanion* e) {
      return games.at(e->game_id).running;
    });
    // A game that ran then and runs no more stopped while the program was
    // away: what its stop would have done is done now.
    auto owing = std::find_if(showing.begin(), showing.end(), [&](const RememberedCompanion* e) {
      return e->game_running && games.at(e->game_id).links.at(e->companion_id).closes_with_game;
    });
    if (!needed && owing != showing.end()) {
      owed.push_back(CompanionClosing{(*owing)->game_id, first.companion_id, link.name, first.pid});
      continue;
    }
    starts[first.pid] = first.start_time;
    for (const RememberedCompanion* entry : showing) {
      taken.push_back(*entry);
      logger()->info("Companion companion_id={} (PID {}) of game_id={} still runs: taken back",
                     entry->companion_id, entry->pid, entry->game_id);
    }
  }
  // Off the start: a companion that ignores the terminate request must not
  // hold up the window.
  if (!owed.empty()) {
    const int64_t game_id = owed.front().game_id;
    close_in_background(app, game_id, std::move(owed), report_owed_closing);
  }

  auto keeper = std::make_shared<FileKeeper>(file, processes, boot, std::move(starts));
  auto statuses = TOVRIN_LOCK_OR_RETURN(state.game_statuses, logger()->error,
                                        "game_statuses to take back the companions", taken);
  for (const auto& entry : taken) statuses->adopt_companion(entry.game_id, entry.companion_id, entry.pid);
  statuses->watch_companion_pids([keeper](const std::vector<CompanionPid>& pids) { keeper->follow(pids); });
  // The ones that ended meanwhile leave the file now.
  keeper->follow(statuses->companion_pids());
  return taken;
}

}  // namespace tovrin
