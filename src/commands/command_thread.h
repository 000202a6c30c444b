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
#include <functional>
#include <memory>

#include "commands/dispatcher.h"

namespace tovrin {

class CommandThread {
 public:
  using Done = std::function<void(Answer)>;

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
