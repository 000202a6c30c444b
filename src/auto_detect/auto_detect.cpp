#include "auto_detect/auto_detect.h"

namespace tovrin {
ordered_json to_json_value(const DetectedGame&) { return ordered_json::object(); }
ordered_json to_json_value(const DetectedCompanion&) { return ordered_json::object(); }
ordered_json to_json_value(const std::vector<DetectedGame>&) { return ordered_json::array(); }
ordered_json to_json_value(const std::vector<DetectedCompanion>&) { return ordered_json::array(); }
std::string serialize_detected_game(const DetectedGame&) { return "{}"; }
std::string serialize_detected_companion(const DetectedCompanion&) { return "{}"; }
std::vector<DetectedGame> scan_installed_games() { return {}; }
std::vector<DetectedGame> scan_installed_games(const wine::Env&) { return {}; }
std::vector<DetectedCompanion> scan_installed_companions() { return {}; }
std::vector<DetectedCompanion> scan_installed_companions(const wine::Env&) { return {}; }
std::optional<std::string> resolve_path_pattern(std::string_view, const wine::Env&) { return std::nullopt; }
std::optional<std::string> resolve_path_pattern(std::string_view, const wine::Env&, const std::vector<wine::Drive>&) {
  return std::nullopt;
}
std::vector<char> list_drives(const wine::Env&) { return {}; }
std::vector<wine::Drive> list_drive_roots(const wine::Env&) { return {}; }
std::optional<std::string> find_exe_in_dir(std::string_view, std::string_view) { return std::nullopt; }
GlobResult glob_paths(std::string_view, const std::vector<bool>&, size_t) { return {}; }
}  // namespace tovrin
