/*
 * Checks the presets document that the build embeds, and the reader that turns it into game and
 * companion presets. The embedded text is compared byte for byte with the source file, and its
 * layout is pinned: CRLF endings, two-space indent and inline arrays. load_presets and the
 * get_*_presets commands are checked for order, counts and compact JSON, which must match
 * nlohmann's writer over the same document. parse_presets_file is driven with small documents that
 * doc builds from the kGame/kComp prefixes and the array forms. It must accept records written as
 * objects or as positional arrays, and refuse the rest with a reason ending in " at line L column
 * C"; invalid_length and at_byte_after build the expected texts.
 */
#include "presets/presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/log.h"
#include "model/json_writer.h"

namespace tovrin {
namespace {

// The document as it is on disk, which the build compiles in.
std::string document_on_disk() {
  // Binary mode keeps each \r\n as two bytes; a text-mode read on Windows would fold it to \n and
  // the byte-for-byte comparison would fail. A file that cannot be opened yields an empty string,
  // which the first test refuses with its ASSERT.
  std::ifstream in(std::string(TOVRIN_SOURCE_DIR) + "/src/presets/presets.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts only '\n', so a last line without a newline is not counted; for the document, which ends
// in \r\n, this is its number of lines.
size_t line_count(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PresetsDocument, IsCompiledInByteForByte) {
  std::string_view doc = presets_json();
  const std::string disk = document_on_disk();
  ASSERT_FALSE(disk.empty());
  EXPECT_EQ(doc, disk);
  // crlf counts '\n' bytes that have a '\r' just before them; four_byte counts lead bytes of
  // four-byte UTF-8 sequences, whose top five bits are 11110, hence the mask 0xF8 compared with
  // 0xF0.
  size_t crlf = 0, four_byte = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n' && i > 0 && doc[i - 1] == '\r') ++crlf;
    if ((static_cast<unsigned char>(doc[i]) & 0xF8) == 0xF0) ++four_byte;
  }
  EXPECT_GT(line_count(doc), 0u);
  // Together with the next check this pins every line ending to \r\n: each '\n' has a '\r' before
  // it, and no '\r' stands anywhere else.
  EXPECT_EQ(crlf, line_count(doc));
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\r'), static_cast<std::ptrdiff_t>(crlf));
  EXPECT_GT(four_byte, 0u);  // the icons, which are four bytes each in UTF-8
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\t'), 0);
  // The first 16 bytes fix the opening brace, the two-space indent and "games" as the first
  // member, up to the \r after its opening bracket.
  EXPECT_EQ(doc.substr(0, 16), "{\r\n  \"games\": [\r");
  // The last 8 bytes show the document closing its last array at two-space indent and ending with
  // \r\n after the final brace.
  EXPECT_EQ(doc.substr(doc.size() - 8), "  ]\r\n}\r\n");
  // In the JSON text each backslash of a path is written as \\, so the C++ literal doubles it
  // again; the line also fixes the eight-space indent of a path pattern and keeps its * wildcards.
  EXPECT_NE(doc.find("        \"C:\\\\Program Files\\\\Simagic\\\\*\\\\SimPro Manager*.exe\"\r\n"),
            std::string_view::npos);
  // An exe_names array written on one line must stay on one line, so the embedded text is the file
  // as written and not a rewrite of it.
  EXPECT_NE(doc.find("      \"exe_names\": [\"AssettoCorsa.exe\", \"acs.exe\"],\r\n"),
            std::string_view::npos);
}

TEST(PresetsDocument, LoadsSixteenGamesAndEighteenCompanionsInOrder) {
  // With no argument load_presets reads the embedded document; the ids below must come out in the
  // document's order, not sorted.
  auto file = load_presets();
  ASSERT_TRUE(file);
  std::vector<std::string> games, companions;
  for (const auto& g : file->games) games.push_back(g.id);
  for (const auto& c : file->companions) companions.push_back(c.id);
  EXPECT_EQ(games,
            (std::vector<std::string>{"iracing", "acc", "ac", "acr", "ace", "rf2", "ams2", "lmu", "raceroom",
                                      "rennsport", "f1_25", "rbr", "ets2", "ats", "dirtrally2", "wrc"}));
  EXPECT_EQ(companions,
            (std::vector<std::string>{"crewchief", "simhub", "simpro_manager", "racelab", "kapps", "ioverlay",
                                      "trading_paints", "fanaleds", "ir_sidekick", "vrs_logger", "irffb",
                                      "fanatec_panel", "z1_dashboard", "garage61", "vrs_coach",
                                      "coach_dave_delta", "discord", "teamspeak"}));
  // The first game carries three install paths; the third is under %USERPROFILE%, with the
  // variable left unexpanded.
  const auto& ir = file->games[0];
  EXPECT_EQ(ir.paths.size(), 3u);
  EXPECT_EQ(ir.paths[2], "%USERPROFILE%\\iRacing\\iRacingSim64DX11.exe");
  EXPECT_EQ(ir.icon, "\xF0\x9F\x8F\x81");
  // Index 11 is "rbr" in the list above, and it has two paths.
  EXPECT_EQ(file->games[11].paths.size(), 2u);
  size_t patterns = 0;
  for (const auto& c : file->companions) patterns += c.paths.size();
  // 49 is the sum of path patterns over all eighteen companions, so adding or removing a pattern
  // in any companion changes it.
  EXPECT_EQ(patterns, 49u);
  // Index 10 is "irffb" in the companion list above; its delay and note must come through from the
  // document unchanged.
  EXPECT_EQ(file->companions[10].recommended_delay, 5);
  EXPECT_EQ(file->companions[10].notes, "Should launch after iRacing is fully loaded");
}

TEST(PresetsCommands, AnswerTheListsAsCompactJson) {
  // get_game_presets returns the loaded games by value; json_text writes them compactly, with
  // members in field order and steam_folder written as null when absent.
  auto games = get_game_presets();
  ASSERT_EQ(games.size(), 16u);
  EXPECT_EQ(games.back().id, "wrc");
  // Each backslash in the expected text is escaped twice, once for JSON and once for the C++
  // literal, so each path separator is two bytes in the output.
  EXPECT_EQ(
      json_text(games[0]),
      "{\"id\":\"iracing\",\"name\":\"iRacing\",\"exe_names\":[\"iRacingSim64DX11.exe\"],\"icon\":"
      "\"\xF0\x9F\x8F\x81\","
      "\"color\":\"#e63946\",\"paths\":[\"C:\\\\Program Files (x86)\\\\iRacing\\\\iRacingSim64DX11.exe\","
      "\"C:\\\\Program "
      "Files\\\\iRacing\\\\iRacingSim64DX11.exe\",\"%USERPROFILE%\\\\iRacing\\\\iRacingSim64DX11.exe\"],"
      "\"steam_folder\":null}");
  auto companions = get_companion_presets();
  ASSERT_EQ(companions.size(), 18u);
  EXPECT_EQ(companions[0].id, "crewchief");
  // notes is optional, so it is tested by truth value: 13 of the 18 companions have none, and
  // those are written with "notes":null, as companions[3] shows.
  EXPECT_EQ(std::count_if(companions.begin(), companions.end(), [](const auto& c) { return !c.notes; }), 13);
  EXPECT_EQ(json_text(companions[3]),
            "{\"id\":\"racelab\",\"name\":\"RaceLab Apps\",\"icon\":\"\xF0\x9F\x93\x90\",\"paths\":["
            "\"%LOCALAPPDATA%\\\\Programs\\\\racelab\\\\RaceLab.exe\",\"%LOCALAPPDATA%"
            "\\\\Programs\\\\RaceLab\\\\RaceLab.exe\"],"
            "\"recommended_delay\":2,\"recommended_auto_close\":true,\"notes\":null}");
  // An empty list is written as [] rather than as null or an empty string.
  EXPECT_EQ(json_text(std::vector<GamePreset>{}), "[]");
  // Each call hands out its own value.
  games[0].name = "changed";
  // If the first call had handed out a reference to shared state, this would read "changed".
  EXPECT_EQ(get_game_presets()[0].name, "iRacing");
}

// The whole answers against nlohmann's writer over the document itself: each
// preset with every member in declaration order, the ones it leaves out
// filled in as the reader fills them.
TEST(PresetsCommands, AnswerEveryPresetOfTheDocumentByteForByte) {
  // ordered_json keeps the document's member order, so the values complete copies below are taken
  // in the order they appear.
  const ordered_json document = ordered_json::parse(presets_json());
  using Members = std::vector<std::pair<std::string, ordered_json>>;
  // complete rebuilds each preset with exactly the listed members in the listed order. It takes
  // the document's value where the member is present and the given default otherwise, then
  // serializes the list. The result must equal json_text over what the reader produced.
  auto complete = [](const ordered_json& presets, const Members& members) {
    ordered_json list = ordered_json::array();
    for (const auto& preset : presets) {
      ordered_json full = ordered_json::object();
      // Members the document has but the list leaves out are dropped here, matching the reader,
      // which skips unknown members.
      for (const auto& [key, absent] : members) full[key] = preset.contains(key) ? preset[key] : absent;
      list.push_back(std::move(full));
    }
    return write_json(list);
  };
  const ordered_json none = nullptr;
  const ordered_json empty = ordered_json::array();
  // For games an absent paths reads as an empty array and an absent steam_folder as null; the
  // other defaults matter only for members a preset in the document omits.
  EXPECT_EQ(json_text(get_game_presets()), complete(document["games"], {{"id", none},
                                                                        {"name", none},
                                                                        {"exe_names", none},
                                                                        {"icon", none},
                                                                        {"color", none},
                                                                        {"paths", empty},
                                                                        {"steam_folder", none}}));
  // Every companion default is null; paths needs none, since the reader refuses a companion
  // without it.
  EXPECT_EQ(json_text(get_companion_presets()),
            complete(document["companions"], {{"id", none},
                                              {"name", none},
                                              {"icon", none},
                                              {"paths", none},
                                              {"recommended_delay", none},
                                              {"recommended_auto_close", none},
                                              {"notes", none}}));
}

// kGame and kComp lack their closing brace, so each case can append more members or close them
// with "}". kGame has no paths or steam_folder, and kComp has no notes.
const char* kGame = R"({"id":"g","name":"G","exe_names":["g.exe"],"icon":"i","color":"#000000")";
const char* kComp =
    R"({"id":"c","name":"C","icon":"i","paths":[],"recommended_delay":0,"recommended_auto_close":true)";

// Wraps comma-joined preset texts in a compact document, and empty strings give empty arrays; for
// example, doc("", "") is {"games":[],"companions":[]}.
std::string doc(const std::string& games, const std::string& companions) {
  return "{\"games\":[" + games + "],\"companions\":[" + companions + "]}";
}

// The array form of a preset: its values in field order, as many as its record has.
template <typename P>
std::string array_form(const P& preset) {
  // json_text writes every member, so reparsing it in order and collecting the values yields one
  // element per field; for a game that is seven elements, the seven members json_text writes.
  const ordered_json object = ordered_json::parse(json_text(preset));
  ordered_json values = ordered_json::array();
  for (const auto& [key, value] : object.items()) values.push_back(value);
  return values.dump();
}

// The array forms of a game and a companion with every element, without the
// closing bracket, for cases that go on past the last one.
const std::string kGameArray = [] {
  GamePreset game;
  game.id = "g";
  game.name = "G";
  game.icon = "i";
  game.color = "c";
  const std::string full = array_form(game);
  // Dropping only the final ']' leaves an open array. Cases finish it with ",1]" (one element too
  // many), ",]" or " x]".
  return full.substr(0, full.size() - 1);
}();
const std::string kCompanionArray = [] {
  CompanionPreset companion;
  companion.id = "c";
  companion.name = "C";
  companion.icon = "i";
  const std::string full = array_form(companion);
  return full.substr(0, full.size() - 1);
}();

// "invalid length {n}, expected struct {P} with {its field count} elements".
template <typename P>
std::string invalid_length(size_t n) {
  // Builds the reader's text for a positional record of the wrong size; for GamePreset with 4 it
  // gives the struct name from RecordFields and its count from field_count.
  return "invalid length " + std::to_string(n) + ", expected struct " + std::string(RecordFields<P>::name) +
         " with " + std::to_string(field_count<P>) + " elements";
}

// " at line 1 column {n}" for the byte after `before`, or with `at_end` the last byte of it.
std::string at_byte_after(const std::string& before, bool at_end = false) {
  // Columns count bytes from 1, so the byte after an n-byte prefix is at column n + 1 and its last
  // byte is at n; for "{" with at_end that gives column 1.
  return " at line 1 column " + std::to_string(before.size() + (at_end ? 0 : 1));
}

TEST(PresetsReader, AcceptsWhatTheRecordsAllow) {
  // Each case gives the numbers of games and companions it must read. Trailing whitespace,
  // including a tab, is allowed, and optional members may be absent or null. Unknown members are
  // skipped at any nesting depth. A game array may stop after five elements and a companion array
  // after six, the i32 bounds are accepted, and the whole file may itself be a two-element array.
  struct Case {
    std::string text;
    size_t games, companions;
  } cases[] = {
      {doc("", "") + " \r\n\t", 0, 0},
      {doc(std::string(kGame) + "}", ""), 1, 0},  // no paths, no steam_folder
      {doc(std::string(kGame) + ",\"steam_folder\":null}", ""), 1, 0},
      {doc(std::string(kGame) + ",\"extra\":{\"a\":[1,{\"b\":null}]},\"more\":[[]]}", ""), 1, 0},
      {doc(R"(["g","G",["g.exe"],"i","#000000"])", ""), 1, 0},
      {doc(R"(["g","G",["g.exe"],"i","#000000",["p"]])", ""), 1, 0},
      {doc("", std::string(kComp) + "}"), 0, 1},
      {doc("", R"(["c","C","i",[],2147483647,false])"), 0, 1},
      {doc("", R"(["c","C","i",[],-2147483648,false,null])"), 0, 1},
      {R"([[],[]])", 0, 0},
  };
  for (const auto& c : cases) {
    auto r = parse_presets_file(c.text);
    ASSERT_TRUE(r) << c.text << " -> " << r.error();
    EXPECT_EQ(r->games.size(), c.games) << c.text;
    EXPECT_EQ(r->companions.size(), c.companions) << c.text;
  }
  // A game with no paths and no steam_folder must equal one that writes steam_folder as null and
  // paths as [], so absent members read as exactly those values.
  auto absent = parse_presets_file(doc(std::string(kGame) + "}", ""));
  auto null = parse_presets_file(doc(std::string(kGame) + ",\"steam_folder\":null,\"paths\":[]}", ""));
  ASSERT_TRUE(absent && null);
  EXPECT_EQ(absent->games, null->games);
  // In array form the fifth element is recommended_delay, read by its position.
  EXPECT_EQ(parse_presets_file(doc("", R"(["c","C","i",[],7,false])"))->companions[0].recommended_delay, 7);
}

TEST(PresetsReader, RejectsWithTheReasonAndPosition) {
  // Each case names the reason the error must start with. Duplicates are refused even when both
  // values are null, and integers outside i32 and any float are refused. A float is shown as
  // nlohmann writes it, so 1e3 appears as 1000.0. 127 nested arrays under the top-level object
  // pass the recursion limit, while 126 still read.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {doc("", "") + " x", "trailing characters"},
      {doc("",
           std::string(
               R"({"id":"c","name":"C","icon":"i","recommended_delay":0,"recommended_auto_close":true})")),
       "missing field `paths`"},
      {doc(std::string(kGame) + ",\"steam_folder\":null,\"steam_folder\":\"x\"}", ""),
       "duplicate field `steam_folder`"},
      {doc(std::string(kGame) + ",\"id\":\"again\"}", ""), "duplicate field `id`"},
      {doc("", std::string(kComp) + ",\"notes\":null,\"notes\":null}"), "duplicate field `notes`"},
      {doc("", R"(["c","C","i",[],2147483648,false])"), "invalid value: integer `2147483648`, expected i32"},
      {doc("", R"(["c","C","i",[],-2147483649,false])"),
       "invalid value: integer `-2147483649`, expected i32"},
      {doc("", R"(["c","C","i",[],1.5,false])"), "invalid type: floating point `1.5`, expected i32"},
      {doc("", R"(["c","C","i",[],1e3,false])"), "invalid type: floating point `1000.0`, expected i32"},
      {doc("", R"(["c","C","i",[],"0",false])"), "invalid type: string \"0\", expected i32"},
      {doc("", R"(["c","C","i",[],0,1])"), "invalid type: integer `1`, expected a boolean"},
      {R"({"games":null,"companions":[]})", "invalid type: null, expected a sequence"},
      {doc("", R"(["c","C","i",null,0,true])"), "invalid type: null, expected a sequence"},
      {doc(R"({"id":null})", ""), "invalid type: null, expected a string"},
      {doc(R"(["g","G",["g.exe"],"i"])", ""), invalid_length<GamePreset>(4)},
      {doc(kGameArray + ",1]", ""), "trailing characters"},
      {doc("", kCompanionArray + ",1]"), "trailing characters"},
      {doc("", R"(["c","C","i",[],0])"), invalid_length<CompanionPreset>(5)},
      {R"([[]])", "invalid length 1, expected struct PresetsFile with 2 elements"},
      {R"({})", "missing field `companions`"},
      {R"({"companions":[]})", "missing field `games`"},
      {R"("x")", "invalid type: string \"x\", expected struct PresetsFile"},
      {doc("7", ""), "invalid type: integer `7`, expected struct GamePreset"},
      {doc("", "true"), "invalid type: boolean `true`, expected struct CompanionPreset"},
      {R"({"games":[],"companions":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded"},
      {R"({"games":[)", "unexpected end of the text"},
      {R"({"games" [])", "syntax error while parsing object separator - unexpected '['; expected ':'"},
      {R"({"games":[],})", "syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"", "unexpected end of the text"},
  };
  // The regex is anchored at the end, so the position must be the last thing in every message.
  const std::regex position(" at line [0-9]+ column [0-9]+$");
  for (const auto& c : cases) {
    auto r = parse_presets_file(c.text);
    ASSERT_FALSE(r) << c.text;
    // rfind from position 0 can only match at the start, which makes this a prefix test on the
    // reason followed by " at line ".
    EXPECT_EQ(r.error().rfind(c.reason + " at line ", 0), 0u) << c.text << " -> " << r.error();
    EXPECT_TRUE(std::regex_search(r.error(), position)) << r.error();
  }
  // 126 nested arrays below the top-level object still read.
  EXPECT_TRUE(parse_presets_file(R"({"games":[],"companions":[],"x":)" + std::string(126, '[') +
                                 std::string(126, ']') + "}"));
}

// Where nlohmann's parser refuses the syntax, the reason is its own (at the
// end of the text, "unexpected end of the text") and the position the byte it
// stopped at; the reader's own refusals keep their texts.
TEST(PresetsReader, NamesEachFaultWhereTheReadingStops) {
  // g is 10 bytes, so the first game starts at column 11; c is 27 bytes, so the first member of
  // its companion starts at column 28.
  const std::string g = R"({"games":[)";
  const std::string c = R"({"games":[],"companions":[{)";
  const std::string value = "syntax error while parsing value - ";
  const std::string string = value + "invalid string: ";
  const std::string key = "syntax error while parsing object key - ";
  // Traced from g: the duplicate id is reported at column 29, the byte after its colon. A missing
  // name is reported at 21, the byte after the record's closing brace. A four-element array is
  // reported at 26, its closing bracket, and the stray integer 1 at 12, the byte after it.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {g + R"({"id" : "g","id" :1}],"companions":[]})", "duplicate field `id` at line 1 column 29"},
      {g + kGameArray + R"(,]],"companions":[]})",
       "trailing characters" + at_byte_after(g + kGameArray + ",")},
      {g + kGameArray + R"( x]],"companions":[]})",
       "trailing characters" + at_byte_after(g + kGameArray + " ")},
      {g + kGameArray, "unexpected end of the text" + at_byte_after(g + kGameArray, true)},
      {g + R"(["g","G",[],"i"]],"companions":[]})", invalid_length<GamePreset>(4) + " at line 1 column 26"},
      {g + R"({"id":"g"}],"companions":[]})", "missing field `name` at line 1 column 21"},
      {g + R"(1 2],"companions":[]})",
       "invalid type: integer `1`, expected struct GamePreset at line 1 column 12"},
      {g + R"(,1],"companions":[]})",
       value + "unexpected ','; expected '[', '{', or a literal at line 1 column 11"},
      // nlohmann's parser takes a NUL byte for the end of its input.
      {g + std::string(1, '\0') + R"(],"companions":[]})",
       value + "unexpected end of input; expected '[', '{', or a literal at line 1 column 11"},
      {c + R"("recommended_delay":01}]})",
       "syntax error while parsing object - unexpected number literal; expected '}' at line 1 column 50"},
      {c + R"("recommended_delay":-}]})",
       value + "invalid number; expected digit after '-'; last read: '-}' at line 1 column 49"},
      {c + R"("recommended_delay":1.}]})",
       value + "invalid number; expected digit after '.'; last read: '1.}' at line 1 column 50"},
      {c + R"("recommended_delay":1e400}]})",
       "invalid type: floating point `null`, expected i32 at line 1 column 53"},
      {c + R"("recommended_delay":1e21}]})",
       "invalid type: floating point `1e+21`, expected i32 at line 1 column 52"},
      {c + R"("recommended_delay":tru}]})",
       value + "invalid literal; last read: '\"recommended_delay\":tru}' at line 1 column 51"},
      {c + R"("recommended_delay":nul)", "unexpected end of the text at line 1 column 50"},
      {c + R"("name":"a\qb"}]})",
       string + "forbidden character after backslash; last read: '\"a\\q' at line 1 column 38"},
      {c + R"("name":"a\u12G4"}]})",
       string + "'\\u' must be followed by 4 hex digits; last read: '\"a\\u12G' at line 1 column 41"},
      {c + R"("name":"a\uDC00"}]})", string + "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last "
                                              "read: '\"a\\uDC00' at line 1 column 42"},
      {c + R"("name":"a\uD800x"}]})", string + "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; "
                                               "last read: '\"a\\uD800x' at line 1 column 43"},
      {c + R"("name":"a\uD800\x"}]})",
       string + "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"a\\uD800\\x' at "
                "line 1 column 44"},
      {c + R"("name":"a\uD800\u0041"}]})", string +
                                               "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; "
                                               "last read: '\"a\\uD800\\u0041' at line 1 "
                                               "column 48"},
      {c + "\"name\":\"a\xC3(\"}]}",
       string + "ill-formed UTF-8 byte; last read: '\"a\xC3(' at line 1 column 38"},
      {c + "\"name\":\"a\xED\xA0\x80\"}]}",
       string + "ill-formed UTF-8 byte; last read: '\"a\xED\xA0' at line 1 column 38"},
      {c + "\"name\":\"a\x01\"}]}", string + "control character U+0001 (SOH) must be escaped to \\u0001; "
                                             "last read: '\"a<U+0001>' at line 1 column 37"},
      {c + R"("name":"abc)", "unexpected end of the text at line 1 column 38"},
      {c + R"("name":"\)", "unexpected end of the text at line 1 column 36"},
      {c + R"(name:1}]})",
       key +
           "invalid literal; last read: '\"companions\":[{na'; expected string literal at line 1 column 29"},
      {c + R"("name" 1}]})",
       "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 "
       "column 36"},
      {c + R"("name":"x",}]})", key + "unexpected '}'; expected string literal at line 1 column 39"},
      {c + R"("name":["x"]}]})", "invalid type: sequence, expected a string at line 1 column 35"},
      {"\xEF\xBB\xBF{\"games\":[],\"companions\":[]}", "expected value at line 1 column 1"},
      {"{", "unexpected end of the text at line 1 column 1"},
  };
  // A leading UTF-8 byte order mark is refused at column 1. 1e400 in a field reads as an infinite
  // float, which the i32 check shows as null.
  for (const auto& c : cases) {
    auto r = parse_presets_file(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// nlohmann's parser takes no number that no double holds: where a field reads
// one it is an infinite float, as it always was; in a member that is skipped
// it now ends the reading.
TEST(PresetsReader, ANumberNoDoubleHoldsEndsTheReading) {
  // The number sits in the unknown member x, which would otherwise be skipped; column 39 is the
  // ']' after it.
  auto r = parse_presets_file(R"({"games":[],"companions":[],"x":[1e400]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "number out of range at line 1 column 39");
}

TEST(PresetsReader, PositionCountsLinesFromOne) {
  auto r = parse_presets_file("{\r\n  \"games\": [],\r\n  \"companions\": []\r\n}\r\nx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "trailing characters at line 5 column 1");
}

TEST(PresetsReader, OneFaultyPresetEmptiesBothListsAndIsLogged) {
  std::string bad(presets_json());
  bad += "x";
  // log::Capture gathers the log lines written while it lives; a failed load must write exactly
  // one.
  log::Capture cap;
  // load_presets also takes the text to read. On a parse failure it returns nothing and logs one
  // error line naming presets.json and the reader's message.
  EXPECT_FALSE(load_presets(bad));
  ASSERT_EQ(cap.lines().size(), 1u);
  // The "x" stands alone on the line after the document's last.
  EXPECT_EQ(cap.lines()[0],
            "ERROR tovrin_lib::presets: Failed to parse presets.json: trailing characters at line " +
                std::to_string(line_count(presets_json()) + 1) + " column 1");
  std::string faulty(presets_json());
  // Replaces the first "recommended_delay": 5, which is 22 bytes, with 5.5, turning one
  // companion's delay into a float. The document must hold that text, or replace throws
  // std::out_of_range. The whole load then fails instead of keeping the presets that did read.
  faulty.replace(faulty.find("\"recommended_delay\": 5"), 22, "\"recommended_delay\": 5.5");
  EXPECT_FALSE(load_presets(faulty));
}

}  // namespace
}  // namespace tovrin
