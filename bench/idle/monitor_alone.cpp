// The program's monitor and nothing else: the real loop, a pass every 3 s
// over the machine's processes against the games of the data folder, its
// events thrown away. The idle benchmark measures its CPU beside the program,
// to tell the monitor's share of the program at rest from the page's.
//   monitor_alone   (runs until killed; uses $XDG_DATA_HOME as the program does)
#include <cstdio>
#include <memory>

#include "db/database.h"
#include "monitor/monitor.h"
#include "state/app_handle.h"

namespace {

class DroppedEvents : public tovrin::EventSink {
 public:
  tovrin::Result<void> emit(std::string_view, std::string) override { return {}; }
};

}  // namespace

int main() {
  auto database = tovrin::Database::open();
  if (!database) {
    std::fprintf(stderr, "monitor_alone: %s\n", database.error().c_str());
    return 1;
  }
  static DroppedEvents events;
  tovrin::AppHandle app;
  app.state = std::make_shared<tovrin::AppState>(std::move(database.value()));
  app.events = &events;
  tovrin::run_monitor_thread(app);
}
