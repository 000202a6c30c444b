#pragma once
// Compact JSON text of the records sent to the page: keys in field order, every
// key present (absent optionals as null), no whitespace, doubles in shortest
// round-trip form with ".0" on whole values. Each writer appends to `out`; the
// one-argument forms return the text. List writers give a JSON array in order.
#include <string>
#include <vector>

#include "core/json.h"
#include "model/records.h"

namespace tovrin {

void serialize_game(std::string& out, const Game& game);
void serialize_companion(std::string& out, const Companion& companion);
void serialize_game_companion(std::string& out, const GameCompanion& link);
void serialize_session(std::string& out, const Session& session);
void serialize_companion_status(std::string& out, const CompanionStatus& status);
void serialize_game_status(std::string& out, const GameStatus& status);
void serialize_chart_day(std::string& out, const ChartDay& day);
void serialize_game_stats(std::string& out, const GameStats& stats);
void serialize_app_info(std::string& out, const AppInfo& info);
void serialize_game_event_payload(std::string& out, const GameEventPayload& payload);
// An object of key to value string, keys in the map's order.
void serialize_settings(std::string& out, const Settings& settings);

std::string serialize_game(const Game& game);
std::string serialize_companion(const Companion& companion);
std::string serialize_game_companion(const GameCompanion& link);
std::string serialize_session(const Session& session);
std::string serialize_companion_status(const CompanionStatus& status);
std::string serialize_game_status(const GameStatus& status);
std::string serialize_chart_day(const ChartDay& day);
std::string serialize_game_stats(const GameStats& stats);
std::string serialize_app_info(const AppInfo& info);
std::string serialize_game_event_payload(const GameEventPayload& payload);
std::string serialize_settings(const Settings& settings);

std::string serialize_games(const std::vector<Game>& games);
std::string serialize_companions(const std::vector<Companion>& companions);
std::string serialize_game_companions(const std::vector<GameCompanion>& links);
std::string serialize_sessions(const std::vector<Session>& sessions);
std::string serialize_companion_statuses(const std::vector<CompanionStatus>& statuses);
std::string serialize_game_statuses(const std::vector<GameStatus>& statuses);
std::string serialize_chart_days(const std::vector<ChartDay>& days);

// The same records as ordered_json values, for callers that build larger
// documents. write_json() of these gives the same text as serialize_*, except
// that nlohmann may write a double with one digit more than the shortest form;
// records holding doubles (ChartDay, GameStats) should go through serialize_*.
ordered_json to_ordered_json(const Game& game);
ordered_json to_ordered_json(const Companion& companion);
ordered_json to_ordered_json(const GameCompanion& link);
ordered_json to_ordered_json(const Session& session);
ordered_json to_ordered_json(const CompanionStatus& status);
ordered_json to_ordered_json(const GameStatus& status);
ordered_json to_ordered_json(const ChartDay& day);
ordered_json to_ordered_json(const GameStats& stats);
ordered_json to_ordered_json(const AppInfo& info);
ordered_json to_ordered_json(const GameEventPayload& payload);

}  // namespace tovrin
