#include "model/json_writers.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tovrin {
namespace {

// Collects an answer's text in a buffer on the stack and hands it to the
// string in large pieces: appending each key and comma on its own costs more
// than writing them.
class Out {
 public:
  explicit Out(std::string& text) : text_(text) {}
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void put(char c) {
    if (p_ == end_) flush();
    *p_++ = c;
  }
  void put(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size()) {
      flush();
      if (s.size() > sizeof buf_) return void(text_.append(s));
    }
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // `,"name":` (or `{` in place of the comma), N counting the literal's NUL.
  template <size_t N>
  void key(const char (&name)[N], bool first) {
    char* q = room(N + 3);
    *q++ = first ? '{' : ',';
    *q++ = '"';
    std::memcpy(q, name, N - 1);
    q += N - 1;
    *q++ = '"';
    *q++ = ':';
    p_ = q;
  }
  template <typename Int>
  void integer(Int value) {
    char* q = room(24);
    p_ = std::to_chars(q, q + 24, value).ptr;
  }
  // The text as a JSON string, escaped as append_quoted_json does.
  void quoted(std::string_view s) {
    if (s.size() + 2 <= sizeof buf_) {
      char* q = room(s.size() + 2);
      *q++ = '"';
      for (char c : s) {
        if (!json_plain_byte(static_cast<unsigned char>(c))) return escaped(s);
        *q++ = c;
      }
      *q++ = '"';
      p_ = q;
      return;
    }
    escaped(s);
  }

 private:
  // Space for n bytes (n no larger than the buffer).
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) flush();
    return p_;
  }
  void escaped(std::string_view s) {
    flush();
    append_quoted_json(text_, s);
  }
  void flush() {
    text_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

  std::string& text_;
  char buf_[4096];
  char* p_ = buf_;
  char* const end_ = buf_ + sizeof buf_;
};

// The members of one object, in the order written.
class ObjectWriter {
 public:
  explicit ObjectWriter(Out& out) : out_(out) {}
  ~ObjectWriter() {
    if (first_) out_.put('{');
    out_.put('}');
  }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  // The key, to write a nested value after it.
  template <size_t N>
  Out& key(const char (&name)[N]) {
    out_.key(name, first_);
    first_ = false;
    return out_;
  }
  template <size_t N>
  void text(const char (&name)[N], std::string_view value) {
    key(name).quoted(value);
  }
  template <size_t N>
  void text(const char (&name)[N], const std::string& value) {
    key(name).quoted(value);
  }
  template <size_t N>
  void text(const char (&name)[N], const std::optional<std::string>& value) {
    if (value) {
      key(name).quoted(*value);
    } else {
      key(name).put("null");
    }
  }
  template <size_t N, typename Int>
  void integer(const char (&name)[N], Int value) {
    key(name).integer(value);
  }
  template <size_t N, typename Int>
  void integer(const char (&name)[N], const std::optional<Int>& value) {
    if (value) {
      key(name).integer(*value);
    } else {
      key(name).put("null");
    }
  }
  template <size_t N>
  void flag(const char (&name)[N], bool value) {
    key(name).put(value ? std::string_view("true") : std::string_view("false"));
  }
  template <size_t N>
  void number(const char (&name)[N], double value) {
    key(name).put(format_double(value));
  }

 private:
  Out& out_;
  bool first_ = true;
};

void write(Out& out, const Companion& c) {
  ObjectWriter w(out);
  w.integer("id", c.id);
  w.text("name", c.name);
  w.text("exe_path", c.exe_path);
  w.text("icon", c.icon);
  w.text("args", c.args);
  w.text("working_dir", c.working_dir);
}

