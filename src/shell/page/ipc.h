#pragma once
// Requests from the page: {"cmd","key","args"} posted to the script message
// handler. Only messages carrying this run's invoke key are answered; plugin
// commands ("plugin:…") pass the permission check and go to the plugins, every
// other name goes to the command thread. Answers are envelopes
// {"ok":true,"value":…} or {"ok":false,"error":…}.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "shell/page/events.h"
#include "shell/permissions/acl.h"

namespace tovrin::shell {

// The answer of one request: ok with JSON text, or an error text.
using Respond = std::function<void(bool ok, std::string text)>;

// Runs one of the program's own commands with its arguments as JSON text, or
// nothing when they could not be read (they nest too deep); `done` may be
// called on any thread.
using CommandRunner =
    std::function<void(std::string name, std::optional<std::string> args_json, Respond done)>;

// Runs a plugin command (already allowed) on the GTK thread; false when the
// plugin does not handle that name.
using PluginCaller = std::function<bool(const std::string& cmd, const json& args, Respond respond)>;

// The permission check; nothing when the command may run.
using AclCheck = std::function<std::optional<std::string>(const permissions::CallSite&, std::string_view)>;

struct InvokeMessage {
  std::string cmd;
  json args;  // an object, or null when absent or unreadable
  // The message nests past the depth limit (in its arguments, or anywhere but
  // its command and key); the arguments were not read and a command is handed
  // none.
  bool args_too_deep = false;
};

// 128 random bits as 32 lower-case hex digits.
std::string make_invoke_key();

// The message, when it is well formed and carries `key`; otherwise nothing
// (the caller drops it without an answer). Arguments nested too deep still
// give the message, with args_too_deep set.
std::optional<InvokeMessage> parse_invoke(std::string_view text, std::string_view key);

std::string ok_envelope(std::string_view json_value);
std::string error_envelope(std::string_view error_text);

// The answer to a plugin command whose arguments nest too deep to be read.
std::string too_deep_args_text(std::string_view cmd);

class IpcRouter {
 public:
  IpcRouter(std::string invoke_key, MainPoster post, CommandRunner commands, PluginCaller plugins,
            AclCheck acl);

  const std::string& invoke_key() const { return key_; }

  // GTK thread. False when the message is dropped (no answer is ever sent);
  // otherwise `reply` gets exactly one envelope, on the GTK thread.
  bool handle(std::string_view message, const permissions::CallSite& site,
              std::function<void(std::string envelope)> reply);

 private:
  std::string key_;
  MainPoster post_;
  CommandRunner commands_;
  PluginCaller plugins_;
  AclCheck acl_;
};

}  // namespace tovrin::shell
