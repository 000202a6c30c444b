#pragma once
// What the monitor and every command receive: the shared state and the seams
// to the outside world (events, processes, time). Cheap to copy; the pointed-to
// services outlive every handle (the program never destroys them).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/result.h"
#include "platform/process_service.h"
#include "state/app_state.h"
#include "state/event_sink.h"

namespace tovrin {

struct PackageInfo {
  std::string name = "Tovrin";
  std::string version = "0.4.0";
};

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
};

}  // namespace tovrin
