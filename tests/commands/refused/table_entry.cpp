// Entries of the command table that must not compile: each REFUSED_CASE is
// one misfit between an entry and its body, built on its own by a test that
// expects the compiler's refusal to carry the text that names the fix.
#include <cstdint>

#include "commands/decode.h"

namespace tovrin::commands {

#if REFUSED_CASE == 1
// A key fewer than the body's arguments.
constexpr auto kEntry = command("x", {"a"}, kNothing, [](int64_t, int64_t) { return 0; });
#elif REFUSED_CASE == 2
// Arguments, and no keys at all.
constexpr auto kEntry = command("x", kNothing, [](int64_t) { return 0; });
#elif REFUSED_CASE == 3
// The entry says the handle, the body takes the state.
constexpr auto kEntry = command("x", kHandle, [](AppState&) { return 0; });
#elif REFUSED_CASE == 4
// The entry says the handle and the state, the body takes them the other way round.
constexpr auto kEntry = command("x", kHandleAndState, [](AppState&, const AppHandle&) { return 0; });
#elif REFUSED_CASE == 5
// The entry says nothing is given, the body takes the state.
constexpr auto kEntry = command("x", {"a"}, kNothing, [](AppState&, int64_t) { return 0; });
#else
#error "REFUSED_CASE names one of the cases above"
#endif

}  // namespace tovrin::commands
