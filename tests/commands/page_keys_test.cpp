// The page's side of the commands is checked against ui/src/test/record-keys.json
// (api.test.ts and api.keys.test.ts); this test keeps that file equal to what
// the program takes and answers: each command with its argument keys and the
// records it reads and writes, and each record's keys as the writer puts them
// and the readers take them. Everything comes from the command table and the
// field lists, so a new command or record is in the file once it is
// rewritten: TOVRIN_UPDATE_RECORD_KEYS=1 rewrites it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "commands/command_table.h"
#include "model/json_writer.h"
#include "model/record_fields.h"

namespace tovrin::commands {
namespace {

template <typename T>
struct Unwrapped {
  using type = T;
};
template <typename T>
struct Unwrapped<Result<T>> : Unwrapped<T> {};
template <typename T>
struct Unwrapped<Later<T>> : Unwrapped<T> {};
template <typename T>
struct Unwrapped<std::vector<T>> : Unwrapped<T> {};
template <typename T>
struct Unwrapped<std::optional<T>> : Unwrapped<T> {};

// The records a value of T holds, itself first, in field order, each once.
template <typename T>
void add_records(ordered_json& names) {
  using U = typename Unwrapped<std::remove_cvref_t<T>>::type;
  if constexpr (FieldRecord<U>) {
    const std::string name(RecordFields<U>::name);
    for (const auto& seen : names) {
      if (seen == name) return;
    }
    names.push_back(name);
    for_each_field<U>(
        [&](const auto& f) { add_records<typename std::remove_cvref_t<decltype(f)>::Type>(names); });
  }
}

// The keys of a written record in the order the writer puts them.
template <typename R>
ordered_json written_keys() {
  const ordered_json record = ordered_json::parse(json_text(R{}));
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

// Adds the keys of R and of every record it holds, each once, with `keys_of`.
template <typename T, typename KeysOf>
void add_keys(ordered_json& section, KeysOf keys_of) {
  using U = typename Unwrapped<std::remove_cvref_t<T>>::type;
  if constexpr (FieldRecord<U>) {
    const std::string name(RecordFields<U>::name);
    if (section.contains(name)) return;
    section[name] = keys_of.template operator()<U>();
    for_each_field<U>(
        [&](const auto& f) { add_keys<typename std::remove_cvref_t<decltype(f)>::Type>(section, keys_of); });
  }
}

template <typename Tuple>
struct Answer;
template <typename... Ps>
struct Answer<std::tuple<Ps...>> {
  template <typename Body>
  using Of = std::invoke_result_t<const Body&, Ps...>;
};

std::string page_keys() {
  ordered_json commands = ordered_json::object();
  ordered_json written = ordered_json::object();
  ordered_json read = ordered_json::object();
  const auto write_keys = []<typename R>() { return written_keys<R>(); };
  const auto take_keys = []<typename R>() { return read_keys<R>(); };
  std::apply(
      [&](const auto&... entry) {
        auto add = [&](const auto& e) {
          using Entry = std::remove_cvref_t<decltype(e)>;
          using Traits = typename Entry::Traits;
          using Body = decltype(e.body);
          using Answered = typename Answer<typename Traits::Params>::template Of<Body>;
          ordered_json command = ordered_json::object();
          command["keys"] = ordered_json::array();
          for (std::string_view key : e.keys) command["keys"].push_back(std::string(key));
          command["reads"] = ordered_json::array();
          std::apply([&]<typename... A>(const A&...) { (add_records<A>(command["reads"]), ...); },
                     typename Traits::Arguments{});
          command["answers"] = ordered_json::array();
          add_records<Answered>(command["answers"]);
          commands[std::string(e.name)] = std::move(command);
          std::apply([&]<typename... A>(const A&...) { (add_keys<A>(read, take_keys), ...); },
                     typename Traits::Arguments{});
          add_keys<Answered>(written, write_keys);
        };
        (add(entry), ...);
      },
      kCommands);
  // What the events carry, which no command answers.
  add_keys<GameEventPayload>(written, write_keys);
  ordered_json all = ordered_json::object();
  all["commands"] = std::move(commands);
  all["written"] = std::move(written);
  all["read"] = std::move(read);
  return all.dump(2) + "\n";
}

TEST(PageKeys, ThePageFileHoldsTheCommandsAndKeysTheProgramTakesAndAnswers) {
  const std::string path = std::string(TOVRIN_SOURCE_DIR) + "/ui/src/test/record-keys.json";
  const std::string expected = page_keys();
  if (std::getenv("TOVRIN_UPDATE_RECORD_KEYS")) std::ofstream(path, std::ios::binary) << expected;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), expected) << "run commands_tests with TOVRIN_UPDATE_RECORD_KEYS=1 to rewrite "
                                  << path;
}

}  // namespace
}  // namespace tovrin::commands
