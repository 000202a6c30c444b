/*
 * Finds a request's command in the table, checks that the state it needs is registered, and reads
 * its payload only when it has argument keys. It then calls the compiled runner at the entry's
 * table index, which decodes the arguments, runs the body and turns the result into an Answer. A
 * body that returns a Later leaves its long part in Begun::rest instead. invoke_handler runs that
 * part at once on the calling thread, while begin_command hands it back to the caller. Every
 * exception, whether thrown while starting or in the long part, becomes a failure answer carrying
 * its text.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/decode.h"
#include "model/json_writer.h"
#include "state/app_handle.h"

namespace tovrin {

namespace {

using commands::kCommands;
using commands::Payload;

Answer success(std::string text) { return Answer{true, std::move(text)}; }
Answer failure(std::string text) { return Answer{false, std::move(text)}; }

// Every answer is written by the one writer over the field lists; a body
// answering nothing answers null.
Answer answer(Result<void> result) { return result ? success("null") : failure(result.error()); }
// An error's text passes through as it is, not JSON-quoted; only a value goes through json_text.
template <typename T>
Answer answer(Result<T> result) {
  if (!result) return failure(result.error());
  return success(json_text(*result));
}
// A body that returns a plain value rather than a Result cannot fail here, so its answer is always
// a success.
template <typename T>
Answer answer(T value) {
  return success(json_text(value));
}

std::string missing_state_text(std::string_view command) {
  return fmt::format(
      "the application state is not registered for argument `state` of command `{}`; register the state "
      "before "
      "using this command",
      command);
}

// Rethrows the exception in flight, so it may only be called from inside a catch block. A
// std::exception answers with what(); anything else answers with a text naming the command.
Answer exception_answer(std::string_view command) {
  try {
    throw;
  } catch (const std::exception& e) {
    return failure(e.what());
  } catch (...) {
    return failure(fmt::format("command {} failed with an unknown exception", command));
  }
}

Begun begun(Answer done) { return Begun{std::move(done), {}}; }
// Wraps the long part in a catch-all, which is what keeps Begun's promise that rest never throws.
template <typename T>
Begun begun(commands::Later<T> later, std::string_view command) {
  return Begun{{}, [rest = std::move(later.rest), command]() -> Answer {
                 try {
                   return answer(rest());
                 } catch (...) {
                   return exception_answer(command);
                 }
               }};
}
// Any result that is not a Later is answered at once, with rest left empty.
template <typename T>
Begun begun(T result, std::string_view) {
  return begun(answer(std::move(result)));
}

// Decodes the arguments of the table's entry I, runs its body and encodes the
// answer, or leaves its long part.
template <size_t I>
Begun run(AppHandle& app, const Payload& payload) {
  const auto& entry = std::get<I>(kCommands);
  using Traits = typename std::remove_cvref_t<decltype(entry)>::Traits;
  auto values = commands::decode_arguments(entry, payload);
  // Arguments that fail to decode are answered with the decoder's text, and the body never runs.
  if (!values) return begun(failure(values.error()));
  return begun(Traits::call(entry.body, app, std::move(*values)), entry.name);
}

using Runner = Begun (*)(AppHandle&, const Payload&);

// In table order, as commands::command_table().
constexpr std::array<Runner, commands::kCommandCount> kRunners = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<Runner, sizeof...(I)>{&run<I>...};
}(std::make_index_sequence<commands::kCommandCount>{});

}  // namespace

bool is_command(std::string_view name) { return commands::find_command(name) != nullptr; }

namespace {

// nullopt only for an unknown name; every known name, even one that fails, yields a Begun.
std::optional<Begun> begin_handler(AppHandle& app, const CommandRequest& request) {
  const commands::CommandSpec* entry = commands::find_command(request.name);
  if (!entry) return std::nullopt;
  try {
    if (entry->needs_state && !app.state) return begun(failure(missing_state_text(entry->name)));
    // A command without arguments never looks at its payload.
    Payload payload;
    if (!entry->keys.empty()) {
      // With no text (arguments too deep to read), an empty text goes in with the second flag set,
      // which CommandRequest describes as answered as a bytes payload.
      payload =
          request.args_json ? Payload::from_text(*request.args_json, false) : Payload::from_text({}, true);
    }
    return kRunners[entry->index](app, payload);
  } catch (...) {
    return begun(exception_answer(entry->name));
  }
}

}  // namespace

std::optional<Answer> invoke_handler(AppHandle& app, const CommandRequest& request) {
  std::optional<Begun> started = begin_handler(app, request);
  if (!started) return std::nullopt;
  // The long part runs here on the calling thread, so the caller waits for the whole body.
  if (started->rest) return started->rest();
  return std::move(started->answer);
}

Answer invoke_command(AppHandle& app, const CommandRequest& request) {
  std::optional<Answer> answer = invoke_handler(app, request);
  if (!answer) return failure(command_not_found_text(request.name));
  return std::move(*answer);
}

Begun begin_command(AppHandle& app, const CommandRequest& request) {
  std::optional<Begun> started = begin_handler(app, request);
  if (!started) return begun(failure(command_not_found_text(request.name)));
  return std::move(*started);
}

}  // namespace tovrin
