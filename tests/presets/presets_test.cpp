#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/json.h"
#include "core/log.h"
#include "model/json_writer.h"
#include "presets/presets.h"

namespace tovrin {
namespace {

TEST(PresetsDocument, IsCompiledInByteForByte) {
  std::string_view doc = presets_json();
  EXPECT_EQ(doc.size(), 10871u);
  size_t lines = 0, crlf = 0, four_byte = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ++lines;
      if (i > 0 && doc[i - 1] == '\r') ++crlf;
    }
    if ((static_cast<unsigned char>(doc[i]) & 0xF8) == 0xF0) ++four_byte;
  }
  EXPECT_EQ(lines, 373u);
  EXPECT_EQ(crlf, 373u);
  EXPECT_EQ(four_byte, 34u);
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\t'), 0);
  EXPECT_EQ(doc.substr(0, 16), "{\r\n  \"games\": [\r");
  EXPECT_EQ(doc.substr(doc.size() - 8), "  ]\r\n}\r\n");
  EXPECT_NE(doc.find("        \"C:\\\\Program Files\\\\Simagic\\\\*\\\\SimPro Manager*.exe\"\r\n"), std::string_view::npos);
  EXPECT_NE(doc.find("      \"exe_names\": [\"AssettoCorsa.exe\", \"acs.exe\"],\r\n"), std::string_view::npos);
}

TEST(PresetsDocument, LoadsSixteenGamesAndEighteenCompanionsInOrder) {
  auto file = load_presets();
  ASSERT_TRUE(file);
  std::vector<std::string> games, companions;
  for (const auto& g : file->games) games.push_back(g.id);
  for (const auto& c : file->companions) companions.push_back(c.id);
  EXPECT_EQ(games, (std::vector<std::string>{"iracing", "acc", "ac", "acr", "ace", "rf2", "ams2", "lmu", "raceroom",
                                             "rennsport", "f1_25", "rbr", "ets2", "ats", "dirtrally2", "wrc"}));
  EXPECT_EQ(companions,
            (std::vector<std::string>{"crewchief", "simhub", "simpro_manager", "racelab", "kapps", "ioverlay",
                                      "trading_paints", "fanaleds", "ir_sidekick", "vrs_logger", "irffb",
                                      "fanatec_panel", "z1_dashboard", "garage61", "vrs_coach", "coach_dave_delta",
                                      "discord", "teamspeak"}));
  const auto& ir = file->games[0];
  EXPECT_EQ(ir.paths.size(), 3u);
  EXPECT_EQ(ir.paths[2], "%USERPROFILE%\\iRacing\\iRacingSim64DX11.exe");
  EXPECT_EQ(ir.icon, "\xF0\x9F\x8F\x81");
  EXPECT_EQ(file->games[11].paths.size(), 2u);
  size_t patterns = 0;
  for (const auto& c : file->companions) patterns += c.paths.size();
  EXPECT_EQ(patterns, 49u);
  EXPECT_EQ(file->companions[10].recommended_delay, 5);
  EXPECT_EQ(file->companions[10].notes, "Should launch after iRacing is fully loaded");
}

TEST(PresetsCommands, AnswerTheListsAsCompactJson) {
  auto games = get_game_presets();
  ASSERT_EQ(games.size(), 16u);
  EXPECT_EQ(games.back().id, "wrc");
  EXPECT_EQ(json_text(games[0]),
            "{\"id\":\"iracing\",\"name\":\"iRacing\",\"exe_names\":[\"iRacingSim64DX11.exe\"],\"icon\":\"\xF0\x9F\x8F\x81\","
            "\"color\":\"#e63946\",\"paths\":[\"C:\\\\Program Files (x86)\\\\iRacing\\\\iRacingSim64DX11.exe\","
            "\"C:\\\\Program Files\\\\iRacing\\\\iRacingSim64DX11.exe\",\"%USERPROFILE%\\\\iRacing\\\\iRacingSim64DX11.exe\"],"
            "\"steam_folder\":null}");
  auto companions = get_companion_presets();
  ASSERT_EQ(companions.size(), 18u);
  EXPECT_EQ(companions[0].id, "crewchief");
  EXPECT_EQ(std::count_if(companions.begin(), companions.end(), [](const auto& c) { return !c.notes; }), 13);
  EXPECT_EQ(json_text(companions[3]),
            "{\"id\":\"racelab\",\"name\":\"RaceLab Apps\",\"icon\":\"\xF0\x9F\x93\x90\",\"paths\":["
            "\"%LOCALAPPDATA%\\\\Programs\\\\racelab\\\\RaceLab.exe\",\"%LOCALAPPDATA%\\\\Programs\\\\RaceLab\\\\RaceLab.exe\"],"
            "\"recommended_delay\":2,\"recommended_auto_close\":true,\"notes\":null}");
  EXPECT_EQ(json_text(std::vector<GamePreset>{}), "[]");
  // Each call hands out its own value.
  games[0].name = "changed";
  EXPECT_EQ(get_game_presets()[0].name, "iRacing");
}

// The whole answers against nlohmann's writer over the document itself: each
// preset with every member in declaration order, the ones it leaves out
// filled in as the reader fills them.
TEST(PresetsCommands, AnswerEveryPresetOfTheDocumentByteForByte) {
  const ordered_json document = ordered_json::parse(presets_json());
  using Members = std::vector<std::pair<std::string, ordered_json>>;
  auto complete = [](const ordered_json& presets, const Members& members) {
    ordered_json list = ordered_json::array();
    for (const auto& preset : presets) {
      ordered_json full = ordered_json::object();
      for (const auto& [key, absent] : members) full[key] = preset.contains(key) ? preset[key] : absent;
      list.push_back(std::move(full));
    }
    return write_json(list);
  };
  const ordered_json none = nullptr;
  const ordered_json empty = ordered_json::array();
  EXPECT_EQ(json_text(get_game_presets()),
            complete(document["games"], {{"id", none}, {"name", none}, {"exe_names", none}, {"icon", none},
                                         {"color", none}, {"paths", empty}, {"steam_folder", none}}));
  EXPECT_EQ(json_text(get_companion_presets()),
            complete(document["companions"], {{"id", none}, {"name", none}, {"icon", none}, {"paths", none},
                                              {"recommended_delay", none}, {"recommended_auto_close", none},
                                              {"notes", none}}));
}

