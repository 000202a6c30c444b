#pragma once
// The page's 31 named commands: argument decoding by key, the bodies, and one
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
  // The payload as the page sent it, normally a JSON object of arguments.
  // Text that does not parse as JSON counts as a raw (bytes) payload.
  std::string args_json;
  // The page passed raw data instead of JSON; args_json then holds the bytes.
  bool raw_payload = false;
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

// True when the name is exactly one of the 31 commands (byte for byte).
bool is_command(std::string_view name);

// Runs a request to completion on the calling thread. nullopt when the name is
// none of the 31 (nothing answered); otherwise exactly one answer. An exception
// thrown by a body is answered with its text.
std::optional<Answer> invoke_handler(AppHandle& app, const CommandRequest& request);

// invoke_handler, with an unknown name answered by command_not_found_text
// (core/call_errors.h).
Answer invoke_command(AppHandle& app, const CommandRequest& request);

// The request's turn: decoding and the body, up to its long part, which is
// left in `rest`. An unknown name is answered by command_not_found_text.
Begun begin_command(AppHandle& app, const CommandRequest& request);

}  // namespace tovrin
