#pragma once
// A command entry and the decoding of its arguments. The body's parameter
// types say what it is given: first the context (`const AppHandle&`,
// `AppState&`, or both in that order), then one value per argument key, read as
// that parameter's type. So an entry's keys and types are tied together when it
// compiles, and decoding can be exercised without running any body.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/args.h"
#include "core/result.h"
#include "state/app_handle.h"
#include "state/app_state.h"

namespace tovrin::commands {

template <typename F>
struct Parameters : Parameters<decltype(&F::operator())> {};
template <typename C, typename R, typename... Ps>
struct Parameters<R (C::*)(Ps...) const> {
  using type = std::tuple<Ps...>;
};

template <typename P>
inline constexpr bool kIsContext = std::is_same_v<P, const AppHandle&> || std::is_same_v<P, AppState&>;

// How many of the leading parameters are the context.
template <typename... Ps>
struct LeadingContext : std::integral_constant<size_t, 0> {};
template <typename... Ps>
struct LeadingContext<const AppHandle&, Ps...> : std::integral_constant<size_t, 1> {};
template <typename... Ps>
struct LeadingContext<AppState&, Ps...> : std::integral_constant<size_t, 1> {};
template <typename... Ps>
struct LeadingContext<const AppHandle&, AppState&, Ps...> : std::integral_constant<size_t, 2> {};

template <typename Body, typename = typename Parameters<Body>::type>
struct BodyTraits;

template <typename Body, typename... Ps>
struct BodyTraits<Body, std::tuple<Ps...>> {
  using Params = std::tuple<Ps...>;
  static constexpr size_t kContext = LeadingContext<Ps...>::value;
  static_assert((0 + ... + (kIsContext<Ps> ? 1 : 0)) == kContext,
                "a body takes the handle, then the state, before the page's arguments");
  static constexpr size_t kArity = sizeof...(Ps) - kContext;
  // A command whose body takes the state answers the missing-state text when
  // none is registered.
  static constexpr bool kNeedsState = (std::is_same_v<Ps, AppState&> || ...);

  template <size_t... I>
  static auto arguments_of(std::index_sequence<I...>)
      -> std::tuple<std::remove_cvref_t<std::tuple_element_t<kContext + I, Params>>...>;
  // The page's arguments, as values.
  using Arguments = decltype(arguments_of(std::make_index_sequence<kArity>{}));

  // Runs the body; a body that takes the state is called only when it is registered.
  static auto call(const Body& body, const AppHandle& app, Arguments&& args) {
    return [&]<size_t... C, size_t... A>(std::index_sequence<C...>, std::index_sequence<A...>) {
      return body(context<std::tuple_element_t<C, Params>>(app)..., std::move(std::get<A>(args))...);
    }(std::make_index_sequence<kContext>{}, std::make_index_sequence<kArity>{});
  }

 private:
  template <typename P>
  static P context(const AppHandle& app) {
    if constexpr (std::is_same_v<P, AppState&>) {
      return *app.state;
    } else {
      return app;
    }
  }
};

// One command: its exact name, the keys of its arguments in decoding order,
// and its body (a function object).
template <typename Body, size_t N>
struct Command {
  std::string_view name;
  std::array<std::string_view, N> keys;
  Body body;
};

template <typename Body>
constexpr Command<Body, 0> command(std::string_view name, Body body) {
  static_assert(BodyTraits<Body>::kArity == 0, "name the key of every argument the body takes");
  return {name, {}, body};
}

template <typename Body, size_t N>
constexpr Command<Body, N> command(std::string_view name, const std::string_view (&keys)[N], Body body) {
  static_assert(BodyTraits<Body>::kArity == N, "one key for each argument the body takes");
  Command<Body, N> out{name, {}, body};
  for (size_t i = 0; i < N; ++i) out.keys[i] = keys[i];
  return out;
}

// All arguments in key order, as the body's types; the first failure is the
// answer's text and later keys are not read. A command without arguments never
// looks at the payload.
template <typename Body, size_t N>
Result<typename BodyTraits<Body>::Arguments> decode_arguments(const Command<Body, N>& command,
                                                              const Payload& payload) {
  using Arguments = typename BodyTraits<Body>::Arguments;
  Arguments values;
  if constexpr (N > 0) {
    const Args args(command.name, payload);
    std::string error;
    auto read = [&]<size_t I>(std::integral_constant<size_t, I>) {
      auto value = args.get<std::tuple_element_t<I, Arguments>>(command.keys[I]);
      if (!value) {
        error = value.error();
        return false;
      }
      std::get<I>(values) = std::move(*value);
      return true;
    };
    const bool read_all = [&]<size_t... I>(std::index_sequence<I...>) {
      return (read(std::integral_constant<size_t, I>{}) && ...);
    }(std::make_index_sequence<N>{});
    if (!read_all) return make_error(std::move(error));
  }
  return values;
}

// An entry of the command table without its body.
struct CommandSpec {
  std::string_view name;
  std::span<const std::string_view> keys;  // in decoding order
  bool needs_state;
  size_t index;  // in the table
  // The decoding alone: its error is the answer's text.
  Result<void> (*decode)(const Payload& payload);
};

// Every command, in table order.
std::span<const CommandSpec> command_table();

// The command of exactly this name, or nullptr.
const CommandSpec* find_command(std::string_view name);

// The arguments of the command decoded and dropped; the error is the answer's text.
Result<void> decode_arguments(const CommandSpec& command, const Payload& payload);

}  // namespace tovrin::commands