const char* kGame = R"({"id":"g","name":"G","exe_names":["g.exe"],"icon":"i","color":"#000000")";
const char* kComp = R"({"id":"c","name":"C","icon":"i","paths":[],"recommended_delay":0,"recommended_auto_close":true)";

std::string doc(const std::string& games, const std::string& companions) {
  return "{\"games\":[" + games + "],\"companions\":[" + companions + "]}";
}

TEST(PresetsReader, AcceptsWhatTheRecordsAllow) {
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
  auto absent = parse_presets_file(doc(std::string(kGame) + "}", ""));
  auto null = parse_presets_file(doc(std::string(kGame) + ",\"steam_folder\":null,\"paths\":[]}", ""));
  ASSERT_TRUE(absent && null);
  EXPECT_EQ(absent->games, null->games);
  EXPECT_EQ(parse_presets_file(doc("", R"(["c","C","i",[],7,false])"))->companions[0].recommended_delay, 7);
}

TEST(PresetsReader, RejectsWithTheReasonAndPosition) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {doc("", "") + " x", "trailing characters"},
      {doc("", std::string(R"({"id":"c","name":"C","icon":"i","recommended_delay":0,"recommended_auto_close":true})")),
       "missing field `paths`"},
      {doc(std::string(kGame) + ",\"steam_folder\":null,\"steam_folder\":\"x\"}", ""), "duplicate field `steam_folder`"},
      {doc(std::string(kGame) + ",\"id\":\"again\"}", ""), "duplicate field `id`"},
      {doc("", std::string(kComp) + ",\"notes\":null,\"notes\":null}"), "duplicate field `notes`"},
      {doc("", R"(["c","C","i",[],2147483648,false])"), "invalid value: integer `2147483648`, expected i32"},
      {doc("", R"(["c","C","i",[],-2147483649,false])"), "invalid value: integer `-2147483649`, expected i32"},
      {doc("", R"(["c","C","i",[],1.5,false])"), "invalid type: floating point `1.5`, expected i32"},
      {doc("", R"(["c","C","i",[],1e3,false])"), "invalid type: floating point `1000.0`, expected i32"},
      {doc("", R"(["c","C","i",[],"0",false])"), "invalid type: string \"0\", expected i32"},
      {doc("", R"(["c","C","i",[],0,1])"), "invalid type: integer `1`, expected a boolean"},
      {R"({"games":null,"companions":[]})", "invalid type: null, expected a sequence"},
      {doc("", R"(["c","C","i",null,0,true])"), "invalid type: null, expected a sequence"},
      {doc(R"({"id":null})", ""), "invalid type: null, expected a string"},
      {doc(R"(["g","G",["g.exe"],"i"])", ""), "invalid length 4, expected struct GamePreset with 7 elements"},
      {doc(R"(["g","G",["g.exe"],"i","#0",[],null,1])", ""), "trailing characters"},
      {doc("", R"(["c","C","i",[],0])"), "invalid length 5, expected struct CompanionPreset with 7 elements"},
      {R"([[]])", "invalid length 1, expected struct PresetsFile with 2 elements"},
      {R"({})", "missing field `companions`"},
      {R"({"companions":[]})", "missing field `games`"},
      {R"("x")", "invalid type: string \"x\", expected struct PresetsFile"},
      {doc("7", ""), "invalid type: integer `7`, expected struct GamePreset"},
      {doc("", "true"), "invalid type: boolean `true`, expected struct CompanionPreset"},
      {R"({"games":[],"companions":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded"},
      {R"({"games":[)", "EOF while parsing a list"},
      {R"({"games" [])", "expected `:`"},
      {R"({"games":[],})", "trailing comma"},
      {"", "EOF while parsing a value"},
  };
  const std::regex position(" at line [0-9]+ column [0-9]+$");
  for (const auto& c : cases) {
    auto r = parse_presets_file(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().rfind(c.reason + " at line ", 0), 0u) << c.text << " -> " << r.error();
    EXPECT_TRUE(std::regex_search(r.error(), position)) << r.error();
  }
  // 126 nested arrays below the top-level object still read.
  EXPECT_TRUE(parse_presets_file(R"({"games":[],"companions":[],"x":)" + std::string(126, '[') +
                                 std::string(126, ']') + "}"));
}

TEST(PresetsReader, PositionCountsLinesFromOne) {
  auto r = parse_presets_file("{\r\n  \"games\": [],\r\n  \"companions\": []\r\n}\r\nx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "trailing characters at line 5 column 1");
}

TEST(PresetsReader, OneFaultyPresetEmptiesBothListsAndIsLogged) {
  std::string bad(presets_json());
  bad += "x";
  log::Capture cap;
  EXPECT_FALSE(load_presets(bad));
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0], "ERROR tovrin_lib::presets: Failed to parse presets.json: trailing characters at line 374 column 1");
  std::string faulty(presets_json());
  faulty.replace(faulty.find("\"recommended_delay\": 5"), 22, "\"recommended_delay\": 5.5");
  EXPECT_FALSE(load_presets(faulty));
}

}  // namespace
}  // namespace tovrin
