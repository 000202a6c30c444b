#pragma once
// A command entry and the decoding of its arguments. An entry says what its
// body is given before the page's arguments (the context, see Context below);
// then the body takes one value per argument key, read as that parameter's
// type. So an entry's keys and types are tied together when it compiles, and
// decoding can be exercised without running any body.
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

// What a body is given before the page's arguments, as its entry says it:
// `Leading` are those parameters, in order. A command whose context needs the
// state answers the missing-state text while none is registered, even when
// its body reaches the state through the handle (the launcher's bodies do).
template <bool NeedsState, typename... Leading>
struct Context {
  using Given = std::tuple<Leading...>;
  static constexpr bool kNeedsState = NeedsState;
};
inline constexpr Context<false> kNothing{};
inline constexpr Context<false, const AppHandle&> kHandle{};
inline constexpr Context<true, AppState&> kState{};
inline constexpr Context<true, const AppHandle&, AppState&> kHandleAndState{};
inline constexpr Context<true, const AppHandle&> kHandleWithState{};

// Whether the parameters Ps begin with exactly those of `Leading`.
template <typename Leading, typename... Ps>
constexpr bool starts_with() {
  constexpr size_t n = std::tuple_size_v<Leading>;
  if constexpr (n > sizeof...(Ps)) {
    return false;
  } else {
    return []<size_t... I>(std::index_sequence<I...>) {
      return (std::is_same_v<std::tuple_element_t<I, Leading>, std::tuple_element_t<I, std::tuple<Ps...>>> &&
              ...);
    }(std::make_index_sequence<n>{});
  }
}

// Whether a parameter is one of the context's, which only the entry can give.
template <typename P>
inline constexpr bool is_context_v =
    std::is_same_v<std::remove_cvref_t<P>, AppState> || std::is_same_v<std::remove_cvref_t<P>, AppHandle>;

template <typename Ctx, typename Body, typename = typename Parameters<Body>::type>
struct BodyTraits;

template <typename Ctx, typename Body, typename... Ps>
struct BodyTraits<Ctx, Body, std::tuple<Ps...>> {
  using Params = std::tuple<Ps...>;
  using Leading = typename Ctx::Given;
  static constexpr size_t kContext = std::tuple_size_v<Leading>;
  static constexpr bool kTakesContext = starts_with<Leading, Ps...>();
  static_assert(kTakesContext,
                "a body takes first what its entry says it is given (the handle, then the state)");
  static constexpr size_t kArity = kTakesContext ? sizeof...(Ps) - kContext : 0;
  // Past the context every parameter is read from the page; the state or the
  // handle there means the entry names too little context.
  static constexpr bool kArgumentsAreData = [] {
    if constexpr (!kTakesContext) {
      return true;
    } else {
      return []<size_t... I>(std::index_sequence<I...>) {
        return (!is_context_v<std::tuple_element_t<kContext + I, Params>> && ...);
      }(std::make_index_sequence<kArity>{});
    }
  }();
  static_assert(kArgumentsAreData,
                "a body that takes the state or the handle says so in its entry: kState (AppState&), kHandle "
                "(const AppHandle&), kHandleAndState (both) or kHandleWithState, in place of kNothing or a "
                "context that gives less");
  static constexpr bool kNeedsState = Ctx::kNeedsState;

  template <size_t... I>
  static auto arguments_of(std::index_sequence<I...>)
      -> std::tuple<std::remove_cvref_t<std::tuple_element_t<kContext + I, Params>>...>;
  // The page's arguments, as values.
  using Arguments = decltype(arguments_of(std::make_index_sequence<kArity>{}));

  // Runs the body; one given the state is called only when it is registered.
  static auto call(const Body& body, const AppHandle& app, Arguments&& args) {
    return [&]<size_t... C, size_t... A>(std::index_sequence<C...>, std::index_sequence<A...>) {
      return body(context<std::tuple_element_t<C, Leading>>(app)..., std::move(std::get<A>(args))...);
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
// what its body is given (`Ctx`, one of the contexts above) and the body (a
// function object).
template <typename Ctx, typename Body, size_t N>
struct Command {
  using Traits = BodyTraits<Ctx, Body>;
  std::string_view name;
  std::array<std::string_view, N> keys;
  Body body;
};

template <typename Ctx, typename Body>
constexpr Command<Ctx, Body, 0> command(std::string_view name, Ctx, Body body) {
  using Traits = BodyTraits<Ctx, Body>;
  static_assert(!Traits::kArgumentsAreData || Traits::kArity == 0,
                "name the key of every argument the body takes");
  return {name, {}, body};
}

template <typename Ctx, typename Body, size_t N>
constexpr Command<Ctx, Body, N> command(std::string_view name, const std::string_view (&keys)[N], Ctx,
                                        Body body) {
  using Traits = BodyTraits<Ctx, Body>;
  static_assert(!Traits::kArgumentsAreData || Traits::kArity == N,
                "one key for each argument the body takes");
  Command<Ctx, Body, N> out{name, {}, body};
  for (size_t i = 0; i < N; ++i) out.keys[i] = keys[i];
  return out;
}

// All arguments in key order, as the body's types; the first failure is the
// answer's text and later keys are not read. A command without arguments never
// looks at the payload.
template <typename Ctx, typename Body, size_t N>
Result<typename BodyTraits<Ctx, Body>::Arguments> decode_arguments(const Command<Ctx, Body, N>& command,
                                                                   const Payload& payload) {
  using Arguments = typename BodyTraits<Ctx, Body>::Arguments;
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
