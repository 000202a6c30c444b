#include "model/json_readers.h"

namespace tovrin {

std::string describe_unexpected(const json&) { return "null"; }
Result<int64_t> read_i64(const json&) { return make_error("todo"); }
Result<int32_t> read_i32(const json&) { return make_error("todo"); }
Result<bool> read_bool(const json&) { return make_error("todo"); }
Result<std::string> read_string(const json&) { return make_error("todo"); }
Result<std::optional<int64_t>> read_optional_i64(const json&) { return make_error("todo"); }
Result<std::optional<int32_t>> read_optional_i32(const json&) { return make_error("todo"); }
Result<std::optional<bool>> read_optional_bool(const json&) { return make_error("todo"); }
Result<std::optional<std::string>> read_optional_string(const json&) { return make_error("todo"); }
Result<std::vector<int64_t>> read_i64_list(const json&) { return make_error("todo"); }
Result<Game> deserialize_game(const json&) { return make_error("todo"); }
Result<NewGame> deserialize_new_game(const json&) { return make_error("todo"); }
Result<Companion> deserialize_companion(const json&) { return make_error("todo"); }
Result<NewCompanion> deserialize_new_companion(const json&) { return make_error("todo"); }
Result<NewGameCompanion> deserialize_new_game_companion(const json&) { return make_error("todo"); }
Result<UpdateGameCompanion> deserialize_update_game_companion(const json&) { return make_error("todo"); }
Result<Game> deserialize_game_seq(const json&) { return make_error("todo"); }
Result<NewGame> deserialize_new_game_seq(const json&) { return make_error("todo"); }
Result<Companion> deserialize_companion_seq(const json&) { return make_error("todo"); }
Result<NewCompanion> deserialize_new_companion_seq(const json&) { return make_error("todo"); }
Result<NewGameCompanion> deserialize_new_game_companion_seq(const json&) { return make_error("todo"); }
Result<UpdateGameCompanion> deserialize_update_game_companion_seq(const json&) { return make_error("todo"); }

}  // namespace tovrin
