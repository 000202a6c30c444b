// tovrin_invoke COMMAND [JSON]
// Sends one command to the program's database (in the data folder, or in
// TOVRIN_INVOKE_DIR when set, which then holds the icon cache too) as the page
// would, and prints the answer: the JSON on stdout with exit status 0, or the
// error text on stderr with 1.
// Not part of the program; for tests and reviewers.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "db/database.h"
#include "platform/linux_process_service.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace {

// Events go to stderr, one per line, so callers can see them.
class PrintingSink final : public tovrin::EventSink {
 public:
  tovrin::Result<void> emit(std::string_view event, std::string payload_json) override {
    std::fprintf(stderr, "event %.*s %s\n", static_cast<int>(event.size()), event.data(),
                 payload_json.c_str());
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tovrin;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s COMMAND [JSON-ARGUMENTS]\n", argv[0]);
    return 2;
  }
  log::init_from_env();
  // Everything the commands keep (database, icon cache) goes to that folder.
  if (const char* override_dir = std::getenv("TOVRIN_INVOKE_DIR"))
    set_data_dir_override(std::filesystem::path(override_dir));
  Result<std::filesystem::path> dir = data_dir();
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().c_str());
    return 1;
  }
  auto ready = prepare_data_dir(*dir);
  auto db = ready ? Database::open(*dir) : Result<Database>(make_error(ready.error()));
  if (!db) {
    std::fprintf(stderr, "Failed to initialize database: %s\n", db.error().c_str());
    return 1;
  }
  PrintingSink events;
  AppHandle app;
  app.state = std::make_shared<AppState>(std::move(*db));
  app.events = &events;
  app.processes = &system_process_service();
  app.sleeper = &thread_sleeper();
  app.clock = &system_clock();
  app.data_dir = [d = *dir]() -> Result<std::filesystem::path> { return d; };

  Answer answer = invoke_command(app, CommandRequest{argv[1], argc == 3 ? argv[2] : "{}"});
  std::fprintf(answer.ok ? stdout : stderr, "%s\n", answer.text.c_str());
  std::fflush(nullptr);
  std::_Exit(answer.ok ? 0 : 1);
}
