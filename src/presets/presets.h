#pragma once
// The built-in catalogue of games and companion programs the scans look for.
// The document is compiled in and read again, strictly, on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/record_fields.h"

namespace tovrin {

struct GamePreset {
  std::string id;
  std::string name;
  std::vector<std::string> exe_names;
  std::string icon;
  std::string color;
  std::vector<std::string> paths;
  std::optional<std::string> steam_folder;

  bool operator==(const GamePreset&) const = default;
};

struct CompanionPreset {
  std::string id;
  std::string name;
  std::string icon;
  std::vector<std::string> paths;
  std::int32_t recommended_delay = 0;
  bool recommended_auto_close = false;
  std::optional<std::string> notes;

  bool operator==(const CompanionPreset&) const = default;
};

struct PresetsFile {
  std::vector<CompanionPreset> companions;
  std::vector<GamePreset> games;
};

// The built-in document, byte for byte.
std::string_view presets_json();

// Strict reader; the error text ends in " at line L column C".
Result<PresetsFile> parse_presets_file(std::string_view text);

// A fresh reading of the built-in document; logs and gives none on failure.
std::optional<PresetsFile> load_presets();
// The same for another document text (what load_presets does with the built-in one).
std::optional<PresetsFile> load_presets(std::string_view document);

// Bodies of the commands get_game_presets / get_companion_presets: the list,
// or empty when the document cannot be read.
std::vector<GamePreset> get_game_presets();
std::vector<CompanionPreset> get_companion_presets();

// The fields in declaration order: the JSON form's keys (every member written)
// and the order of the document's array form. The reader takes the fields
// after the `required` leading ones as defaulted.
template <>
struct RecordFields<GamePreset> {
  using P = GamePreset;
  static constexpr std::string_view name = "GamePreset";
  // `paths` and `steam_folder` may be left out.
  static constexpr size_t required = 5;
  static constexpr auto fields =
      std::make_tuple(field("id", &P::id), field("name", &P::name), field("exe_names", &P::exe_names),
                      field("icon", &P::icon), field("color", &P::color), field("paths", &P::paths),
                      field("steam_folder", &P::steam_folder));
};

template <>
struct RecordFields<CompanionPreset> {
  using P = CompanionPreset;
  static constexpr std::string_view name = "CompanionPreset";
  // `notes` may be left out.
  static constexpr size_t required = 6;
  static constexpr auto fields =
      std::make_tuple(field("id", &P::id), field("name", &P::name), field("icon", &P::icon),
                      field("paths", &P::paths), field("recommended_delay", &P::recommended_delay),
                      field("recommended_auto_close", &P::recommended_auto_close), field("notes", &P::notes));
};

template <>
struct RecordFields<PresetsFile> {
  static constexpr std::string_view name = "PresetsFile";
  static constexpr auto fields =
      std::make_tuple(field("companions", &PresetsFile::companions), field("games", &PresetsFile::games));
};

}  // namespace tovrin
