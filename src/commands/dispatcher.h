#pragma once
// The page's commands, by name: argument decoding by key, the bodies, and one
// answer per request. Runs on whatever thread calls it; the shell goes through
// CommandThread so that bodies never block the GTK loop and long ones never
// hold up the other commands.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/call_errors.h"

namespace tovrin {

struct AppHandle;  // state/app_handle.h

struct CommandRequest {
  std::string name;
  // The arguments as JSON text, normally an object; text that does not parse
  // as JSON counts as raw (bytes) data. Nothing when the page's arguments
  // could not be read at all (they nest too deep), which a command with
  // arguments answers as a bytes payload and one without ignores.
  std::optional<std::string> args_json = "{}";
};

struct Answer {
  bool ok = false;
  // ok: the result as compact JSON text ("null" for none).
  // Otherwise the plain error text (not JSON-quoted); the page receives it as
  // the rejection value of its call.
  std::string text;
};

// What a request's turn gives: the answer, or (for a long body) `rest`,
// which gives it when it has run. `rest` never throws and may run on any
// thread.
struct Begun {
  Answer answer;
  std::function<Answer()> rest;
};

// True when the name is exactly one of the page's commands (byte for byte).
bool is_command(std::string_view name);

// Runs a request to completion on the calling thread. nullopt when the name is
// none of the page's commands (nothing answered); otherwise exactly one answer. An exception
// thrown by a body is answered with its text.
std::optional<Answer> invoke_handler(AppHandle& app, const CommandRequest& request);

// invoke_handler, with an unknown name answered by command_not_found_text
// (core/call_errors.h).
Answer invoke_command(AppHandle& app, const CommandRequest& request);

// The request's turn: decoding and the body, up to its long part, which is
// left in `rest`. An unknown name is answered by command_not_found_text.
Begun begin_command(AppHandle& app, const CommandRequest& request);

}  // namespace tovrin
