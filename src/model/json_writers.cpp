#include "model/json_writers.h"

#include <charconv>
#include <cstdio>

namespace tovrin {
namespace {

template <typename Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Appends the members of one object; the first member gets no comma.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  std::string& key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void text(const char* name, const std::string& value) { append_quoted_json(key(name), value); }
  void text(const char* name, std::string_view value) { append_quoted_json(key(name), value); }
  void text(const char* name, const std::optional<std::string>& value) {
    if (value) {
      append_quoted_json(key(name), *value);
    } else {
      key(name) += "null";
    }
  }
  void integer(const char* name, int64_t value) { append_integer(key(name), value); }
  template <typename Int>
  void integer(const char* name, const std::optional<Int>& value) {
    if (value) {
      append_integer(key(name), *value);
    } else {
      key(name) += "null";
    }
  }
  void flag(const char* name, bool value) { key(name) += value ? "true" : "false"; }
  void number(const char* name, double value) { key(name) += format_double(value); }

 private:
  std::string& out_;
  bool first_ = true;
};

// Overloads that the list and single-record helpers below dispatch on.
void serialize(std::string& out, const Game& r);
void serialize(std::string& out, const Companion& r);
void serialize(std::string& out, const GameCompanion& r);
void serialize(std::string& out, const Session& r);
void serialize(std::string& out, const CompanionStatus& r);
void serialize(std::string& out, const GameStatus& r);
void serialize(std::string& out, const ChartDay& r);
void serialize(std::string& out, const GameStats& r);
void serialize(std::string& out, const AppInfo& r);
void serialize(std::string& out, const GameEventPayload& r);
void serialize(std::string& out, const Settings& r);

// About the length of a record's text: its field names and punctuation plus
// its texts, so that one reserve usually holds the whole answer.
size_t size_hint(const Game& r) {
  return 200 + r.name.size() + r.exe_name.size() + (r.exe_path ? r.exe_path->size() : 0) + r.icon.size() +
         r.color.size() + r.detect_method.size();
}
size_t size_hint(const Companion& r) {
  return 100 + r.name.size() + r.exe_path.size() + r.icon.size() + r.args.size() + r.working_dir.size();
}
size_t size_hint(const GameCompanion& r) { return 150 + size_hint(r.companion); }
size_t size_hint(const Session& r) { return 160 + r.started_at.size() + (r.ended_at ? r.ended_at->size() : 0); }
size_t size_hint(const CompanionStatus&) { return 64; }
size_t size_hint(const GameStatus& r) { return 96 + 64 * r.companion_statuses.size(); }
size_t size_hint(const ChartDay&) { return 48; }
size_t size_hint(const GameStats&) { return 128; }
size_t size_hint(const AppInfo& r) { return 48 + r.name.size() + r.version.size() + r.data_dir.size(); }
size_t size_hint(const GameEventPayload&) { return 32; }
size_t size_hint(const Settings& r) {
  size_t n = 2;
  for (const auto& [key, value] : r) n += key.size() + value.size() + 6;
  return n;
}

template <typename T>
std::string one(const T& record) {
  std::string out;
  out.reserve(size_hint(record));
  serialize(out, record);
  return out;
}

template <typename T>
std::string list(const std::vector<T>& records) {
  size_t hint = 2;
  for (const auto& r : records) hint += size_hint(r) + 1;
  std::string out;
  out.reserve(hint);
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    serialize(out, records[i]);
  }
  out += ']';
  return out;
}

}  // namespace

void serialize_game(std::string& out, const Game& g) {
  ObjectWriter w(out);
  w.integer("id", g.id);
  w.text("name", g.name);
  w.text("exe_name", g.exe_name);
  w.text("exe_path", g.exe_path);
  w.text("icon", g.icon);
  w.text("color", g.color);
  w.text("detect_method", g.detect_method);
  w.integer("poll_interval", g.poll_interval);
  w.flag("auto_launch", g.auto_launch);
  w.flag("quick_launch", g.quick_launch);
  w.integer("sort_order", g.sort_order);
}

void serialize_companion(std::string& out, const Companion& c) {
  ObjectWriter w(out);
  w.integer("id", c.id);
  w.text("name", c.name);
  w.text("exe_path", c.exe_path);
  w.text("icon", c.icon);
  w.text("args", c.args);
  w.text("working_dir", c.working_dir);
}

