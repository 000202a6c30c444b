/*
 * Keeps a small JSON mark of when this run started and when it was last seen alive, so that the
 * next run can close the sessions a crash left open. The constructor stamps both times with the
 * run's start. `begin` must come first: it reads the previous run's mark, closes that run's
 * sessions, then writes the new mark. `refresh` later moves `alive_at` forward while sessions are
 * active, and `write` replaces the file atomically.
 */
#include "session/alive_mark.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "core/poison_mutex.h"
#include "core/small_file.h"
#include "session/session.h"

namespace tovrin {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("tovrin_lib::session"); }

// Two timestamps and their keys; anything much larger is not a mark.
constexpr size_t kMaxFileBytes = 4096;

// "%Y-%m-%d %H:%M:%S", digits where the form has them. Only such text is
// compared with the sessions' times, which compare as text in this form.
bool is_timestamp(std::string_view text) {
  // A '0' in the form demands a digit and any other character must match exactly; "12:00" fails on
  // its length.
  constexpr std::string_view form = "0000-00-00 00:00:00";
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (form[i] == '0' ? !digit : text[i] != form[i]) return false;
  }
  return true;
}

std::optional<std::string> timestamp_member(const json& document, const char* key) {
  auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  // A string that is not in this form counts as absent, which rejects the whole mark.
  if (!is_timestamp(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<AliveMark> read_alive_mark(const std::filesystem::path& file) {
  auto text = read_small_file(file.string(), kMaxFileBytes);
  // A file that is missing, unreadable or larger than 4096 bytes gives none.
  if (!text) return std::nullopt;
  json document = parse_json<json>(*text);
  if (!document.is_object()) return std::nullopt;
  auto started = timestamp_member(document, "run_started_at");
  auto alive = timestamp_member(document, "alive_at");
  // Both keys are required: a mark with only one of them is treated as foreign.
  if (!started || !alive) return std::nullopt;
  return AliveMark{std::move(*started), std::move(*alive)};
}

Result<void> write_alive_mark(const std::filesystem::path& file, const AliveMark& mark) {
  const std::string text =
      write_json(ordered_json{{"run_started_at", mark.run_started_at}, {"alive_at", mark.alive_at}}) + "\n";
  std::string error;
  if (!write_file_atomic(file.string(), text.data(), text.size(), error)) return make_error(error);
  return {};
}

RunAliveMark::RunAliveMark(AppHandle app, std::filesystem::path file)
    : app_(std::move(app)), file_(std::move(file)) {
  mark_.run_started_at = app_.clock_service().utc_timestamp();
  // `alive_at` starts equal to the start, so the mark that `begin` writes is complete before any
  // refresh.
  mark_.alive_at = mark_.run_started_at;
}

void RunAliveMark::begin() {
  std::error_code ec;
  // Checked before reading, so that a missing file (a first run) stays silent while a file that
  // exists but is not a mark draws a warning.
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(file_, ec));
  if (auto previous = read_alive_mark(file_)) {
    // A clock set back since then must not end a session in the future.
    const std::string at = std::min(previous->alive_at, mark_.run_started_at);
    close_sessions_left_open(app_, previous->run_started_at, at);
  } else if (present) {
    logger()->warn("Ignoring {}: not a mark of this program; sessions a crash left open stay open",
                   file_.string());
  }
  // Written after the close, so the next run sees this run's start and not the previous one's.
  write();
}

void RunAliveMark::refresh() {
  {
    auto sessions = TOVRIN_LOCK_OR_RETURN(app_.state->active_sessions, unlogged, "active_sessions");
    // With no active session the file is left alone, and `alive_at` keeps its last value.
    if (sessions->empty()) return;
  }
  mark_.alive_at = app_.clock_service().utc_timestamp();
  write();
}

void RunAliveMark::write() {
  auto written = write_alive_mark(file_, mark_);
  if (!written) {
    // Once until it works again, not once a minute.
    if (!failing_) logger()->error("Failed to mark the run alive in {}: {}", file_.string(), written.error());
    failing_ = true;
    return;
  }
  // Reset on success, so the next failure is logged again.
  failing_ = false;
}

}  // namespace tovrin
