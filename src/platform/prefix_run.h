#pragma once
// What runs in a Wine prefix now, as /proc tells it: the wineserver that owns
// the prefix and the Windows programs connected to it, each with the
// environment it was started with. A companion of a running game starts from
// these rather than from the files that describe the prefix: they name the
// build and the settings the game's server really runs with, and the sandbox
// the game runs in.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct PrefixProcess {
  uint32_t pid = 0;
  uint64_t start_time = 0;
  // /proc/PID/exe as the process's own mount namespace names it; empty when
  // it cannot be read.
  std::string exe;
  std::string argv0;
  // "NAME=value" entries of /proc/PID/environ, in its order.
  std::vector<std::string> environment;
  // The prefix folder as the process names it: its WINEPREFIX without
  // trailing separators.
  std::string prefix;
  bool server = false;  // a wineserver
  // In another mount namespace than ours: a sandbox (Flatpak, Snap, Steam's
  // runtime container), whose paths and /tmp may not be ours.
  bool sandboxed = false;
  ino_t mount_namespace = 0;

  std::optional<std::string> variable(std::string_view name) const;
  // A path the process names, reached from here (through /proc/PID/root when
  // it is sandboxed).
  std::string reachable(const std::string& path) const;
};

// Every process of the user we run as whose WINEPREFIX is the folder `pfx`
// (the same folder, however it is named where the process runs), oldest first.
std::vector<PrefixProcess> processes_in_prefix(const std::string& pfx);

// A program of Wine's own Windows folder (services.exe, winedevice.exe,
// Proton's steam.exe stub): it lingers with the server, it is no game.
bool is_wine_system_program(std::string_view argv0);

// Whether the process is one the process service started (or took back).
using StartedHere = std::function<bool(uint32_t pid, uint64_t start_time)>;

// What runs the prefix: the game (its oldest program that is not Wine's own
// and not started by us) and the wineserver serving it.
struct PrefixRun {
  std::optional<PrefixProcess> game;
  std::optional<PrefixProcess> server;
};
PrefixRun running_in_prefix(const std::string& pfx, const StartedHere& started_here);

// The Wine beside a Wine program file of a build (its wineserver or loader):
// `wine`, else `wine64`, in the same folder, as `process` names it; none
// when neither is an executable file there.
std::optional<std::string> wine_beside(const PrefixProcess& process, const std::string& program);

}  // namespace tovrin
