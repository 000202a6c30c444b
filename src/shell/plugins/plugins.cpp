#include "shell/plugins/plugins.h"

#include <cctype>
#include <utility>

#include "shell/plugins/autostart.h"

namespace tovrin::shell {
namespace {

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Error invalid_type(const char* key, std::string_view command, const json& value, std::string_view expected) {
  return make_error(invalid_args_text(
      key, command, "invalid type: " + describe(value) + ", expected " + std::string(expected)));
}

// A required text argument.
Result<std::string> text_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  if (!v) return make_error(missing_key_text(command, key));
  if (!v->is_string()) return invalid_type(key, command, *v, "a string");
  return v->get<std::string>();
}

// An optional text argument (absent or null → none).
Result<std::optional<std::string>> optional_text_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid_type(key, command, *v, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<uint64_t> id_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  if (!v) return make_error(missing_key_text(command, key));
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<int64_t>() >= 0)) {
    return invalid_type(key, command, *v, "u32");
  }
  return v->get<uint64_t>();
}

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

void answer(const Respond& respond, const Result<void>& result) {
  if (result) respond(true, "null");
  else respond(false, result.error());
}

// Answers a failed read with its text; true when it did.
template <typename T>
bool refused(const Respond& respond, const Result<T>& read) {
  if (read) return false;
  respond(false, read.error());
  return true;
}

Result<void> unavailable() { return make_error("not available"); }

}  // namespace

PluginHost::PluginHost(std::string version, std::string window_label,
                       const permissions::PermissionAuthority& authority, EventHub& events, ShellPlatform platform)
    : version_(std::move(version)),
      label_(std::move(window_label)),
      authority_(authority),
      events_(events),
      platform_(std::move(platform)) {
  using permissions::PermissionAuthority;
  commands_ = {
      {"plugin:app|version", [this](const PluginCall& c) { c.respond(true, quote_json(version_)); }},
      {"plugin:window|minimize", window(&ShellPlatform::minimize)},
      {"plugin:window|hide", window(&ShellPlatform::hide)},
      {"plugin:window|start_dragging", window(&ShellPlatform::start_dragging)},
      {"plugin:window|internal_toggle_maximize", window(&ShellPlatform::toggle_maximize)},
      {"plugin:event|listen",
       [this](const PluginCall& c) {
         auto event = text_arg(c.args, "event", c.command);
         if (refused(c.respond, event)) return;
         if (!valid_event_name(*event)) {
           return c.respond(false,
                            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
         }
         auto handler = id_arg(c.args, "handler", c.command);
         if (refused(c.respond, handler)) return;
         c.respond(true, std::to_string(events_.listen(*event, *handler)));
       }},
      {"plugin:event|unlisten",
       [this](const PluginCall& c) {
         auto event = text_arg(c.args, "event", c.command);
         if (refused(c.respond, event)) return;
         auto id = id_arg(c.args, "eventId", c.command);
         if (refused(c.respond, id)) return;
         events_.unlisten(*event, *id);
         c.respond(true, "null");
       }},
      {"plugin:dialog|open",
       [this](const PluginCall& c) {
         const json* options = member(c.args, "options");
         if (!options) return c.respond(false, missing_key_text(c.command, "options"));
         if (!options->is_object()) {
           return c.respond(false,
                            invalid_type("options", c.command, *options, "struct OpenDialogOptions").text);
         }
         if (!platform_.open_dialog) return c.respond(false, "not available");
         platform_.open_dialog(*options, [respond = c.respond](Result<ordered_json> chosen) {
           if (chosen) respond(true, write_json(*chosen));
           else respond(false, chosen.error());
         });
       }},
      {"plugin:opener|open_url",
       [this](const PluginCall& c) {
         auto url = open_target(c, "url", &PermissionAuthority::open_url_refusal);
         if (url) answer(c.respond, platform_.open_uri ? platform_.open_uri(*url) : unavailable());
       }},
      {"plugin:opener|open_path",
       [this](const PluginCall& c) {
         auto path = open_target(c, "path", &PermissionAuthority::open_path_refusal);
         if (!path) return;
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
         if (enabled) c.respond(true, *enabled ? "true" : "false");
         else c.respond(false, enabled.error());
       }},
  };
  // Only a program that can re-execute itself answers a restart.
  if (platform_.restart) {
    bind("plugin:process|restart", [this](const PluginCall& c) { answer(c.respond, platform_.restart()); });
  }
}

void PluginHost::bind(std::string name, PluginCommand command) {
  commands_.emplace(std::move(name), std::move(command));
}

void PluginHost::bind(PluginCommands commands) {
  for (auto& [name, command] : commands) bind(name, std::move(command));
}

PluginCommand PluginHost::window(std::function<Result<void>()> ShellPlatform::*operation) const {
  return [this, operation](const PluginCall& c) {
    if (refused(c.respond, check_label(c.command, c.args))) return;
    const std::function<Result<void>()>& run = platform_.*operation;
    answer(c.respond, run ? run() : unavailable());
  };
}

std::optional<std::string> PluginHost::open_target(const PluginCall& c, const char* key, Refusal refusal) const {
  auto target = text_arg(c.args, key, c.command);
  if (refused(c.respond, target)) return std::nullopt;
  auto with = optional_text_arg(c.args, "with", c.command);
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
  const std::optional<std::string> label = TOVRIN_TRY(optional_text_arg(args, "label", command));
  if (label && *label != label_) return make_error("window not found");
  return {};
}

bool PluginHost::call(const std::string& cmd, const json& args, Respond respond) {
  auto command = commands_.find(cmd);
  if (command == commands_.end()) return false;
  command->second(PluginCall{std::string_view(cmd).substr(cmd.find('|') + 1), args, respond, events_});
  return true;
}

}  // namespace tovrin::shell