void write(Out& out, const Game& g) {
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

void write(Out& out, const GameCompanion& l) {
  ObjectWriter w(out);
  w.integer("id", l.id);
  w.integer("game_id", l.game_id);
  w.integer("companion_id", l.companion_id);
  w.integer("launch_delay", l.launch_delay);
  w.flag("auto_close", l.auto_close);
  w.flag("enabled", l.enabled);
  w.integer("sort_order", l.sort_order);
  write(w.key("companion"), l.companion);
}

void write(Out& out, const Session& s) {
  ObjectWriter w(out);
  w.integer("id", s.id);
  w.integer("game_id", s.game_id);
  w.text("started_at", s.started_at);
  w.text("ended_at", s.ended_at);
  w.integer("duration_secs", s.duration_secs);
  w.integer("companions_launched", s.companions_launched);
}

void write(Out& out, const CompanionStatus& s) {
  ObjectWriter w(out);
  w.integer("companion_id", s.companion_id);
  w.integer("pid", s.pid);
  w.text("status", companion_state_text(s.status));
}

void write(Out& out, const GameStatus& s) {
  ObjectWriter w(out);
  w.integer("game_id", s.game_id);
  w.flag("running", s.running);
  w.integer("session_start", s.session_start);
  Out& o = w.key("companion_statuses");
  o.put('[');
  for (size_t i = 0; i < s.companion_statuses.size(); ++i) {
    if (i) o.put(',');
    write(o, s.companion_statuses[i]);
  }
  o.put(']');
}

void write(Out& out, const ChartDay& d) {
  ObjectWriter w(out);
  w.text("date", d.date);
  w.number("hours", d.hours);
}

void write(Out& out, const GameStats& s) {
  ObjectWriter w(out);
  w.number("total_hours", s.total_hours);
  w.number("this_week_hours", s.this_week_hours);
  w.integer("total_sessions", s.total_sessions);
  w.number("avg_session_mins", s.avg_session_mins);
}

void write(Out& out, const AppInfo& a) {
  ObjectWriter w(out);
  w.text("name", a.name);
  w.text("version", a.version);
  w.text("data_dir", a.data_dir);
}

void write(Out& out, const GameEventPayload& p) {
  ObjectWriter w(out);
  w.integer("game_id", p.game_id);
}

void write(Out& out, const Settings& settings) {
  out.put('{');
  bool first = true;
  for (const auto& [key, value] : settings) {
    if (!first) out.put(',');
    first = false;
    out.quoted(key);
    out.put(':');
    out.quoted(value);
  }
  out.put('}');
}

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
void append(std::string& text, const T& record) {
  text.reserve(text.size() + size_hint(record));
  Out out(text);
  write(out, record);
}

template <typename T>
std::string one(const T& record) {
  std::string text;
  append(text, record);
  return text;
}

template <typename T>
std::string list(const std::vector<T>& records) {
  size_t hint = 2;
  for (const auto& r : records) hint += size_hint(r) + 1;
  std::string text;
  text.reserve(hint);
  {
    Out out(text);
    out.put('[');
    for (size_t i = 0; i < records.size(); ++i) {
      if (i) out.put(',');
      write(out, records[i]);
    }
    out.put(']');
  }
  return text;
}

}  // namespace

void serialize_game(std::string& out, const Game& r) { append(out, r); }
void serialize_companion(std::string& out, const Companion& r) { append(out, r); }
void serialize_game_companion(std::string& out, const GameCompanion& r) { append(out, r); }
void serialize_session(std::string& out, const Session& r) { append(out, r); }
void serialize_companion_status(std::string& out, const CompanionStatus& r) { append(out, r); }
void serialize_game_status(std::string& out, const GameStatus& r) { append(out, r); }
void serialize_chart_day(std::string& out, const ChartDay& r) { append(out, r); }
void serialize_game_stats(std::string& out, const GameStats& r) { append(out, r); }
void serialize_app_info(std::string& out, const AppInfo& r) { append(out, r); }
void serialize_game_event_payload(std::string& out, const GameEventPayload& r) { append(out, r); }
void serialize_settings(std::string& out, const Settings& r) { append(out, r); }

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
