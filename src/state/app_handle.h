#pragma once
// What the monitor and every command receive: the shared state and the seams
// to the outside world (events, processes, time). Cheap to copy; the pointed-to
// services outlive every handle (the program never destroys them).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/package.h"
#include "core/result.h"
#include "platform/process_service.h"
#include "state/app_state.h"
#include "state/event_sink.h"

namespace tovrin {

using DataDirProvider = std::function<Result<std::filesystem::path>()>;

struct AppHandle {
  // Null only where a test checks the missing-state answer.
  std::shared_ptr<AppState> state;
  EventSink* events = nullptr;
  ProcessService* processes = nullptr;
  Sleeper* sleeper = nullptr;
  Clock* clock = nullptr;
  PackageInfo package;
  DataDirProvider data_dir = [] { return tovrin::data_dir(); };

  // The seams, with the real services where none was given.
  ProcessService& process_service() const { return processes ? *processes : system_process_service(); }
  Sleeper& sleeper_service() const { return sleeper ? *sleeper : thread_sleeper(); }
  Clock& clock_service() const { return clock ? *clock : system_clock(); }
  // Sends an event; an error when there is no sink or the sink refuses it.
  Result<void> emit(std::string_view event, std::string payload_json) const {
    if (!events) return make_error("no event sink");
    return events->emit(event, std::move(payload_json));
  }
};

}  // namespace tovrin
