#pragma once
// Test doubles for the seams of AppHandle: processes, events, sleeping, time.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "platform/process_service.h"
#include "state/event_sink.h"

namespace tovrin::testing {

// A process table held in memory. Spawned processes get pids from 1000 up and
// are alive until terminated or killed (or `ignores_term` keeps them alive
// through a terminate).
class FakeProcessService : public ProcessService {
 public:
  struct Process {
    std::string name;
    bool ignores_term = false;
  };

  std::vector<std::string> running_names() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [pid, p] : table_) names.push_back(p.name);
    return names;
  }
  bool exists(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    return table_.count(pid) > 0;
  }
  SignalOutcome terminate(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    terminated.push_back(pid);
    auto it = table_.find(pid);
    if (it == table_.end()) return SignalOutcome::Done;
    if (it->second.ignores_term) return SignalOutcome::NotDone;
    table_.erase(it);
    return SignalOutcome::Done;
  }
  void kill(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    killed.push_back(pid);
    table_.erase(pid);
  }
  // One after another, as the base does; a pid in `refusing` is refused.
  std::vector<CloseOutcome> close_all(const std::vector<uint32_t>& pids) override {
    std::vector<CloseOutcome> outcomes;
    for (uint32_t pid : pids) {
      if (refusing.count(pid) && exists(pid)) {
        outcomes.push_back(CloseOutcome::Refused);
      } else {
        outcomes.push_back(ProcessService::close_all({pid}).front());
      }
    }
    return outcomes;
  }
  // A pid's start time is fixed by the pid alone: nothing here reuses one.
  std::optional<uint64_t> start_time(uint32_t pid) override {
    if (!exists(pid)) return std::nullopt;
    return uint64_t{pid} * 10;
  }
  std::string boot_id() override { return "fake-boot"; }
  SpawnResult spawn(const SpawnRequest& request) override {
    std::lock_guard lock(mutex_);
    spawns.push_back(request);
    if (failing_programs.count(request.program)) return {SpawnFailure::NotFound, "No such file or directory"};
    uint32_t pid = next_pid_++;
    auto slash = request.program.find_last_of('/');
    table_[pid] =
        Process{slash == std::string::npos ? request.program : request.program.substr(slash + 1), false};
    return pid;
  }

  // Adds a process as if started outside the program.
  uint32_t add(std::string name, bool ignores_term = false) {
    std::lock_guard lock(mutex_);
    uint32_t pid = next_pid_++;
    table_[pid] = Process{std::move(name), ignores_term};
    return pid;
  }
  void remove(uint32_t pid) {
    std::lock_guard lock(mutex_);
    table_.erase(pid);
  }

  std::vector<SpawnRequest> spawns;
  std::vector<uint32_t> terminated;
  std::vector<uint32_t> killed;
  std::set<std::string> failing_programs;
  std::set<uint32_t> refusing;

 private:
  std::mutex mutex_;
  std::map<uint32_t, Process> table_;
  uint32_t next_pid_ = 1000;
};

// Keeps every event in order; can be told to fail.
class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
  };

  Result<void> emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    if (fail) return make_error("event loop closed");
    events_.push_back(Event{std::string(event), std::move(payload_json)});
    return {};
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  bool fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Never waits; remembers what it was asked to sleep. `on_sleep` runs at each
// call (tests use it to change the world between passes).
class FakeSleeper : public Sleeper {
 public:
  void sleep_secs(uint64_t seconds) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(seconds);
    }
    if (on_sleep) on_sleep(seconds);
  }
  std::vector<uint64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::function<void(uint64_t)> on_sleep;

 private:
  mutable std::mutex mutex_;
  std::vector<uint64_t> sleeps_;
};

// A clock that stands still until moved.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t unix_ms = 1735689600000) : now_(unix_ms) {}
  int64_t now_unix_ms() const override {
    if (on_now) on_now();
    return now_;
  }
  void set(int64_t unix_ms) { now_ = unix_ms; }
  void advance_secs(int64_t secs) { now_ += secs * 1000; }
  // Runs whenever the time is read (tests use it to act at a precise step).
  std::function<void()> on_now;

 private:
  int64_t now_;
};

}  // namespace tovrin::testing
