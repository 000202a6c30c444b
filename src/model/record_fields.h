/*
 * Lists each record's fields as a tuple of Field values, each a key name plus a pointer to member,
 * and gives generic code a way to walk them. for_each_field calls a function once per field in
 * order, field_count counts the fields, and FieldRecord tells whether a type has such a list.
 * is_optional_v and is_vector_v let writers pick a case by member type. The specialisations that
 * follow give the lists for the records of model/records.h, and their order fixes the key order of
 * both writers.
 */
#pragma once
// Each record's fields, once and in order. The order is the JSON key order of
// the writer, the array form the readers accept and the column order of the
// store's rows; the writer (model/json_writer.h), the readers and the row
// mapping all walk these lists, so a field added here is added everywhere.
// Records of other modules (presets, scan results) keep their lists beside
// their declarations.
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "model/records.h"

namespace tovrin {

// One field: its key (also its column name) and where it lives in the record.
template <typename R, typename T>
struct Field {
  using Record = R;
  using Type = T;
  // The key text, taken from a string literal in each list, so it lives as long as the program.
  std::string_view name;
  // A pointer to member; record.*member reaches the value, and its type T is what writers and
  // hints switch on.
  T R::* member;
};

// Deduces R and T from the member pointer, so each list entry needs only the key and
// &Record::member. For example, field("id", &Game::id) gives Field<Game, int64_t>.
template <typename R, typename T>
constexpr Field<R, T> field(std::string_view name, T R::* member) {
  return {name, member};
}

// Specialised per record: `name` as the readers' error texts spell it and
// `fields`, a tuple of Field in order.
template <typename R>
struct RecordFields;

// True for any type with a RecordFields specialisation that declares a static fields. The primary
// template is only declared, so other types fail the check.
template <typename R>
concept FieldRecord = requires { RecordFields<R>::fields; };

// Calls fn(field) for each field of R in order.
template <typename R, typename Fn>
constexpr void for_each_field(Fn&& fn) {
  // std::apply unpacks the tuple and the comma fold calls fn left to right, once per Field. Each
  // call gets its own Field<R, T> type, so fn must accept all of them, as a generic lambda does.
  std::apply([&](const auto&... f) { (fn(f), ...); }, RecordFields<R>::fields);
}

template <typename T>
inline constexpr bool is_optional_v = false;
// Only an unqualified std::optional<T> or std::vector<T> matches; any other type gives false.
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <typename T>
inline constexpr bool is_vector_v = false;
template <typename T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

// The tuple's element count; decay_t strips the const of the constexpr member. For example, Game
// has 11 fields and GameEventPayload has 1.
template <typename R>
inline constexpr size_t field_count = std::tuple_size_v<std::decay_t<decltype(RecordFields<R>::fields)>>;

// Keys match the member names, and this order, from id to sort_order, is the key order of the
// text.
template <>
struct RecordFields<Game> {
  static constexpr std::string_view name = "Game";
  static constexpr auto fields =
      std::make_tuple(field("id", &Game::id), field("name", &Game::name), field("exe_name", &Game::exe_name),
                      field("exe_path", &Game::exe_path), field("icon", &Game::icon),
                      field("color", &Game::color), field("detect_method", &Game::detect_method),
                      field("poll_interval", &Game::poll_interval), field("auto_launch", &Game::auto_launch),
                      field("quick_launch", &Game::quick_launch), field("sort_order", &Game::sort_order));
};

// Game's keys without id and sort_order; every member but name and exe_name is optional.
template <>
struct RecordFields<NewGame> {
  static constexpr std::string_view name = "NewGame";
  static constexpr auto fields = std::make_tuple(
      field("name", &NewGame::name), field("exe_name", &NewGame::exe_name),
      field("exe_path", &NewGame::exe_path), field("icon", &NewGame::icon), field("color", &NewGame::color),
      field("detect_method", &NewGame::detect_method), field("poll_interval", &NewGame::poll_interval),
      field("auto_launch", &NewGame::auto_launch), field("quick_launch", &NewGame::quick_launch));
};

// All six members are plain values, so every key always carries a value.
template <>
struct RecordFields<Companion> {
  static constexpr std::string_view name = "Companion";
  static constexpr auto fields =
      std::make_tuple(field("id", &Companion::id), field("name", &Companion::name),
                      field("exe_path", &Companion::exe_path), field("icon", &Companion::icon),
                      field("args", &Companion::args), field("working_dir", &Companion::working_dir));
};

template <>
struct RecordFields<NewCompanion> {
  static constexpr std::string_view name = "NewCompanion";
  static constexpr auto fields =
      std::make_tuple(field("name", &NewCompanion::name), field("exe_path", &NewCompanion::exe_path),
                      field("icon", &NewCompanion::icon), field("args", &NewCompanion::args),
                      field("working_dir", &NewCompanion::working_dir));
};

// The last field is a whole Companion with its own list, so writers nest it as an object under
// "companion".
template <>
struct RecordFields<GameCompanion> {
  static constexpr std::string_view name = "GameCompanion";
  static constexpr auto fields = std::make_tuple(
      field("id", &GameCompanion::id), field("game_id", &GameCompanion::game_id),
      field("companion_id", &GameCompanion::companion_id),
      field("launch_delay", &GameCompanion::launch_delay), field("auto_close", &GameCompanion::auto_close),
      field("enabled", &GameCompanion::enabled), field("sort_order", &GameCompanion::sort_order),
      field("companion", &GameCompanion::companion));
};

template <>
struct RecordFields<NewGameCompanion> {
  static constexpr std::string_view name = "NewGameCompanion";
  static constexpr auto fields = std::make_tuple(
      field("game_id", &NewGameCompanion::game_id), field("companion_id", &NewGameCompanion::companion_id),
      field("launch_delay", &NewGameCompanion::launch_delay),
      field("auto_close", &NewGameCompanion::auto_close), field("enabled", &NewGameCompanion::enabled));
};

// The id plus the editable values; none of these members is optional.
template <>
struct RecordFields<UpdateGameCompanion> {
  static constexpr std::string_view name = "UpdateGameCompanion";
  static constexpr auto fields = std::make_tuple(
      field("id", &UpdateGameCompanion::id), field("launch_delay", &UpdateGameCompanion::launch_delay),
      field("auto_close", &UpdateGameCompanion::auto_close), field("enabled", &UpdateGameCompanion::enabled),
      field("sort_order", &UpdateGameCompanion::sort_order));
};

// ended_at and duration_secs are optional members, so an open session has both written as null.
template <>
struct RecordFields<Session> {
  static constexpr std::string_view name = "Session";
  static constexpr auto fields =
      std::make_tuple(field("id", &Session::id), field("game_id", &Session::game_id),
                      field("started_at", &Session::started_at), field("ended_at", &Session::ended_at),
                      field("duration_secs", &Session::duration_secs),
                      field("companions_launched", &Session::companions_launched));
};

// status is a CompanionState, written as its text; pid, error and detail are written as null when
// absent.
template <>
struct RecordFields<CompanionStatus> {
  static constexpr std::string_view name = "CompanionStatus";
  static constexpr auto fields =
      std::make_tuple(field("companion_id", &CompanionStatus::companion_id),
                      field("pid", &CompanionStatus::pid), field("status", &CompanionStatus::status),
                      field("error", &CompanionStatus::error), field("detail", &CompanionStatus::detail));
};

// companion_statuses holds CompanionStatus records, so it is written as an array of objects.
template <>
struct RecordFields<GameStatus> {
  static constexpr std::string_view name = "GameStatus";
  static constexpr auto fields =
      std::make_tuple(field("game_id", &GameStatus::game_id), field("running", &GameStatus::running),
                      field("session_start", &GameStatus::session_start),
                      field("companion_statuses", &GameStatus::companion_statuses));
};

// A single field, so the object is {"game_id":N}.
template <>
struct RecordFields<GameEventPayload> {
  static constexpr std::string_view name = "GameEventPayload";
  static constexpr auto fields = std::make_tuple(field("game_id", &GameEventPayload::game_id));
};

// Three of the four members are doubles, and total_sessions is an integer.
template <>
struct RecordFields<GameStats> {
  static constexpr std::string_view name = "GameStats";
  static constexpr auto fields = std::make_tuple(field("total_hours", &GameStats::total_hours),
                                                 field("this_week_hours", &GameStats::this_week_hours),
                                                 field("total_sessions", &GameStats::total_sessions),
                                                 field("avg_session_mins", &GameStats::avg_session_mins));
};

// date is text and hours a double.
template <>
struct RecordFields<ChartDay> {
  static constexpr std::string_view name = "ChartDay";
  static constexpr auto fields =
      std::make_tuple(field("date", &ChartDay::date), field("hours", &ChartDay::hours));
};

// Three string members, so no value is ever null.
template <>
struct RecordFields<AppInfo> {
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields =
      std::make_tuple(field("name", &AppInfo::name), field("version", &AppInfo::version),
                      field("data_dir", &AppInfo::data_dir));
};

}  // namespace tovrin
