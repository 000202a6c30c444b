#include "commands/command_thread.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "state/app_handle.h"

namespace tovrin {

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
      Answer answer;
      try {
        answer = invoke_command(app, job.first);
      } catch (const std::exception& e) {
        answer = Answer{false, e.what()};
      } catch (...) {
        answer = Answer{false, fmt::format("command {} failed with an unknown exception", job.first.name)};
      }
      if (!job.second) continue;
      try {
        job.second(std::move(answer));
      } catch (const std::exception& e) {
        log::get("tovrin_lib::commands")->error("Failed to deliver the answer of {}: {}", job.first.name, e.what());
      } catch (...) {
        log::get("tovrin_lib::commands")->error("Failed to deliver the answer of {}", job.first.name);
      }
    }
  }

  AppHandle app;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<CommandRequest, Done>> queue;
  bool stopping = false;
  std::thread worker;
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
}

void CommandThread::post(CommandRequest request, Done done) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.emplace_back(std::move(request), std::move(done));
  }
  impl_->wake.notify_one();
}

}  // namespace tovrin
