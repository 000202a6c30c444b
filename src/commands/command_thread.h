#pragma once
// One worker thread that runs command bodies one at a time, in the order they
// were posted, away from the caller's thread (the GTK loop must never wait on a
// launch delay or a drive scan). The long part of a body (the waits of "Launch
// all", a drive scan) runs on a thread of its own, so the commands after it
// are answered meanwhile; what they read was written by the commands before
// them, and writes keep their order. Each request gets exactly one answer,
// handed to its completion callback on the worker thread or on that of its
// long part; the callback must post it back to its own thread if it touches
// the UI.
#include <cstddef>
#include <functional>
#include <memory>

#include "commands/dispatcher.h"

namespace tovrin {

// Long parts under way at once, at most. Above what the page's own flows
// reach (one run per click on "Launch all", each lasting its delays; one scan
// at a time), and few enough that a page sending long commands in a loop
// cannot spend the threads the player's processes may have between them. A
// long command beyond it, or one the system gives no thread, is answered
// with an error at once and the program goes on; it is not queued, since a
// queued "Launch all" would wait out the delays of the runs before it.
inline constexpr size_t kMaxLongCommands = 16;

class CommandThread {
 public:
  using Done = std::function<void(Answer)>;

  // Throws std::system_error when the worker thread cannot be started.
  explicit CommandThread(AppHandle app);
  // Answers everything already posted, then joins the worker and the long
  // parts still under way.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues a request; never blocks on a running body. An unknown name is
  // answered "Command {} not found" in its turn.
  void post(CommandRequest request, Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin
