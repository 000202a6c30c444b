#pragma once
// A real database in a temporary folder behind an AppHandle with fake seams,
// and a way to send a command as the page would.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/dispatcher.h"
#include "db/database.h"
#include "model/json_writer.h"
#include "state/app_handle.h"
#include "state/app_state.h"
#include "support/fakes.h"
#include "support/processes.h"

namespace tovrin::testing {

class CommandHarness {
 public:
  CommandHarness() {
    auto db = Database::open(dir.path() / "data");
    if (!db) throw std::runtime_error(db.error());
    state = std::make_shared<AppState>(std::move(*db));
    app.state = state;
    app.events = &events;
    app.processes = &processes;
    app.sleeper = &sleeper;
    app.clock = &clock;
    app.data_dir = [p = dir.path() / "data"]() -> Result<std::filesystem::path> { return p; };
  }

  // The launch runs use the seams below: none may outlive them.
  ~CommandHarness() { state->launch_runs.stop_all(); }
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // `args` as the shell hands them on: JSON text, or nothing for arguments it
  // could not read.
  Answer call(const std::string& name, std::optional<std::string> args = "{}") {
    return invoke_command(app, CommandRequest{name, std::move(args)});
  }

  // The answer's JSON, failing the test when the command failed.
  std::string ok(const std::string& name, const std::string& payload = "{}") {
    Answer answer = call(name, payload);
    EXPECT_TRUE(answer.ok) << name << " " << payload << " -> " << answer.text;
    return answer.text;
  }

  // Everything stored, as text, to show that a refused call changed nothing.
  std::string snapshot() {
    auto db = state->db.lock();
    std::string out;
    auto games = db->get_games();
    out += games ? json_text(*games) : games.error();
    auto companions = db->get_companions();
    out += companions ? json_text(*companions) : companions.error();
    if (games) {
      for (const Game& g : *games) {
        auto links = db->get_game_companions(g.id);
        out += links ? json_text(*links) : links.error();
        auto sessions = db->get_sessions(g.id, -1);
        out += sessions ? json_text(*sessions) : sessions.error();
      }
    }
    auto settings = db->get_settings();
    out += settings ? json_text(*settings) : settings.error();
    return out;
  }

  TempDir dir;
  FakeProcessService processes;
  RecordingEventSink events;
  FakeSleeper sleeper;
  FakeClock clock;
  std::shared_ptr<AppState> state;
  AppHandle app;
};

}  // namespace tovrin::testing
