/*
 * Answers the page's plugin commands for one window through a single if/else chain in
 * PluginHost::call. Each branch reads its arguments from the JSON args with small helpers that
 * build the shell's error texts. It then answers directly, calls a ShellPlatform hook, the
 * autostart entry functions or the EventHub, or asks the PermissionAuthority before opening a URL
 * or a path. Every reply goes through the Respond callback as a success flag plus JSON text or
 * error text. A command no branch takes is offered to the optional updater caller, and call
 * returns false only when that also declines.
 */
#include "shell/plugins.h"

#include <cctype>

#include "shell/autostart.h"

namespace tovrin::shell {
namespace {

// Names a value's JSON type for invalid-type messages and shows scalars by value: true gives
// boolean `true`, 3 gives integer `3`, and a string keeps its dump quotes, as in string "x";
// arrays are a sequence, and every remaining type, objects included, falls to map.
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

// Gives a pointer into args, or null when args is not an object or lacks the key; the pointer is
// only usable while args lives.
const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A required text argument.
Result<std::string> text_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  if (!v) return make_error(missing_key_text(command, key));
  // A present null is a type error here, unlike in optional_text_arg, so a required key cannot be
  // skipped by sending null.
  if (!v->is_string()) return make_error(invalid_args_text(key, command, "invalid type: " + describe(*v) + ", expected a string"));
  return v->get<std::string>();
}

// An optional text argument (absent or null → none).
Result<std::optional<std::string>> optional_text_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  // Absent and explicit null both read as no value, so the page may send label: null to mean this
  // window.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return make_error(invalid_args_text(key, command, "invalid type: " + describe(*v) + ", expected a string"));
  return std::optional<std::string>(v->get<std::string>());
}

// Takes unsigned JSON numbers and signed ones of zero or more; -1 answers with invalid type:
// integer `-1`, and floats and strings fail the same way.
Result<uint64_t> id_arg(const json& args, const char* key, std::string_view command) {
  const json* v = member(args, key);
  if (!v) return make_error(missing_key_text(command, key));
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<int64_t>() >= 0)) {
    return make_error(invalid_args_text(key, command, "invalid type: " + describe(*v) + ", expected u32"));
  }
  return v->get<uint64_t>();
}

// Accepts a non-empty name of letters, digits and the characters - / : _; app:ready passes, app
// ready fails at the space, and an empty name fails at once. Each byte goes to isalnum as unsigned
// char, so bytes above 127 never arrive as negative values.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

// Turns a Result<void> into the reply: success sends the JSON text null, failure sends the error
// text.
void answer(const Respond& respond, const Result<void>& result) {
  if (result) respond(true, "null");
  else respond(false, result.error());
}

// The error for an empty ShellPlatform hook, so a missing hook is answered instead of being
// called.
Result<void> unavailable() { return make_error("not available"); }

}  // namespace

// Builds texts such as invalid args `url` for command `open_url`: invalid type: null, expected a
// string.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Unlike the invalid-args text this one has no backticks: command open_url missing required key
// url.
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

PluginHost::PluginHost(std::string version, std::string window_label,
                       const permissions::PermissionAuthority& authority, EventHub& events, ShellPlatform platform,
                       UpdaterCaller updater)
    : version_(std::move(version)),
      label_(std::move(window_label)),
      authority_(authority),
      events_(events),
      platform_(std::move(platform)),
      updater_(std::move(updater)) {}

// Window commands may name a window: absent or null means this one, a label other than label_
// gives window not found, and a non-string label gives its type error.
Result<void> PluginHost::check_label(const std::string& command, const json& args) const {
  auto label = optional_text_arg(args, "label", command);
  if (!label) return make_error(label.error());
  if (label->has_value() && **label != label_) return make_error("window not found");
  return {};
}

