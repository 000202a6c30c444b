// The page's record types are checked against ui/src/test/record-keys.json
// (api.keys.test.ts); this test keeps that file equal to what the program
// writes and reads. TOVRIN_UPDATE_RECORD_KEYS=1 rewrites it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "auto_detect/auto_detect.h"
#include "model/json_writer.h"
#include "model/record_fields.h"

namespace tovrin {
namespace {

// The keys of each written record in the order the writer puts them.
ordered_json written_keys(const std::string& text) {
  // ordered_json keeps keys in insertion order, so the array follows the written text rather than
  // sorted order.
  const ordered_json record = ordered_json::parse(text);
  ordered_json keys = ordered_json::array();
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The keys a reader takes, in the order of the array form.
template <typename R>
ordered_json read_keys() {
  ordered_json keys = ordered_json::array();
  for_each_field<R>([&](const auto& f) { keys.push_back(std::string(f.name)); });
  return keys;
}

std::string record_keys() {
  // Default-constructed records are enough, since only top-level key names are kept from each
  // written text.
  GameStatus status;
  status.companion_statuses.push_back(CompanionStatus{});
  ordered_json written = ordered_json::object();
  written["Game"] = written_keys(json_text(Game{}));
  written["Companion"] = written_keys(json_text(Companion{}));
  written["GameCompanion"] = written_keys(json_text(GameCompanion{}));
  written["Session"] = written_keys(json_text(Session{}));
  written["CompanionStatus"] = written_keys(json_text(CompanionStatus{}));
  written["GameStatus"] = written_keys(json_text(status));
  written["GameEventPayload"] = written_keys(json_text(GameEventPayload{}));
  written["GameStats"] = written_keys(json_text(GameStats{}));
  written["ChartDay"] = written_keys(json_text(ChartDay{}));
  written["AppInfo"] = written_keys(json_text(AppInfo{}));
  written["DetectedGame"] = written_keys(json_text(DetectedGame{}));
  written["DetectedCompanion"] = written_keys(json_text(DetectedCompanion{}));
  // The read side covers types only taken in, such as NewGame, and takes their keys from the field
  // lists, not from any written text.
  ordered_json read = ordered_json::object();
  read["Game"] = read_keys<Game>();
  read["NewGame"] = read_keys<NewGame>();
  read["Companion"] = read_keys<Companion>();
  read["NewCompanion"] = read_keys<NewCompanion>();
  read["NewGameCompanion"] = read_keys<NewGameCompanion>();
  read["UpdateGameCompanion"] = read_keys<UpdateGameCompanion>();
  ordered_json all = ordered_json::object();
  all["written"] = std::move(written);
  all["read"] = std::move(read);
  // Two-space indentation plus a final newline; the file must match this byte for byte.
  return all.dump(2) + "\n";
}

TEST(RecordKeys, ThePageFileHoldsTheKeysTheProgramWritesAndReads) {
  const std::string path = std::string(TOVRIN_SOURCE_DIR) + "/ui/src/test/record-keys.json";
  const std::string expected = record_keys();
  // Any value of the variable, even an empty one, triggers the rewrite, and the comparison below
  // then passes by construction.
  if (std::getenv("TOVRIN_UPDATE_RECORD_KEYS")) std::ofstream(path, std::ios::binary) << expected;
  // Binary mode on both the write and the read keeps newlines exactly as they are.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), expected) << "run model_tests with TOVRIN_UPDATE_RECORD_KEYS=1 to rewrite " << path;
}

}  // namespace
}  // namespace tovrin
