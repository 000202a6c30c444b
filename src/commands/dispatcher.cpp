#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "auto_detect/auto_detect.h"
#include "commands/args.h"
#include "commands/bodies.h"
#include "commands/decode.h"
#include "core/json.h"
#include "icons/icons.h"
#include "launcher/launcher.h"
#include "model/json_writers.h"
#include "presets/presets.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace tovrin {

namespace {

using commands::ArgValue;
using commands::CommandId;
using commands::CommandSpec;
using commands::Takes;

Answer success(std::string json_text) { return Answer{true, std::move(json_text)}; }
Answer failure(std::string text) { return Answer{false, std::move(text)}; }

std::string bool_json(bool value) { return value ? "true" : "false"; }

// A body's Result answered through a writer of its value.
template <typename T, typename Write>
Answer answer(Result<T> result, Write write) {
  if (!result) return failure(result.error());
  return success(write(*result));
}

// Commands that reach AppState, directly or through the handle.
bool needs_state(const CommandSpec& entry) {
  switch (entry.id) {
    case CommandId::GetAppInfo:
    case CommandId::TriggerCheckForUpdates: return false;
    default: return entry.takes != Takes::Nothing;
  }
}

std::string missing_state_text(std::string_view command) {
  return fmt::format(
      "the application state is not registered for argument `state` of command `{}`; register the state before "
      "using this command",
      command);
}

template <typename T>
T take(std::vector<ArgValue>& values, size_t index) {
  return std::move(std::get<T>(values.at(index)));
}

Answer run(AppHandle& app, const CommandSpec& entry, std::vector<ArgValue> a) {
  using C = CommandId;
  AppState* state = app.state.get();
  switch (entry.id) {
    // Data commands: one Database call under `db`.
    case C::GetGames: return answer(commands::get_games(*state), [](auto& v) { return serialize_games(v); });
    case C::AddGame:
      return answer(commands::add_game(*state, take<NewGame>(a, 0)), [](auto& v) { return serialize_game(v); });
    case C::UpdateGame:
      return answer(commands::update_game(*state, take<Game>(a, 0)), [](auto& v) { return serialize_game(v); });
    case C::DeleteGame: return answer(commands::delete_game(*state, take<int64_t>(a, 0)), bool_json);
    case C::ReorderGames:
      return answer(commands::reorder_games(*state, take<std::vector<int64_t>>(a, 0)), bool_json);
    case C::GetCompanions:
      return answer(commands::get_companions(*state), [](auto& v) { return serialize_companions(v); });
    case C::AddCompanion:
      return answer(commands::add_companion(*state, take<NewCompanion>(a, 0)),
                    [](auto& v) { return serialize_companion(v); });
    case C::UpdateCompanion:
      return answer(commands::update_companion(*state, take<Companion>(a, 0)),
                    [](auto& v) { return serialize_companion(v); });
    case C::DeleteCompanion: return answer(commands::delete_companion(*state, take<int64_t>(a, 0)), bool_json);
    case C::GetGameCompanions:
      return answer(commands::get_game_companions(*state, take<int64_t>(a, 0)),
                    [](auto& v) { return serialize_game_companions(v); });
    case C::AddGameCompanion:
      return answer(commands::add_game_companion(*state, take<NewGameCompanion>(a, 0)),
                    [](auto& v) { return serialize_game_companion(v); });
    case C::UpdateGameCompanion:
      return answer(commands::update_game_companion(*state, take<UpdateGameCompanion>(a, 0)),
                    [](auto& v) { return serialize_game_companion(v); });
    case C::RemoveGameCompanion:
      return answer(commands::remove_game_companion(*state, take<int64_t>(a, 0)), bool_json);
    case C::ReorderGameCompanions: {
      const int64_t game_id = take<int64_t>(a, 0);
      return answer(commands::reorder_game_companions(*state, game_id, take<std::vector<int64_t>>(a, 1)),
                    bool_json);
    }
    case C::GetSessions: {
      const int64_t game_id = take<int64_t>(a, 0);
      return answer(commands::get_sessions(*state, game_id, take<int32_t>(a, 1)),
                    [](auto& v) { return serialize_sessions(v); });
    }
    case C::GetStats:
      return answer(commands::get_stats(*state, take<int64_t>(a, 0), app.clock_service()),
                    [](auto& v) { return serialize_game_stats(v); });
    case C::GetWeeklyChart:
      return answer(commands::get_weekly_chart(*state, take<std::optional<int64_t>>(a, 0), app.clock_service()),
                    [](auto& v) { return serialize_chart_days(v); });
    case C::GetSettings:
      return answer(commands::get_settings(*state), [](auto& v) { return serialize_settings(v); });
    case C::UpdateSetting: {
      std::string key = take<std::string>(a, 0);
      return answer(commands::update_setting(*state, key, take<std::string>(a, 1)), bool_json);
    }

    // Launch, status and service commands.
    case C::GetStatus:
      return answer(commands::get_status(*state), [](auto& v) { return serialize_game_statuses(v); });
    case C::LaunchCompanionCmd:
      return answer(commands::launch_companion_cmd(app, take<int64_t>(a, 0)),
                    [](auto& v) { return serialize_companion_status(v); });
    case C::KillCompanionCmd: return success(bool_json(kill_companion(app, take<int64_t>(a, 0))));
    case C::LaunchAllCompanions:
      return success(serialize_companion_statuses(launch_companions(app, take<int64_t>(a, 0))));
    case C::LaunchGame: return answer(commands::launch_game(app, take<int64_t>(a, 0)), bool_json);
    case C::ExtractIcon: {
      std::optional<std::string> icon = extract_icon(take<std::string>(a, 0));
      return success(icon ? quote_json(*icon) : "null");
    }
    case C::GetAppInfo: return success(serialize_app_info(commands::get_app_info(app)));
    case C::TriggerCheckForUpdates: {
      Result<void> sent = commands::trigger_check_for_updates(app);
      return sent ? success("null") : failure(sent.error());
    }

    // Discovery: never fails.
    case C::ScanInstalledGames: return success(write_json(to_json_value(scan_installed_games())));
    case C::ScanInstalledCompanions: return success(write_json(to_json_value(scan_installed_companions())));
    case C::GetGamePresets: return success(write_json(to_json_value(get_game_presets())));
    case C::GetCompanionPresets: return success(write_json(to_json_value(get_companion_presets())));
  }
  return failure(command_not_found_text(entry.name));
}

}  // namespace

bool is_command(std::string_view name) { return commands::find_command(name) != nullptr; }

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::optional<Answer> invoke_handler(AppHandle& app, const CommandRequest& request) {
  const CommandSpec* entry = commands::find_command(request.name);
  if (!entry) return std::nullopt;
  try {
    if (needs_state(*entry) && !app.state) return failure(missing_state_text(entry->name));
    // A command without arguments never looks at its payload.
    commands::Payload payload;
    if (!entry->args.empty()) payload = commands::Payload::from_text(request.args_json, request.raw_payload);
    auto values = commands::decode_arguments(*entry, payload);
    if (!values) return failure(values.error());
    return run(app, *entry, std::move(*values));
  } catch (const std::exception& e) {
    return failure(e.what());
  } catch (...) {
    return failure(fmt::format("command {} failed with an unknown exception", entry->name));
  }
}

Answer invoke_command(AppHandle& app, const CommandRequest& request) {
  std::optional<Answer> answer = invoke_handler(app, request);
  if (!answer) return failure(command_not_found_text(request.name));
  return std::move(*answer);
}

}  // namespace tovrin
