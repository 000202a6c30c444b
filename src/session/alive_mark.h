#pragma once
// The last moment a run of the program was known to be alive, kept in the
// data folder, so that the next start can close the play sessions that a
// crash (kill -9, the OOM killer, a power cut) left open, losing at most a
// minute of play: the mark is rewritten once a minute while a session is
// open. It names its run's start as well. The open sessions that started at
// or after it are that run's; one that some older run left open, with no
// mark of its own, stays open rather than being stretched to a later run's
// end.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "state/app_handle.h"

namespace tovrin {

inline constexpr const char* kAliveMarkFile = "last-alive.json";
// How often the mark is rewritten while a session is open: what a crash may
// lose, at most.
inline constexpr uint64_t kAliveMarkIntervalSecs = 60;

struct AliveMark {
  std::string run_started_at;  // UTC timestamp text, the form sessions store
  std::string alive_at;
};

// The mark in `file`; none when there is none, or the file is not a mark
// (two timestamps of the sessions' form).
std::optional<AliveMark> read_alive_mark(const std::filesystem::path& file);
// Replaces the file at once: a reader sees the old mark or the new one.
Result<void> write_alive_mark(const std::filesystem::path& file, const AliveMark& mark);

// This run's mark. Called from one thread (the GTK loop's); failures are
// logged under "tovrin_lib::session".
class RunAliveMark {
 public:
  RunAliveMark(AppHandle app, std::filesystem::path file);

  // At start, before the monitor's first pass: closes the sessions the run
  // before left open, each at that run's last known moment (never later than
  // now, never before the session's own start), then marks this run alive.
  void begin();
  // Marks this run alive now, when it has a session open.
  void refresh();
  // When this run began: its sessions are those started at or after it.
  const std::string& run_started_at() const { return mark_.run_started_at; }

 private:
  void write();

  AppHandle app_;
  std::filesystem::path file_;
  AliveMark mark_;
  bool failing_ = false;  // the last write failed (and was logged)
};

}  // namespace tovrin