bool PluginHost::call(const std::string& cmd, const json& args, Respond respond) {
  // The short name is what follows the first |, so plugin:window|hide gives hide; with no |
  // present, find gives npos, npos + 1 wraps to 0, and the whole cmd is used.
  const std::string name = cmd.substr(cmd.find('|') + 1);
  // Checks the label first, then runs the hook or answers not available when it is empty; each
  // path answers exactly once.
  auto run = [&](const std::function<Result<void>()>& op) {
    if (auto label = check_label(name, args); !label) return respond(false, label.error());
    answer(respond, op ? op() : unavailable());
  };

  if (cmd == "plugin:app|version") {
    // The version goes out as a quoted JSON string.
    respond(true, quote_json(version_));
  } else if (cmd == "plugin:window|minimize") {
    run(platform_.minimize);
  } else if (cmd == "plugin:window|hide") {
    run(platform_.hide);
  } else if (cmd == "plugin:window|start_dragging") {
    run(platform_.start_dragging);
  } else if (cmd == "plugin:window|internal_toggle_maximize") {
    run(platform_.toggle_maximize);
  } else if (cmd == "plugin:event|listen") {
    auto event = text_arg(args, "event", name);
    // The comma expression sends the error and then returns true, so a bad argument still counts
    // as handled.
    if (!event) return respond(false, event.error()), true;
    if (!valid_event_name(*event)) {
      return respond(false, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."), true;
    }
    auto handler = id_arg(args, "handler", name);
    if (!handler) return respond(false, handler.error()), true;
    // The page supplies its handler id, and the hub's listen id is sent back as a bare JSON number
    // for later unlisten.
    respond(true, std::to_string(events_.listen(*event, *handler)));
  } else if (cmd == "plugin:event|unlisten") {
    auto event = text_arg(args, "event", name);
    if (!event) return respond(false, event.error()), true;
    auto id = id_arg(args, "eventId", name);
    if (!id) return respond(false, id.error()), true;
    events_.unlisten(*event, *id);
    respond(true, "null");
  } else if (cmd == "plugin:dialog|open") {
    const json* options = member(args, "options");
    if (!options) return respond(false, missing_key_text(name, "options")), true;
    if (!options->is_object()) {
      return respond(false, invalid_args_text("options", name, "invalid type: " + describe(*options) + ", expected struct OpenDialogOptions")), true;
    }
    // The dialog answers later; respond is copied into the callback, and call returns true before
    // the user has chosen.
    if (!platform_.open_dialog) return respond(false, "not available"), true;
    platform_.open_dialog(*options, [respond](Result<ordered_json> chosen) {
      if (chosen) respond(true, write_json(*chosen));
      else respond(false, chosen.error());
    });
  } else if (cmd == "plugin:opener|open_url") {
    auto url = text_arg(args, "url", name);
    if (!url) return respond(false, url.error()), true;
    auto with = optional_text_arg(args, "with", name);
    if (!with) return respond(false, with.error()), true;
    // The authority is asked before the with check, so its refusal text takes precedence over the
    // default-handler rule.
    if (auto refused = authority_.open_url_refusal(*url, *with)) return respond(false, *refused), true;
    // Decision: no other program than the desktop's default handler.
    if (with->has_value()) return respond(false, "Not allowed to open url " + *url + " with " + **with), true;
    answer(respond, platform_.open_uri ? platform_.open_uri(*url) : unavailable());
  } else if (cmd == "plugin:opener|open_path") {
    auto path = text_arg(args, "path", name);
    if (!path) return respond(false, path.error()), true;
    auto with = optional_text_arg(args, "with", name);
    if (!with) return respond(false, with.error()), true;
    if (auto refused = authority_.open_path_refusal(*path, *with)) return respond(false, *refused), true;
    if (with->has_value()) return respond(false, "Not allowed to open path " + *path + " with " + **with), true;
    // Only absolute paths are opened; an empty or relative path is refused after the authority has
    // allowed it.
    if (path->empty() || path->front() != '/') return respond(false, "Not allowed to open path " + *path), true;
    answer(respond, platform_.open_path ? platform_.open_path(*path) : unavailable());
  } else if (cmd == "plugin:autostart|enable") {
    // With no program_path hook the entry is written for an empty program.
    answer(respond, autostart::enable(platform_.program_path ? platform_.program_path() : std::string()));
  } else if (cmd == "plugin:autostart|disable") {
    answer(respond, autostart::disable());
  } else if (cmd == "plugin:autostart|is_enabled") {
    auto enabled = autostart::is_enabled();
    // The answer is the JSON literal true or false.
    if (enabled) respond(true, *enabled ? "true" : "false");
    else respond(false, enabled.error());
  } else if (cmd == "plugin:process|restart" && platform_.restart) {
    answer(respond, platform_.restart());
  } else if (updater_ && updater_(cmd, args, events_, respond)) {
    // answered by the updater glue
  } else {
    // Nothing answered, so the caller stays free to reply to the unknown command itself.
    return false;
  }
  return true;
}

}  // namespace tovrin::shell
