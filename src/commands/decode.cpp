#include "commands/decode.h"

#include "model/json_readers.h"

namespace tovrin::commands {

namespace {

using A = ArgType;

std::vector<CommandSpec> make_table() {
  using T = Takes;
  using C = CommandId;
  return {
      {"get_games", C::GetGames, T::State, {}},
      {"add_game", C::AddGame, T::State, {{"game", A::NewGameRecord}}},
      {"update_game", C::UpdateGame, T::State, {{"game", A::GameRecord}}},
      {"delete_game", C::DeleteGame, T::State, {{"id", A::I64}}},
      {"reorder_games", C::ReorderGames, T::State, {{"ids", A::I64List}}},
      {"get_companions", C::GetCompanions, T::State, {}},
      {"add_companion", C::AddCompanion, T::State, {{"companion", A::NewCompanionRecord}}},
      {"update_companion", C::UpdateCompanion, T::State, {{"companion", A::CompanionRecord}}},
      {"delete_companion", C::DeleteCompanion, T::State, {{"id", A::I64}}},
      {"get_game_companions", C::GetGameCompanions, T::State, {{"gameId", A::I64}}},
      {"add_game_companion", C::AddGameCompanion, T::State, {{"gc", A::NewGameCompanionRecord}}},
      {"update_game_companion", C::UpdateGameCompanion, T::State, {{"gc", A::UpdateGameCompanionRecord}}},
      {"remove_game_companion", C::RemoveGameCompanion, T::State, {{"id", A::I64}}},
      {"reorder_game_companions", C::ReorderGameCompanions, T::State, {{"gameId", A::I64}, {"ids", A::I64List}}},
      {"get_status", C::GetStatus, T::State, {}},
      {"launch_companion_cmd", C::LaunchCompanionCmd, T::Handle, {{"companionId", A::I64}}},
      {"kill_companion_cmd", C::KillCompanionCmd, T::Handle, {{"companionId", A::I64}}},
      {"launch_all_companions", C::LaunchAllCompanions, T::Handle, {{"gameId", A::I64}}},
      {"launch_game", C::LaunchGame, T::State, {{"id", A::I64}}},
      {"get_sessions", C::GetSessions, T::State, {{"gameId", A::I64}, {"limit", A::I32}}},
      {"get_stats", C::GetStats, T::State, {{"gameId", A::I64}}},
      {"get_weekly_chart", C::GetWeeklyChart, T::State, {{"gameId", A::OptionalI64}}},
      {"get_settings", C::GetSettings, T::State, {}},
      {"update_setting", C::UpdateSetting, T::State, {{"key", A::Text}, {"value", A::Text}}},
      {"extract_icon", C::ExtractIcon, T::Nothing, {{"exePath", A::Text}}},
      {"get_app_info", C::GetAppInfo, T::Handle, {}},
      {"trigger_check_for_updates", C::TriggerCheckForUpdates, T::Handle, {}},
      {"scan_installed_games", C::ScanInstalledGames, T::Nothing, {}},
      {"scan_installed_companions", C::ScanInstalledCompanions, T::Nothing, {}},
      {"get_game_presets", C::GetGamePresets, T::Nothing, {}},
      {"get_companion_presets", C::GetCompanionPresets, T::Nothing, {}},
  };
}

template <typename T>
Result<ArgValue> as_value(Result<T> read) {
  if (!read) return make_error(read.error());
  return ArgValue{std::move(*read)};
}

Result<ArgValue> decode_one(const Args& args, const ArgSpec& entry) {
  switch (entry.type) {
    case A::I64: return as_value(args.i64(entry.key));
    case A::OptionalI64: return as_value(args.optional_i64(entry.key));
    case A::I32: return as_value(args.i32(entry.key));
    case A::Text: return as_value(args.string(entry.key));
    case A::I64List: return as_value(args.i64_list(entry.key));
    case A::NewGameRecord: return as_value(args.record<NewGame>(entry.key, &deserialize_new_game));
    case A::GameRecord: return as_value(args.record<Game>(entry.key, &deserialize_game));
    case A::NewCompanionRecord: return as_value(args.record<NewCompanion>(entry.key, &deserialize_new_companion));
    case A::CompanionRecord: return as_value(args.record<Companion>(entry.key, &deserialize_companion));
    case A::NewGameCompanionRecord:
      return as_value(args.record<NewGameCompanion>(entry.key, &deserialize_new_game_companion));
    case A::UpdateGameCompanionRecord:
      return as_value(args.record<UpdateGameCompanion>(entry.key, &deserialize_update_game_companion));
  }
  return make_error(invalid_args_text(entry.key, args.command(), "unknown argument type"));
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = make_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& entry : command_table()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

Result<std::vector<ArgValue>> decode_arguments(const CommandSpec& command, const Payload& payload) {
  std::vector<ArgValue> values;
  if (command.args.empty()) return values;
  const Args args(command.name, payload);
  for (const ArgSpec& entry : command.args) {
    Result<ArgValue> value = decode_one(args, entry);
    if (!value) return make_error(value.error());
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace tovrin::commands
