#pragma once
// The address the embedded page is served from (page/uri_schemes.h): only a
// document under it is the program's own page and may reach the program.
namespace tovrin::shell {

inline constexpr const char* kPageOrigin = "tovrin://localhost/";

}  // namespace tovrin::shell
