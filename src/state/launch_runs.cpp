#include "state/launch_runs.h"

#include <system_error>
#include <utility>
#include <vector>

namespace tovrin {

LaunchRuns::~LaunchRuns() { stop_all(); }

bool LaunchRuns::start(int64_t game_id, Kind kind, Body body) {
  std::unique_lock lock(mutex_);
  reap(lock);
  if (quitting_) return false;
  auto entry = entries_.insert(entries_.end(), Entry{game_id, kind, {}, false, {}});
  try {
    entry->thread = std::thread([this, entry, body = std::move(body)] {
      // A body logs its own failures; an exception that still comes out of it
      // must not end the program from this thread.
      try {
        body(entry->stop.get_token());
      } catch (...) {
      }
      leave(entry);
    });
  } catch (const std::system_error&) {
    // No thread to be had (the user's process limit): the run is not under
    // way, or stop_all and wait_idle would wait for it for ever.
    entries_.erase(entry);
    throw;
  }
  return true;
}

void LaunchRuns::run_here(int64_t game_id, Kind kind, const Body& body) {
  auto entry = enter(game_id, kind);
  try {
    body(entry->stop.get_token());
  } catch (...) {
    leave(entry);
    throw;
  }
  leave(entry);
}

std::list<LaunchRuns::Entry>::iterator LaunchRuns::enter(int64_t game_id, Kind kind) {
  std::unique_lock lock(mutex_);
  reap(lock);
  auto entry = entries_.insert(entries_.end(), Entry{game_id, kind, {}, false, {}});
  if (quitting_) entry->stop.request_stop();
  return entry;
}

void LaunchRuns::leave(std::list<Entry>::iterator entry) {
  std::lock_guard lock(mutex_);
  entry->finished = true;
  // A started run's entry goes when its thread is joined.
  if (!entry->thread.joinable()) entries_.erase(entry);
  changed_.notify_all();
}

void LaunchRuns::reap(std::unique_lock<std::mutex>&) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A finished run's thread is past its last use of the lock, so joining
    // it here is short; a thread never joins itself.
    if (it->finished && it->thread.joinable() && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void LaunchRuns::wait_for_steps() { std::lock_guard step(step_mutex_); }

void LaunchRuns::cancel_auto(int64_t game_id) {
  {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (entry.game_id == game_id && entry.kind == Kind::Auto && !entry.finished) entry.stop.request_stop();
    }
  }
  wait_for_steps();
}

void LaunchRuns::cancel_all() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    for (Entry& entry : entries_) entry.stop.request_stop();
  }
  wait_for_steps();
}

void LaunchRuns::stop_all() {
  cancel_all();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    for (const Entry& entry : entries_) {
      if (!entry.finished) return false;
    }
    return true;
  });
  reap(lock);
}

bool LaunchRuns::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const Entry& entry : entries_) {
      if (!entry.finished) return false;
    }
    return true;
  });
}

size_t LaunchRuns::active() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Entry& entry : entries_) count += entry.finished || entry.kind == Kind::Closing ? 0 : 1;
  return count;
}

}  // namespace tovrin
