/*
 * Answers the page's plugin commands for one window from a table. The constructor fills commands_
 * with a handler per full command name, bind adds more, and call finds the handler and passes it a
 * PluginCall with the short name, arguments, reply callback and event hub. Arguments are read with
 * commands::Args, the reader the program's own commands use, so type errors share their wording.
 * window() makes the label-checked window handlers, and open_target holds the shared reading and
 * refusal rules of the two opener commands.
 */
#include "shell/plugins/plugins.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "commands/args.h"
#include "model/json_readers.h"
#include "shell/plugins/autostart.h"

namespace tovrin::shell {
namespace {

const json* member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// An argument read as the program's own commands read theirs (a std::optional
// may be absent or null). A missing required key alone is answered with the
// bare text, without the invalid-args frame, as plugin commands answer it.
template <typename T>
Result<T> argument(std::string_view command, const json& args, std::string_view key) {
  // Optional types skip this check, so an absent key reads as no value instead of an error.
  if constexpr (!is_optional_v<T>) {
    if (!member(args, key)) return make_error(missing_key_text(command, key));
  }
  const commands::Payload payload{false, args};
  // Reads key as T from args through the commands argument reader, which produces the invalid-args
  // text for a wrong type.
  return commands::Args(command, payload).get<T>(key);
}

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

void answer(const Respond& respond, const Result<void>& result) {
  if (result)
    respond(true, "null");
  else
    respond(false, result.error());
}

// Answers a failed read with its text; true when it did.
template <typename T>
bool refused(const Respond& respond, const Result<T>& read) {
  // A true result means the reply has already been sent, so the handler must return without
  // answering again.
  if (read) return false;
  respond(false, read.error());
  return true;
}

Result<void> unavailable() { return make_error("not available"); }

}  // namespace

PluginHost::PluginHost(std::string version, std::string window_label,
                       const permissions::PermissionAuthority& authority, EventHub& events,
                       ShellPlatform platform)
    : version_(std::move(version)),
      label_(std::move(window_label)),
      authority_(authority),
      events_(events),
      platform_(std::move(platform)) {
  using permissions::PermissionAuthority;
  // Each entry maps a full name such as plugin:window|hide to its handler; a name not in the table
  // makes call return false.
  commands_ = {
      {"plugin:app|version", [this](const PluginCall& c) { c.respond(true, quote_json(version_)); }},
      {"plugin:window|minimize", window(&ShellPlatform::minimize)},
      {"plugin:window|hide", window(&ShellPlatform::hide)},
      {"plugin:window|start_dragging", window(&ShellPlatform::start_dragging)},
      {"plugin:window|internal_toggle_maximize", window(&ShellPlatform::toggle_maximize)},
      {"plugin:event|listen",
       [this](const PluginCall& c) {
         auto event = argument<std::string>(c.command, c.args, "event");
         if (refused(c.respond, event)) return;
         if (!valid_event_name(*event)) {
           return c.respond(false,
                            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
         }
         // The handler id is read as uint32_t, so a negative or too large number fails here with
         // the reader's text.
         auto handler = argument<uint32_t>(c.command, c.args, "handler");
         if (refused(c.respond, handler)) return;
         c.respond(true, std::to_string(events_.listen(*event, *handler)));
       }},
      {"plugin:event|unlisten",
       [this](const PluginCall& c) {
         auto event = argument<std::string>(c.command, c.args, "event");
         if (refused(c.respond, event)) return;
         auto id = argument<uint32_t>(c.command, c.args, "eventId");
         if (refused(c.respond, id)) return;
         events_.unlisten(*event, *id);
         c.respond(true, "null");
       }},
      {"plugin:dialog|open",
       [this](const PluginCall& c) {
         const json* options = member(c.args, "options");
         if (!options) return c.respond(false, missing_key_text(c.command, "options"));
         if (!options->is_object()) {
           return c.respond(false, invalid_args_text("options", c.command,
                                                     invalid_type(describe_unexpected(*options),
                                                                  "struct OpenDialogOptions")));
         }
         if (!platform_.open_dialog) return c.respond(false, "not available");
         // respond is copied because the PluginCall is gone by the time the dialog closes.
         platform_.open_dialog(*options, [respond = c.respond](Result<ordered_json> chosen) {
           if (chosen)
             respond(true, write_json(*chosen));
           else
             respond(false, chosen.error());
         });
       }},
      {"plugin:opener|open_url",
       [this](const PluginCall& c) {
         auto url = open_target(c, "url", &PermissionAuthority::open_url_refusal);
         // A nullopt target means open_target has already answered, so nothing more is sent.
         if (url) answer(c.respond, platform_.open_uri ? platform_.open_uri(*url) : unavailable());
       }},
      {"plugin:opener|open_path",
       [this](const PluginCall& c) {
         auto path = open_target(c, "path", &PermissionAuthority::open_path_refusal);
         if (!path) return;
         // Only absolute paths are opened; an empty or relative path is refused after the
         // authority has allowed it.
         if (path->empty() || path->front() != '/') {
           return c.respond(false, "Not allowed to open path " + *path);
         }
         answer(c.respond, platform_.open_path ? platform_.open_path(*path) : unavailable());
       }},
      {"plugin:autostart|enable",
       [this](const PluginCall& c) {
         answer(c.respond,
                autostart::enable(platform_.program_path ? platform_.program_path() : std::string()));
       }},
      {"plugin:autostart|disable", [](const PluginCall& c) { answer(c.respond, autostart::disable()); }},
      {"plugin:autostart|is_enabled",
       [](const PluginCall& c) {
         auto enabled = autostart::is_enabled();
         if (enabled)
           c.respond(true, *enabled ? "true" : "false");
         else
           c.respond(false, enabled.error());
       }},
  };
  // Only a program that can re-execute itself answers a restart.
  if (platform_.restart) {
    // The lambda reads the hook when called; it is bound only because the hook was present at
    // construction.
    bind("plugin:process|restart", [this](const PluginCall& c) { answer(c.respond, platform_.restart()); });
  }
}

void PluginHost::bind(std::string name, PluginCommand command) {
  commands_.emplace(std::move(name), std::move(command));
}

void PluginHost::bind(PluginCommands commands) {
  for (auto& [name, command] : commands) bind(name, std::move(command));
}

// The hook is picked by member pointer and read from platform_ on each call, so an empty hook
// answers not available.
PluginCommand PluginHost::window(std::function<Result<void>()> ShellPlatform::* operation) const {
  return [this, operation](const PluginCall& c) {
    if (refused(c.respond, check_label(c.command, c.args))) return;
    const std::function<Result<void>()>& run = platform_.*operation;
    answer(c.respond, run ? run() : unavailable());
  };
}

// Order: read the target, read with, ask the authority, then refuse any explicit program; each
// failure sends its reply and returns nullopt. For key url and with viewer, the text is Not
// allowed to open url <target> with viewer.
std::optional<std::string> PluginHost::open_target(const PluginCall& c, const char* key,
                                                   Refusal refusal) const {
  auto target = argument<std::string>(c.command, c.args, key);
  if (refused(c.respond, target)) return std::nullopt;
  auto with = argument<std::optional<std::string>>(c.command, c.args, "with");
  if (refused(c.respond, with)) return std::nullopt;
  if (auto refusal_text = (authority_.*refusal)(*target, *with)) {
    c.respond(false, *refusal_text);
    return std::nullopt;
  }
  // Decision: no other program than the desktop's default handler.
  if (with->has_value()) {
    c.respond(false, "Not allowed to open " + std::string(key) + " " + *target + " with " + **with);
    return std::nullopt;
  }
  return std::move(*target);
}

Result<void> PluginHost::check_label(std::string_view command, const json& args) const {
  const std::optional<std::string> label =
      TOVRIN_TRY(argument<std::optional<std::string>>(command, args, "label"));
  if (label && *label != label_) return make_error("window not found");
  return {};
}

bool PluginHost::call(const std::string& cmd, const json& args, Respond respond) {
  auto command = commands_.find(cmd);
  if (command == commands_.end()) return false;
  // The short name is a view into cmd and is only usable during this call; a handler that answers
  // later must copy what it needs.
  command->second(PluginCall{std::string_view(cmd).substr(cmd.find('|') + 1), args, respond, events_});
  return true;
}

}  // namespace tovrin::shell
