#pragma once
// The table of the 31 commands and the decoding of their arguments, apart from
// the bodies, so that decoding can be exercised on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/args.h"
#include "core/result.h"
#include "model/records.h"

namespace tovrin::commands {

enum class CommandId {
  GetGames, AddGame, UpdateGame, DeleteGame, ReorderGames,
  GetCompanions, AddCompanion, UpdateCompanion, DeleteCompanion,
  GetGameCompanions, AddGameCompanion, UpdateGameCompanion, RemoveGameCompanion, ReorderGameCompanions,
  GetStatus, LaunchCompanionCmd, KillCompanionCmd, LaunchAllCompanions, LaunchGame,
  GetSessions, GetStats, GetWeeklyChart, GetSettings, UpdateSetting,
  ExtractIcon, GetAppInfo, TriggerCheckForUpdates,
  ScanInstalledGames, ScanInstalledCompanions, GetGamePresets, GetCompanionPresets,
};

// What a command takes besides its arguments.
enum class Takes { State, Handle, Nothing };

enum class ArgType {
  I64, OptionalI64, I32, Text, I64List,
  NewGameRecord, GameRecord, NewCompanionRecord, CompanionRecord,
  NewGameCompanionRecord, UpdateGameCompanionRecord,
};

struct ArgSpec {
  const char* key;
  ArgType type;
};

struct CommandSpec {
  const char* name;
  CommandId id;
  Takes takes;
  std::vector<ArgSpec> args;  // in decoding order
};

using ArgValue = std::variant<int64_t, std::optional<int64_t>, int32_t, std::string, std::vector<int64_t>,
                              NewGame, Game, NewCompanion, Companion, NewGameCompanion, UpdateGameCompanion>;

const std::vector<CommandSpec>& command_table();

// The command of exactly this name, or nullptr.
const CommandSpec* find_command(std::string_view name);

// All arguments in table order; the first failure is the answer's text and
// later arguments are not read. A command without arguments never looks at
// the payload.
Result<std::vector<ArgValue>> decode_arguments(const CommandSpec& command, const Payload& payload);

}  // namespace tovrin::commands