void serialize_game_companion(std::string& out, const GameCompanion& l) {
  ObjectWriter w(out);
  w.integer("id", l.id);
  w.integer("game_id", l.game_id);
  w.integer("companion_id", l.companion_id);
  w.integer("launch_delay", l.launch_delay);
  w.flag("auto_close", l.auto_close);
  w.flag("enabled", l.enabled);
  w.integer("sort_order", l.sort_order);
  serialize_companion(w.key("companion"), l.companion);
}

void serialize_session(std::string& out, const Session& s) {
  ObjectWriter w(out);
  w.integer("id", s.id);
  w.integer("game_id", s.game_id);
  w.text("started_at", s.started_at);
  w.text("ended_at", s.ended_at);
  w.integer("duration_secs", s.duration_secs);
  w.integer("companions_launched", s.companions_launched);
}

void serialize_companion_status(std::string& out, const CompanionStatus& s) {
  ObjectWriter w(out);
  w.integer("companion_id", s.companion_id);
  w.integer("pid", s.pid);
  w.text("status", companion_state_text(s.status));
}

void serialize_game_status(std::string& out, const GameStatus& s) {
  ObjectWriter w(out);
  w.integer("game_id", s.game_id);
  w.flag("running", s.running);
  w.integer("session_start", s.session_start);
  std::string& o = w.key("companion_statuses");
  o += '[';
  for (size_t i = 0; i < s.companion_statuses.size(); ++i) {
    if (i) o += ',';
    serialize_companion_status(o, s.companion_statuses[i]);
  }
  o += ']';
}

void serialize_chart_day(std::string& out, const ChartDay& d) {
  ObjectWriter w(out);
  w.text("date", d.date);
  w.number("hours", d.hours);
}

void serialize_game_stats(std::string& out, const GameStats& s) {
  ObjectWriter w(out);
  w.number("total_hours", s.total_hours);
  w.number("this_week_hours", s.this_week_hours);
  w.integer("total_sessions", s.total_sessions);
  w.number("avg_session_mins", s.avg_session_mins);
}

void serialize_app_info(std::string& out, const AppInfo& a) {
  ObjectWriter w(out);
  w.text("name", a.name);
  w.text("version", a.version);
  w.text("data_dir", a.data_dir);
}

void serialize_game_event_payload(std::string& out, const GameEventPayload& p) {
  ObjectWriter w(out);
  w.integer("game_id", p.game_id);
}

void serialize_settings(std::string& out, const Settings& settings) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : settings) {
    if (!first) out += ',';
    first = false;
    append_quoted_json(out, key);
    out += ':';
    append_quoted_json(out, value);
  }
  out += '}';
}

namespace {
void serialize(std::string& out, const Game& r) { serialize_game(out, r); }
void serialize(std::string& out, const Companion& r) { serialize_companion(out, r); }
void serialize(std::string& out, const GameCompanion& r) { serialize_game_companion(out, r); }
void serialize(std::string& out, const Session& r) { serialize_session(out, r); }
void serialize(std::string& out, const CompanionStatus& r) { serialize_companion_status(out, r); }
void serialize(std::string& out, const GameStatus& r) { serialize_game_status(out, r); }
void serialize(std::string& out, const ChartDay& r) { serialize_chart_day(out, r); }
void serialize(std::string& out, const GameStats& r) { serialize_game_stats(out, r); }
void serialize(std::string& out, const AppInfo& r) { serialize_app_info(out, r); }
void serialize(std::string& out, const GameEventPayload& r) { serialize_game_event_payload(out, r); }
void serialize(std::string& out, const Settings& r) { serialize_settings(out, r); }
}  // namespace

std::string serialize_game(const Game& r) { return one(r); }
std::string serialize_companion(const Companion& r) { return one(r); }
std::string serialize_game_companion(const GameCompanion& r) { return one(r); }
std::string serialize_session(const Session& r) { return one(r); }
std::string serialize_companion_status(const CompanionStatus& r) { return one(r); }
std::string serialize_game_status(const GameStatus& r) { return one(r); }
std::string serialize_chart_day(const ChartDay& r) { return one(r); }
std::string serialize_game_stats(const GameStats& r) { return one(r); }
std::string serialize_app_info(const AppInfo& r) { return one(r); }
std::string serialize_game_event_payload(const GameEventPayload& r) { return one(r); }
std::string serialize_settings(const Settings& r) { return one(r); }

