/*
 * Runs posted requests through begin_command on one worker thread, which drains a deque guarded by
 * `mutex`; post appends and wakes it. A body that returns a `rest` has it started by run_apart on
 * its own thread, tracked in the `apart` list under `apart_mutex`. Finished entries are joined and
 * dropped at the next run_apart, and the destructor joins what remains. Shutdown sets `stopping`,
 * but the loop returns only once the queue is empty, so every posted request is still answered.
 */
#include "commands/command_thread.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "state/app_handle.h"

namespace tovrin {

namespace {

// Any exception from the callback is logged and dropped, so it cannot end the worker or a long
// part's thread.
void deliver(const CommandThread::Done& done, Answer answer, const std::string& command) {
  if (!done) return;
  try {
    done(std::move(answer));
  } catch (const std::exception& e) {
    log::get("tovrin_lib::commands")->error("Failed to deliver the answer of {}: {}", command, e.what());
  } catch (...) {
    log::get("tovrin_lib::commands")->error("Failed to deliver the answer of {}", command);
  }
}

}  // namespace

struct CommandThread::Impl {
  explicit Impl(AppHandle handle) : app(std::move(handle)) {}

  void loop() {
    for (;;) {
      std::pair<CommandRequest, Done> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;  // stopping, and everything posted was answered
        job = std::move(queue.front());
        queue.pop_front();
      }
      Begun begun;
      // An exception from decoding or the body becomes a failed answer, so the request still gets
      // exactly one.
      try {
        begun = begin_command(app, job.first);
      } catch (const std::exception& e) {
        begun.answer = Answer{false, e.what()};
      } catch (...) {
        begun.answer =
            Answer{false, fmt::format("command {} failed with an unknown exception", job.first.name)};
      }
      if (begun.rest) {
        run_apart(std::move(begun.rest), std::move(job.second), std::move(job.first.name));
      } else {
        deliver(job.second, std::move(begun.answer), job.first.name);
      }
    }
  }

  // The long part of a body on a thread of its own; the commands after it
  // run meanwhile. One that cannot have a thread (too many under way, or
  // the system has none to give) is answered with why and never runs.
  void run_apart(std::function<Answer()> rest, Done done, std::string command) {
    std::unique_lock lock(apart_mutex);
    // Joining a finished entry can still wait briefly, since its thread sets `finished` before
    // delivering.
    for (auto it = apart.begin(); it != apart.end();) {
      if (it->finished) {
        it->thread.join();
        it = apart.erase(it);
      } else {
        ++it;
      }
    }
    std::string refused;
    if (apart.size() >= kMaxLongCommands) {
      refused =
          fmt::format("{} was not run: {} long commands are under way already; try again when one has ended",
                      command, kMaxLongCommands);
    } else {
      // The entry goes in before the thread starts so the lambda can hold its iterator; list
      // iterators stay valid while other entries are erased.
      auto entry = apart.insert(apart.end(), Apart{});
      try {
        entry->thread = std::thread([this, entry, rest = std::move(rest), done, command] {
          Answer answer = rest();
          {
            // Before the answer: whoever has it may send the next long
            // command at once, and finds this one's place free.
            std::lock_guard lock(apart_mutex);
            entry->finished = true;
          }
          deliver(done, std::move(answer), command);
        });
      } catch (const std::system_error& e) {
        // No thread: the slot is dropped and `rest` never runs.
        apart.erase(entry);
        refused = fmt::format("{} was not run: no thread could be started for it ({})", command, e.what());
      }
    }
    lock.unlock();
    if (refused.empty()) return;
    log::get("tovrin_lib::commands")->error("{}", refused);
    deliver(done, Answer{false, std::move(refused)}, command);
  }

  void join_apart() {
    std::list<Apart> left;
    {
      std::lock_guard lock(apart_mutex);
      // Moved out under the lock and joined without it, since each thread takes apart_mutex to
      // mark itself finished.
      left.splice(left.end(), apart);
    }
    for (Apart& entry : left) entry.thread.join();
  }

  struct Apart {
    std::thread thread;
    bool finished = false;
  };

  AppHandle app;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<CommandRequest, Done>> queue;
  bool stopping = false;
  std::thread worker;
  std::mutex apart_mutex;
  std::list<Apart> apart;
};

CommandThread::CommandThread(AppHandle app) : impl_(std::make_unique<Impl>(std::move(app))) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->loop(); });
}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_one();
  if (impl_->worker.joinable()) impl_->worker.join();
  // After the worker is joined, so no new long part can be added meanwhile.
  impl_->join_apart();
}

void CommandThread::post(CommandRequest request, Done done) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.emplace_back(std::move(request), std::move(done));
  }
  impl_->wake.notify_one();
}

}  // namespace tovrin
