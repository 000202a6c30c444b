#pragma once
// Events and channel messages from the program to the page. Emitting is safe
// from any thread: delivery is posted to the GTK thread, where the page's
// listeners ("plugin:event|listen") are kept and scripts are evaluated.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tovrin::shell {

// Runs a task on the GTK thread (g_main_context_invoke in the program).
using MainPoster = std::function<void(std::function<void()>)>;
// Evaluates script in the page; called on the GTK thread only.
using ScriptRunner = std::function<void(const std::string& script)>;

// "window.__TOVRIN_IPC__.<function>(<arg>, ...)" with every argument written by
// the JSON writer and U+2028/U+2029 escaped, so the text is one expression.
std::string ipc_script(std::string_view function, const ordered_json& args);

class EventHub {
 public:
  EventHub(MainPoster post, ScriptRunner run);

  // GTK thread. The new subscription's event id.
  uint64_t listen(const std::string& event, uint64_t handler_id);
  // GTK thread. Unknown ids are ignored.
  void unlisten(const std::string& event, uint64_t event_id);
  size_t listener_count() const { return listeners_.size(); }
  // GTK thread. The page's document is gone (a new one started, or its
  // process ended): its handler ids went with it, and the next document
  // numbers its own from 1 again.
  void forget_listeners();

  // GTK thread. Events the page is needed for (the tray's update check):
  // emitted while no listener for it exists, one calls `wake` and waits for
  // the first listener of its name, the latest of each name only. Every
  // other event finds no listener then and is dropped: a page that comes
  // back asks for the state again, as at its start.
  void wake_page_for(std::set<std::string> events, std::function<void()> wake);

  // Any thread. `payload_json` is JSON text ("null" or empty for none).
  // Nothing when queued; an error text when the payload is not JSON or nests
  // past kJsonMaxDepth (the event is then dropped).
  std::optional<std::string> emit(std::string_view name, std::string_view payload_json);

  // Any thread. Pushes one message to a channel; indexes count from 0 per
  // channel in the order of the calls.
  void push_channel(uint64_t channel_id, ordered_json message);

 private:
  struct Listener {
    std::string event;
    uint64_t handler_id;
  };

  void deliver(const std::string& name, const ordered_json& payload);

  MainPoster post_;
  ScriptRunner run_;
  uint64_t next_event_id_ = 1;
  std::map<uint64_t, Listener> listeners_;  // GTK thread only
  std::set<std::string> waking_events_;     // GTK thread only
  std::function<void()> wake_;
  std::map<std::string, ordered_json> waiting_;  // GTK thread only
  std::mutex channel_mutex_;
  std::map<uint64_t, uint64_t> channel_next_;
};

}  // namespace tovrin::shell
