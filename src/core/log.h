#pragma once
// One spdlog logger per target ("tovrin_lib::monitor", ...). Levels come from
// SPDLOG_LEVEL ("info", "tovrin_lib::monitor=info,warn"); unset means errors only.
// Records go to stderr as "[time] [level] target: message", one line each: the
// message is written through escape_log_text, so text from outside (a path, a
// process name) can neither start a forged line nor drive the terminal.
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::log {

// The text with control characters written visibly: \n, \r and \t as such,
// other C0 characters, DEL and bytes that are not UTF-8 as \xNN, C1 characters
// as \u00NN. Everything else (backslashes and printable UTF-8 included) stands.
std::string escape_log_text(std::string_view text);

// Reads SPDLOG_LEVEL again; loggers made before keep working with the new levels.
void init_from_env();

// The logger of a target, made on first use.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Lets tests read records: while alive, every record of every target is kept
// as "LEVEL target: message" (LEVEL is ERROR, WARN or INFO), whatever the
// level filter says.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view line) const;
  void clear();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrin::log
