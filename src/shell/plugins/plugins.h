#pragma once
// The shell and plugin commands the page sends ("plugin:window|hide", …),
// run on the GTK thread after the permission check. What touches the desktop
// goes through `ShellPlatform`, so the routing and argument rules can be
// exercised without a display.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/call_errors.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/page/events.h"
#include "shell/page/ipc.h"
#include "shell/permissions/acl.h"

namespace tovrin::shell {

struct ShellPlatform {
  std::function<Result<void>()> minimize;
  std::function<Result<void>()> hide;
  std::function<Result<void>()> start_dragging;
  std::function<Result<void>()> toggle_maximize;
  // The file chooser; `done` gets a path, null (cancelled) or an error.
  std::function<void(const json& options, std::function<void(Result<ordered_json>)> done)> open_dialog;
  // Hands an address to the desktop's default handler.
  std::function<Result<void>(const std::string& uri)> open_uri;
  // Opens a folder or file with the desktop's default handler.
  std::function<Result<void>(const std::string& path)> open_path;
  // The program file, for the autostart entry.
  std::function<std::string()> program_path;
  // Re-executes the program; returns only on failure.
  std::function<Result<void>()> restart;
};

// One call of a plugin command. `command` is its name after the '|', as the
// argument texts name it; the command answers through `respond` once.
struct PluginCall {
  std::string_view command;
  const json& args;
  const Respond& respond;
  EventHub& events;
};
using PluginCommand = std::function<void(const PluginCall&)>;
// Plugin commands by their full name ("plugin:updater|check").
using PluginCommands = std::unordered_map<std::string, PluginCommand>;

class PluginHost {
 public:
  PluginHost(std::string version, std::string window_label, const permissions::PermissionAuthority& authority,
             EventHub& events, ShellPlatform platform);
  // The handlers hold on to this host.
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Adds a command under its full name (the updater's, for one); a name
  // already bound keeps the command it has.
  void bind(std::string name, PluginCommand command);
  void bind(PluginCommands commands);

  // False for a name no command is bound to (the caller answers "Command {} not found").
  bool call(const std::string& cmd, const json& args, Respond respond);

 private:
  // The window commands: an optional `label` that must name this window, then
  // the platform's operation.
  PluginCommand window(std::function<Result<void>()> ShellPlatform::* operation) const;
  // The opener's arguments: the target under `key`, the authority's refusal,
  // and no program of the page's choosing. Nothing once the call is answered.
  using Refusal = std::optional<std::string> (permissions::PermissionAuthority::*)(
      std::string_view, const std::optional<std::string>&) const;
  std::optional<std::string> open_target(const PluginCall& call, const char* key, Refusal refusal) const;
  Result<void> check_label(std::string_view command, const json& args) const;

  std::string version_;
  std::string label_;
  const permissions::PermissionAuthority& authority_;
  EventHub& events_;
  ShellPlatform platform_;
  // By the full name ("plugin:window|hide").
  PluginCommands commands_;
};

}  // namespace tovrin::shell