std::string serialize_games(const std::vector<Game>& v) { return list(v); }
std::string serialize_companions(const std::vector<Companion>& v) { return list(v); }
std::string serialize_game_companions(const std::vector<GameCompanion>& v) { return list(v); }
std::string serialize_sessions(const std::vector<Session>& v) { return list(v); }
std::string serialize_companion_statuses(const std::vector<CompanionStatus>& v) { return list(v); }
std::string serialize_game_statuses(const std::vector<GameStatus>& v) { return list(v); }
std::string serialize_chart_days(const std::vector<ChartDay>& v) { return list(v); }

namespace {
template <typename T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
}  // namespace

ordered_json to_ordered_json(const Game& g) {
  ordered_json j = ordered_json::object();
  j["id"] = g.id;
  j["name"] = g.name;
  j["exe_name"] = g.exe_name;
  j["exe_path"] = opt(g.exe_path);
  j["icon"] = g.icon;
  j["color"] = g.color;
  j["detect_method"] = g.detect_method;
  j["poll_interval"] = g.poll_interval;
  j["auto_launch"] = g.auto_launch;
  j["quick_launch"] = g.quick_launch;
  j["sort_order"] = g.sort_order;
  return j;
}

ordered_json to_ordered_json(const Companion& c) {
  ordered_json j = ordered_json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["exe_path"] = c.exe_path;
  j["icon"] = c.icon;
  j["args"] = c.args;
  j["working_dir"] = c.working_dir;
  return j;
}

ordered_json to_ordered_json(const GameCompanion& l) {
  ordered_json j = ordered_json::object();
  j["id"] = l.id;
  j["game_id"] = l.game_id;
  j["companion_id"] = l.companion_id;
  j["launch_delay"] = l.launch_delay;
  j["auto_close"] = l.auto_close;
  j["enabled"] = l.enabled;
  j["sort_order"] = l.sort_order;
  j["companion"] = to_ordered_json(l.companion);
  return j;
}

ordered_json to_ordered_json(const Session& s) {
  ordered_json j = ordered_json::object();
  j["id"] = s.id;
  j["game_id"] = s.game_id;
  j["started_at"] = s.started_at;
  j["ended_at"] = opt(s.ended_at);
  j["duration_secs"] = opt(s.duration_secs);
  j["companions_launched"] = s.companions_launched;
  return j;
}

ordered_json to_ordered_json(const CompanionStatus& s) {
  ordered_json j = ordered_json::object();
  j["companion_id"] = s.companion_id;
  j["pid"] = opt(s.pid);
  j["status"] = std::string(companion_state_text(s.status));
  return j;
}

ordered_json to_ordered_json(const GameStatus& s) {
  ordered_json j = ordered_json::object();
  j["game_id"] = s.game_id;
  j["running"] = s.running;
  j["session_start"] = opt(s.session_start);
  ordered_json list = ordered_json::array();
  for (const auto& c : s.companion_statuses) list.push_back(to_ordered_json(c));
  j["companion_statuses"] = std::move(list);
  return j;
}

ordered_json to_ordered_json(const ChartDay& d) {
  ordered_json j = ordered_json::object();
  j["date"] = d.date;
  j["hours"] = d.hours;
  return j;
}

ordered_json to_ordered_json(const GameStats& s) {
  ordered_json j = ordered_json::object();
  j["total_hours"] = s.total_hours;
  j["this_week_hours"] = s.this_week_hours;
  j["total_sessions"] = s.total_sessions;
  j["avg_session_mins"] = s.avg_session_mins;
  return j;
}

ordered_json to_ordered_json(const AppInfo& a) {
  ordered_json j = ordered_json::object();
  j["name"] = a.name;
  j["version"] = a.version;
  j["data_dir"] = a.data_dir;
  return j;
}

ordered_json to_ordered_json(const GameEventPayload& p) {
  ordered_json j = ordered_json::object();
  j["game_id"] = p.game_id;
  return j;
}

}  // namespace tovrin
