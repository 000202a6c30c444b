/*
 * Turns program events and channel messages into script calls on the page, and reads or changes
 * listener state only on the GTK thread. emit and push_channel may run on any thread and post
 * their work through post_. deliver then builds one dispatch call per matching listener and hands
 * it to run_. Events marked by wake_page_for are parked in waiting_ while nobody listens, and
 * listen replays them. Posted tasks capture this, so the hub must outlive them.
 */
#include "shell/page/events.h"

#include <vector>

namespace tovrin::shell {

std::string ipc_script(std::string_view function, const ordered_json& args) {
  std::string script = "window.__TOVRIN_IPC__.";
  script += function;
  script += '(';
  bool first = true;
  for (const auto& arg : args) {
    if (!first) script += ',';
    first = false;
    script += write_json(arg);
  }
  script += ')';
  // Line and paragraph separators end a line in older script parsers.
  std::string out;
  out.reserve(script.size());
  // Bytes E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. The bound check keeps
  // all three bytes inside the text.
  for (size_t i = 0; i < script.size(); ++i) {
    if (i + 2 < script.size() && static_cast<unsigned char>(script[i]) == 0xE2 &&
        static_cast<unsigned char>(script[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(script[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(script[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(script[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += script[i];
    }
  }
  return out;
}

EventHub::EventHub(MainPoster post, ScriptRunner run) : post_(std::move(post)), run_(std::move(run)) {}

uint64_t EventHub::listen(const std::string& event, uint64_t handler_id) {
  uint64_t id = next_event_id_++;
  listeners_[id] = Listener{event, handler_id};
  auto waiting = waiting_.find(event);
  if (waiting != waiting_.end()) {
    // After the answer to this listen call, which the page awaits first.
    post_([this, event, payload = std::move(waiting->second)] { deliver(event, payload); });
    waiting_.erase(waiting);
  }
  return id;
}

void EventHub::forget_listeners() { listeners_.clear(); }

void EventHub::wake_page_for(std::set<std::string> events, std::function<void()> wake) {
  waking_events_ = std::move(events);
  wake_ = std::move(wake);
}

void EventHub::unlisten(const std::string& event, uint64_t event_id) {
  auto it = listeners_.find(event_id);
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

std::optional<std::string> EventHub::emit(std::string_view name, std::string_view payload_json) {
  ordered_json payload;
  // An empty text leaves the payload null. Parsing happens here, on the caller's thread, so a bad
  // payload is reported before anything is posted.
  if (!payload_json.empty()) {
    JsonFault fault = JsonFault::None;
    payload = parse_json<ordered_json>(payload_json, &fault);
    if (fault == JsonFault::TooDeep) {
      return "invalid event payload: nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
    }
    if (fault != JsonFault::None) return "invalid event payload: not JSON";
  }
  post_([this, name = std::string(name), payload = std::move(payload)] { deliver(name, payload); });
  return std::nullopt;
}

void EventHub::deliver(const std::string& name, const ordered_json& payload) {
  // Copy first: a handler's script cannot change the map, but keep the walk simple.
  std::vector<std::pair<uint64_t, uint64_t>> targets;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event == name) targets.emplace_back(id, listener.handler_id);
  }
  // Only the latest payload per name is kept: a second emit before a listener arrives overwrites
  // the first. Events not marked as waking that find no listener are dropped.
  if (targets.empty() && waking_events_.count(name)) {
    waiting_[name] = payload;
    if (wake_) wake_();
    return;
  }
  for (const auto& [id, handler] : targets) {
    ordered_json event = ordered_json::object();
    event["event"] = name;
    event["id"] = id;
    event["payload"] = payload;
    run_(ipc_script("dispatch", ordered_json::array({handler, event})));
  }
}

void EventHub::push_channel(uint64_t channel_id, ordered_json message) {
  uint64_t index;
  {
    std::lock_guard<std::mutex> lock(channel_mutex_);
    // The index is taken under the lock because callers may be on any thread. The post itself
    // happens outside the lock.
    index = channel_next_[channel_id]++;
  }
  post_([this, channel_id, index, message = std::move(message)] {
    run_(ipc_script("channel", ordered_json::array({channel_id, index, message})));
  });
}

}  // namespace tovrin::shell
