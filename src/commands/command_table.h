#pragma once
// The page's commands, one entry each: the exact name, the keys of its
// arguments in decoding order, what the body is given before them (kNothing,
// kHandle, kState, kHandleAndState or kHandleWithState, see commands/decode.h)
// and the body. Adding a command is one entry here and its body; a body
// answering a record no command answered before gives that record a field
// list (model/record_fields.h), which the answer's writer walks.
//
// The bodies are function objects, so that code which only decodes (the
// decode tests, the fuzzer) never links them. The fuzzer's seeds pick a
// command by its position: a new one goes at the end.
#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "auto_detect/auto_detect.h"
#include "commands/bodies.h"
#include "commands/decode.h"
#include "db/database.h"
#include "icons/icons.h"
#include "launcher/launcher.h"
#include "platform/launch_plan.h"
#include "presets/presets.h"

namespace tovrin::commands {

// A body that is one function, taking the context its entry names, then the arguments.
template <auto F, typename = decltype(F)>
struct Call;
template <auto F, typename R, typename... Ps>
struct Call<F, R (*)(Ps...)> {
  R operator()(Ps... ps) const { return F(std::forward<Ps>(ps)...); }
};
template <auto F>
inline constexpr Call<F> call{};

// A body that is one Database call under `db` (see with_db).
template <auto M, typename = decltype(M)>
struct OnDb;
template <auto M, typename R, typename... Ps>
struct OnDb<M, R (Database::*)(Ps...)> {
  R operator()(AppState& state, Ps... ps) const {
    return with_db(state, [&](Database& db) { return (db.*M)(std::forward<Ps>(ps)...); });
  }
};
template <auto M>
inline constexpr OnDb<M> on_db{};

inline constexpr auto kCommands = std::tuple{
    // Data commands.
    command("get_games", kState, on_db<&Database::get_games>),
    command("add_game", {"game"}, kState, on_db<&Database::add_game>),
    command("update_game", {"game"}, kState, on_db<&Database::update_game>),
    command("delete_game", {"id"}, kState, on_db<&Database::delete_game>),
    command("reorder_games", {"ids"}, kState, call<&reorder_games>),
    command("get_companions", kState, on_db<&Database::get_companions>),
    command("add_companion", {"companion"}, kState, on_db<&Database::add_companion>),
    command("update_companion", {"companion"}, kState, on_db<&Database::update_companion>),
    command("delete_companion", {"id"}, kState, on_db<&Database::delete_companion>),
    command("get_game_companions", {"gameId"}, kState, on_db<&Database::get_game_companions>),
    command("add_game_companion", {"gc"}, kState, on_db<&Database::add_game_companion>),
    command("update_game_companion", {"gc"}, kState, on_db<&Database::update_game_companion>),
    command("remove_game_companion", {"id"}, kState, on_db<&Database::remove_game_companion>),
    command("reorder_game_companions", {"gameId", "ids"}, kState, call<&reorder_game_companions>),

    // Launch, status and service commands. The launcher reaches the state
    // through the handle, and its commands still need one registered, so that
    // they answer the missing-state text rather than run without it.
    command("get_status", kState, call<&get_status>),
    command("launch_companion_cmd", {"companionId"}, kHandleAndState, call<&launch_companion_cmd>),
    command("kill_companion_cmd", {"companionId"}, kHandleWithState,
            [](const AppHandle& app, int64_t companion_id) { return kill_companion(app, companion_id); }),
    // The links are read in the commands' order; the waits come later.
    command("launch_all_companions", {"gameId"}, kHandleWithState,
            [](const AppHandle& app, int64_t game_id) {
              return Later<std::vector<CompanionStatus>>{prepare_launch_run(app, game_id)};
            }),
    command("launch_game", {"id"}, kHandleAndState, call<&launch_game>),
    command("get_sessions", {"gameId", "limit"}, kState, call<&get_sessions>),
    command("get_stats", {"gameId"}, kHandleAndState, call<&get_stats>),
    command("get_weekly_chart", {"gameId"}, kHandleAndState, call<&get_weekly_chart>),
    command("get_settings", kState, on_db<&Database::get_settings>),
    command("update_setting", {"key", "value"}, kState, on_db<&Database::set_setting>),
    command("extract_icon", {"exePath"}, kNothing, call<&extract_icon>),
    command("get_app_info", kHandle, call<&get_app_info>),
    command("trigger_check_for_updates", kHandle, call<&trigger_check_for_updates>),

    // Discovery: never fails.
    command("scan_installed_games", kNothing,
            [] { return Later<std::vector<DetectedGame>>{[] { return scan_installed_games(); }}; }),
    command("scan_installed_companions", kNothing,
            [] { return Later<std::vector<DetectedCompanion>>{[] { return scan_installed_companions(); }}; }),
    command("get_game_presets", kNothing, call<&get_game_presets>),
    command("get_companion_presets", kNothing, call<&get_companion_presets>),

    // Whether a stored path still leads to its program; looks, takes no lock.
    command("program_exists", {"exePath"}, kNothing, call<&program_exists>),
};

inline constexpr size_t kCommandCount = std::tuple_size_v<std::remove_const_t<decltype(kCommands)>>;

// Whether no two entries share a name: the page finds a command by its name
// alone, so a second entry of the same name could never be reached.
consteval bool names_are_distinct() {
  return []<size_t... I>(std::index_sequence<I...>) {
    const std::array<std::string_view, kCommandCount> names{std::get<I>(kCommands).name...};
    for (size_t a = 0; a < names.size(); ++a) {
      for (size_t b = a + 1; b < names.size(); ++b) {
        if (names[a] == names[b]) return false;
      }
    }
    return true;
  }(std::make_index_sequence<kCommandCount>{});
}
static_assert(names_are_distinct(), "two entries of kCommands have the same name: give each command its own");

// The position of the command of exactly this name, or kCommandCount.
consteval size_t command_index(std::string_view name) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    size_t found = kCommandCount;
    ((std::get<I>(kCommands).name == name ? (found = I) : 0), ...);
    return found;
  }(std::make_index_sequence<kCommandCount>{});
}

}  // namespace tovrin::commands
