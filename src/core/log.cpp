/*
 * Builds named spdlog loggers that share one stderr sink, with levels taken from SPDLOG_LEVEL and
 * messages escaped by a custom pattern flag. A process-wide Registry, guarded by its mutex, holds
 * the parsed levels, a distributing sink, every logger made so far and a count of live Capture
 * objects. get makes and caches one logger per target. init_from_env and each Capture constructor
 * and destructor rerun apply_levels, so loggers already made pick up the change. While any Capture
 * lives, loggers run at trace and the capture sink keeps every record beside stderr.
 */
#include "core/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/utf8.h"

namespace tovrin::log {
namespace {

// Printable ASCII from space to tilde; DEL (0x7F) and every byte from 0x80 up fall outside.
bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Only the low eight bits of value are written, as two lowercase hex digits after the prefix: 0x1B
// with "\\x" gives \x1b.
void append_hex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(value >> 4) & 0x0F];
  out += kHex[value & 0x0F];
}

// The "%*" flag: the message, escaped.
class EscapedMessage final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text(msg.payload.data(), msg.payload.size());
    // Fast path: a payload of printable ASCII alone is copied as it is, without the string that
    // escape_log_text would allocate.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return plain_byte(static_cast<unsigned char>(c)); })) {
      dest.append(text.data(), text.data() + text.size());
      return;
    }
    const std::string escaped = escape_log_text(text);
    dest.append(escaped.data(), escaped.data() + escaped.size());
  }
  // The flag holds no state, so a fresh instance is a full copy.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessage>(); }
};

// Levels parsed from SPDLOG_LEVEL. global serves every target that has no entry of its own; its
// default err lets only errors through when the variable is unset.
struct LevelConfig {
  spdlog::level::level_enum global = spdlog::level::err;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, spdlog::level::level_enum, std::less<>> per_target;

  // Exact name match only: "a::b" does not take the level of an entry for "a".
  spdlog::level::level_enum for_target(std::string_view target) const {
    auto it = per_target.find(target);
    return it == per_target.end() ? global : it->second;
  }
};

bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Case is folded first, and the long names are mapped to the short ones from_str knows: "ERROR"
  // becomes "error", then "err".
  if (lower == "warning") lower = "warn";
  if (lower == "error") lower = "err";
  auto level = spdlog::level::from_str(lower);
  // from_str answers off for a name it does not know, so off counts only when the text said "off";
  // otherwise out is left untouched and false tells the caller to skip the item.
  if (level == spdlog::level::off && lower != "off") return false;
  out = level;
  return true;
}

// Splits on commas. A bare item sets the global level, later ones winning; "target=level" sets one
// target. Items that do not parse are dropped: "info,x=bogus,warn" leaves global at warn and no
// entry for x.
LevelConfig parse_env() {
  LevelConfig config;
  const char* env = std::getenv("SPDLOG_LEVEL");
  if (!env) return config;
  std::string_view rest(env);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // With no comma left, rest becomes empty and the loop ends. An empty item, as in "a,,b", fails
    // parse_level and is skipped.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    auto eq = item.find('=');
    spdlog::level::level_enum level;
    if (eq == std::string_view::npos) {
      if (parse_level(item, level)) config.global = level;
    } else if (parse_level(item.substr(eq + 1), level)) {
      // emplace does not overwrite, so when a target is named twice its first level stands.
      config.per_target.emplace(std::string(item.substr(0, eq)), level);
    }
  }
  return config;
}

struct Registry {
  std::mutex mutex;
  // Parsed when the registry is first built, so the first logger already sees the environment.
  LevelConfig levels = parse_env();
  // The stderr sink sits inside a dist_sink that every logger shares, so a Capture can add or
  // remove a sink for all loggers at once.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<EscapedMessage>('*').set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %n: %*");
    err->set_formatter(std::move(formatter));
    dist->add_sink(err);
    return dist;
  }();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  // Count of live Capture objects; while it is above zero every logger is set to trace.
  int captures = 0;
};

Registry& registry() {
  // A function-local static is initialised once, even when threads make the first call together.
  static Registry* r = new Registry();  // never destroyed: threads may log at exit
  return *r;
}

// Needs r.mutex held by the caller. Each level is worked out afresh, so one call serves both a new
// level config and a change in the capture count.
void apply_levels(Registry& r) {
  for (auto& [name, logger] : r.loggers) {
    logger->set_level(r.captures > 0 ? spdlog::level::trace : r.levels.for_target(name));
  }
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain_byte(c)) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c < 0x80) {
      append_hex(out, "\\x", c), ++i;
    } else {
      Utf8Char ch = decode_utf8(text, i);
      // Invalid or truncated: only the lead byte is escaped, and since the length is then 1, the
      // next byte is looked at on its own.
      if (ch.code_point < 0) {
        append_hex(out, "\\x", c);
      } else if (ch.code_point < 0xA0) {
        append_hex(out, "\\u00", static_cast<unsigned>(ch.code_point));
      } else {
        // Valid printable characters keep their original bytes.
        out.append(text.substr(i, ch.length));
      }
      i += ch.length;
    }
  }
  return out;
}

// Captures still in progress keep every logger at trace after the reload.
void init_from_env() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.levels = parse_env();
  apply_levels(r);
}

// The lookup and the insert happen under one lock, so two first calls for the same target get the
// same logger.
std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  // The logger holds the shared dist_sink, so a sink a Capture adds later reaches it as well.
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
  logger->set_level(r.captures > 0 ? spdlog::level::trace : r.levels.for_target(target));
  // Records at error and above are flushed at once.
  logger->flush_on(spdlog::level::err);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

// A sink fed by the registry's dist_sink. base_sink runs sink_it_ under its mutex_, which copy and
// reset take as well.
struct Capture::Impl : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> records;
  spdlog::level::level_enum stderr_level;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Every level other than err, warn and info gets the DEBUG label.
    const char* level = msg.level == spdlog::level::err    ? "ERROR"
                        : msg.level == spdlog::level::warn ? "WARN"
                        : msg.level == spdlog::level::info ? "INFO"
                                                           : "DEBUG";
    records.push_back(std::string(level) + " " + std::string(msg.logger_name.data(), msg.logger_name.size()) +
                      ": " + std::string(msg.payload.data(), msg.payload.size()));
  }
  // Nothing is buffered, so there is nothing to flush.
  void flush_() override {}

 public:
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex_);
    return records;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    records.clear();
  }
};

// The sink is added and the count raised under the registry lock. Loggers that exist now are
// lifted to trace here; loggers made later get trace in get.
Capture::Capture() : impl_(std::make_shared<Impl>()) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks->add_sink(impl_);
  ++r.captures;
  apply_levels(r);
}

// When the last capture goes, the loggers fall back to their configured levels.
Capture::~Capture() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks->remove_sink(impl_);
  --r.captures;
  apply_levels(r);
}

// A copy taken under the sink's lock, so the caller can walk it while logging goes on.
std::vector<std::string> Capture::lines() const { return impl_->copy(); }

// Compares the whole formatted line, e.g. "ERROR a: x"; no prefix or substring match.
bool Capture::contains(std::string_view line) const {
  auto all = impl_->copy();
  return std::find(all.begin(), all.end(), line) != all.end();
}

void Capture::clear() { impl_->reset(); }

}  // namespace tovrin::log
