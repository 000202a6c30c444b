/*
 * Exposes the presets document compiled into the program and reads it into a `PresetsFile` through
 * the strict record reader. Each load parses the text again; a failure is logged and gives none,
 * and the two getters turn that into an empty list.
 */
#include "presets/presets.h"

#include "core/log.h"
#include "model/json_text_reader.h"

namespace tovrin {
namespace presets_data {
// Defined outside this file; the view spans exactly `kSize` bytes, so no terminating NUL is relied
// on.
extern const char kBytes[];
extern const std::size_t kSize;
}  // namespace presets_data

std::string_view presets_json() { return std::string_view(presets_data::kBytes, presets_data::kSize); }

Result<PresetsFile> parse_presets_file(std::string_view text) { return read_record_text<PresetsFile>(text); }

std::optional<PresetsFile> load_presets() { return load_presets(presets_json()); }

std::optional<PresetsFile> load_presets(std::string_view document) {
  auto parsed = parse_presets_file(document);
  if (!parsed) {
    log::get("tovrin_lib::presets")->error("Failed to parse presets.json: {}", parsed.error());
    return std::nullopt;
  }
  // Moving out of the result avoids copying both preset lists.
  return std::move(parsed).value();
}

std::vector<GamePreset> get_game_presets() {
  auto file = load_presets();
  return file ? std::move(file->games) : std::vector<GamePreset>{};
}

std::vector<CompanionPreset> get_companion_presets() {
  auto file = load_presets();
  return file ? std::move(file->companions) : std::vector<CompanionPreset>{};
}

}  // namespace tovrin
