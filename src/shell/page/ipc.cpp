/*
 * Checks and routes page requests. parse_invoke keeps only well-formed messages carrying this
 * run's key. handle sends plugin names through the permission check to the plugin caller on the
 * GTK thread, and every other name to the command runner, whose answer is posted back. Each answer
 * is wrapped as an ok or error envelope.
 */
#include "shell/page/ipc.h"

#include <sodium.h>

#include <memory>

#include "core/call_errors.h"

namespace tovrin::shell {

std::string make_invoke_key() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[33];
  // 16 bytes give 32 hex digits plus the terminating NUL, hence 33 chars.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

std::optional<InvokeMessage> parse_invoke(std::string_view text, std::string_view key) {
  bool too_deep = false;
  json message = parse_json_pruned<json>(text, too_deep);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto k = message.find("key");
  // An empty router key refuses every message. The key is checked before the command is read, and
  // sodium_memcmp compares in constant time after the length check.
  if (k == message.end() || !k->is_string() || key.empty()) return std::nullopt;
  const std::string& given = k->get_ref<const std::string&>();
  if (given.size() != key.size() || sodium_memcmp(given.data(), key.data(), key.size()) != 0)
    return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  InvokeMessage out;
  out.cmd = cmd->get<std::string>();
  // A message too deep to read fully still carries its command, so the caller can answer with an
  // error instead of dropping it.
  if (too_deep) {
    out.args_too_deep = true;
    return out;
  }
  auto args = message.find("args");
  if (args != message.end()) out.args = std::move(*args);
  return out;
}

std::string ok_envelope(std::string_view json_value) {
  std::string out = "{\"ok\":true,\"value\":";
  // The value is inserted as is, so it must already be JSON text.
  out += json_value.empty() ? std::string_view("null") : json_value;
  out += '}';
  return out;
}

std::string error_envelope(std::string_view error_text) {
  return "{\"ok\":false,\"error\":" + quote_json(std::string(error_text)) + "}";
}

std::string too_deep_args_text(std::string_view cmd) {
  return "invalid args for command `" + std::string(cmd) + "`: arguments nest deeper than " +
         std::to_string(kJsonMaxDepth) + " levels";
}

IpcRouter::IpcRouter(std::string invoke_key, MainPoster post, CommandRunner commands, PluginCaller plugins,
                     AclCheck acl)
    : key_(std::move(invoke_key)),
      post_(std::move(post)),
      commands_(std::move(commands)),
      plugins_(std::move(plugins)),
      acl_(std::move(acl)) {}

bool IpcRouter::handle(std::string_view message, const permissions::CallSite& site,
                       std::function<void(std::string envelope)> reply) {
  auto request = parse_invoke(message, key_);
  if (!request) return false;
  auto send = [reply](bool ok, std::string text) { reply(ok ? ok_envelope(text) : error_envelope(text)); };

  if (request->cmd.rfind("plugin:", 0) == 0) {
    // The permission check runs before the depth check, so a refused command gets its refusal even
    // when its arguments were unreadable.
    if (auto refused = acl_(site, request->cmd)) {
      send(false, *refused);
      return true;
    }
    if (request->args_too_deep) {
      send(false, too_deep_args_text(request->cmd));
      return true;
    }
    bool handled = false;
    try {
      handled = plugins_(request->cmd, request->args, send);
    } catch (const std::exception& e) {
      send(false, e.what());
      return true;
    }
    if (!handled) send(false, command_not_found_text(request->cmd));
    return true;
  }

  // The command thread answers on its own thread; the reply goes back to GTK.
  // The arguments go back to text because commands take text, as
  // tovrin_invoke and the fuzzer give it; arguments too deep to read go on as
  // none, which a command with arguments refuses and one without ignores.
  std::optional<std::string> args;
  if (!request->args_too_deep) {
    // Absent arguments become "{}". Invalid UTF-8 in strings is replaced rather than throwing
    // during the dump.
    args =
        request->args.is_null() ? "{}" : request->args.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  MainPoster post = post_;
  // The callback holds copies of post and send, since it may run on another thread after this call
  // returns.
  commands_(request->cmd, std::move(args), [post, send](bool ok, std::string text) {
    post([send, ok, text = std::move(text)]() mutable { send(ok, std::move(text)); });
  });
  return true;
}

}  // namespace tovrin::shell
