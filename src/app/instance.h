#pragma once
// One running program per data folder. The first start owns a well-known name
// on the session bus and holds advisory locks on the data folder and on a file
// in it; a later start with the same folder asks the first, over the bus, to
// show and raise its window and then leaves. The locks also guard the database
// when there is no session bus, or the two starts are on different buses: a
// program that cannot take them does not run.
//
// The name is the identifier "com.oskel.tovrin" for the default data folder
// (~/.local/share/tovrin) and "com.oskel.tovrin.d<16 hex digits>" (the start
// of the SHA-256 of the folder's canonical path) for any other folder, so
// programs with different XDG_DATA_HOME stay independent. The owner answers
// org.freedesktop.Application.Activate at /com/oskel/tovrin.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace tovrin::app {

inline constexpr const char* kAlreadyRunningText = "Tovrin is already running";
inline constexpr const char* kInstanceObjectPath = "/com/oskel/tovrin";
inline constexpr const char* kInstanceLockFile = "instance.lock";

// The bus name of the program whose data folder is `folder`; `default_folder`
// is the folder used when XDG_DATA_HOME is unset (none when HOME is unknown).
std::string instance_bus_name(const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& default_folder);
// The same, with the default folder of this process's HOME.
std::string instance_bus_name(const std::filesystem::path& folder);

// Takes the data folder for the life of the process: a lock on the folder
// itself (opened as a folder) and one on `instance.lock` in it, which names
// the holder's pid and is the lock earlier versions of the program take. Both
// descriptors are close-on-exec, so a restart takes them again.
struct FolderLock {
  bool held = false;  // false: another process holds the folder
  // Why `instance.lock` could not serve (a link, a folder in its place, not
  // ours to write), when the folder's own lock alone guards it.
  std::string unusable_file;
};
// An error when neither lock can be had.
Result<FolderLock> lock_data_folder(const std::filesystem::path& folder);

// What a later start asks of the running program.
struct Activation {
  std::string startup_id;  // the launcher's startup notification id or activation token, if any
};
using ActivateHandler = std::function<void(const Activation&)>;

// Printed by a later start whose request to show the window went unanswered
// (the running program is stopped or hangs).
inline constexpr const char* kNotAnsweringText = "Tovrin is already running but is not answering";

enum class Claim {
  First,         // this process is the program for the folder
  Raised,        // another one runs and was asked to show its window
  Running,       // another one holds the folder's lock (no bus, or another bus)
  NotAnswering,  // another one holds the lock and owns the bus name, but did not answer
  Unguarded,     // the folder cannot be locked at all: the program must not run
};

struct ClaimOutcome {
  Claim claim = Claim::First;
  std::string detail;  // what happened: for the log, or why the folder cannot be guarded
};

// Claims the folder: the bus name first (when a session bus is there), then
// the lock. `on_activate` runs on the main loop whenever a later start asks.
ClaimOutcome claim_instance(const std::filesystem::path& folder, ActivateHandler on_activate);

}  // namespace tovrin::app
