/*
 * Tests PluginHost, which answers the page's plugin: commands from a ShellPlatform of callbacks, a
 * permission authority rooted at the data folder and an EventHub. It returns false for names it
 * does not own. The fixture records every platform call and points XDG_CONFIG_HOME at a temporary
 * folder so autostart writes there. call turns the respond callback into an Answer. Later tests
 * cover the tray's menu and click logic against a FakeWindow, the menu label, and the dialog's
 * executable filters.
 */
#include "shell/plugins/plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/package.h"
#include "shell/plugins/autostart.h"
#include "shell/tray/tray_logic.h"

namespace tovrin::shell {
namespace {

namespace fs = std::filesystem;

// Holds what respond was given. The helper below uses marker texts for a missing answer and an
// unhandled name.
struct Answer {
  bool ok;
  std::string text;
};

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tovrin-plugins-" + std::to_string(getpid()));
    fs::create_directories(dir / "data" / "tovrin");
    // Autostart files go under this folder, so the test never writes to the user's own config.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ShellPlatform platform;
    platform.hide = [this]() -> Result<void> {
      calls.push_back("hide");
      return {};
    };
    platform.minimize = [this]() -> Result<void> {
      calls.push_back("minimize");
      return {};
    };
    platform.open_uri = [this](const std::string& uri) -> Result<void> {
      calls.push_back("uri " + uri);
      return {};
    };
    platform.open_path = [this](const std::string& path) -> Result<void> {
      calls.push_back("path " + path);
      return {};
    };
    // A path with a space, so the autostart Exec line must quote it.
    platform.program_path = [] { return std::string("/opt/Tovrin Apps/tovrin"); };
    // Built after every callback is set. authority and events are members declared before host, so
    // they exist for its whole life.
    host = std::make_unique<PluginHost>(kVersion, "main", authority, events, platform);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
  }

  // answer is captured by reference, so only a respond made before host->call returns is seen. An
  // unhandled name replaces it with the marker.
  Answer call(const std::string& cmd, const json& args) {
    Answer answer{false, "<no answer>"};
    bool handled = host->call(cmd, args, [&](bool ok, std::string text) { answer = {ok, text}; });
    if (!handled) answer = {false, "<not handled>"};
    return answer;
  }

  fs::path dir;
  // Repeats dir's path because member initialisers run before SetUp sets dir, and authority needs
  // the data folder at construction.
  std::string data_dir =
      (fs::temp_directory_path() / ("tovrin-plugins-" + std::to_string(getpid())) / "data" / "tovrin")
          .string();
  permissions::PermissionAuthority authority{data_dir};
  std::vector<std::function<void()>> posted;
  EventHub events{[this](std::function<void()> t) { posted.push_back(std::move(t)); },
                  [](const std::string&) {}};
  std::vector<std::string> calls;
  std::unique_ptr<PluginHost> host;
};

TEST_F(PluginsTest, AnswersTheCommandsThePageSends) {
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    std::string text;
  } cases[] = {
      {"plugin:app|version", json::object(), true, quote_json(kVersion)},
      {"plugin:window|hide", {{"label", "main"}}, true, "null"},
      {"plugin:window|minimize", json::object(), true, "null"},
      {"plugin:window|hide", {{"label", "other"}}, false, "window not found"},
      {"plugin:window|hide",
       {{"label", 3}},
       false,
       "invalid args `label` for command `hide`: invalid type: integer `3`, expected a string"},
      {"plugin:event|listen", {{"event", "game-started"}, {"handler", 4}}, true, "1"},
      {"plugin:event|listen", {{"handler", 4}}, false, "command listen missing required key event"},
      {"plugin:event|listen",
       {{"event", "bad name!"}, {"handler", 4}},
       false,
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"plugin:event|listen",
       {{"event", "game-started"}, {"handler", -1}},
       false,
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"plugin:event|listen",
       {{"event", "game-started"}, {"handler", "4"}},
       false,
       "invalid args `handler` for command `listen`: invalid type: string \"4\", expected u32"},
      {"plugin:event|unlisten",
       {{"event", "game-started"}},
       false,
       "command unlisten missing required key eventId"},
      {"plugin:event|unlisten", {{"event", "game-started"}, {"eventId", 1}}, true, "null"},
      {"plugin:opener|open_url", {{"url", "https://example.org/a"}}, true, "null"},
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       false,
       "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url",
       {{"url", "https://example.org"}, {"with", "firefox"}},
       false,
       "Not allowed to open url https://example.org with firefox"},
      {"plugin:opener|open_path", {{"path", data_dir}}, true, "null"},
      {"plugin:opener|open_path",
       {{"path", data_dir + "/data.db"}},
       false,
       "Not allowed to open path " + data_dir + "/data.db"},
      {"plugin:opener|open_path",
       {{"path", fs::path(data_dir).parent_path().string()}},
       false,
       "Not allowed to open path " + fs::path(data_dir).parent_path().string()},
      {"plugin:opener|open_path",
       {{"path", data_dir}, {"with", "xterm"}},
       false,
       "Not allowed to open path " + data_dir + " with xterm"},
      {"plugin:dialog|open", json::object(), false, "command open missing required key options"},
  };
  // Among the cases: hide answers only for the label main, and listen hands out ids from 1 and
  // checks the event name and that handler is a u32. opener allows an https link and only the data
  // folder itself, refusing anything inside or above it and any "with" program.
  for (const auto& c : cases) {
    Answer a = call(c.cmd, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args.dump() << " → " << a.text;
    EXPECT_EQ(a.text, c.text) << c.cmd << " " << c.args.dump();
  }
  // Only accepted commands reach the platform, in the order they ran.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"hide", "minimize", "uri https://example.org/a", "path " + data_dir}));
}

TEST_F(PluginsTest, LeavesOtherNamesToTheCaller) {
  // Names outside the host's map return false so the router can report them.
  // plugin:process|restart is among them here because this platform sets no restart callback.
  for (const char* cmd :
       {"plugin:app|name", "plugin:updater|check", "plugin:process|restart", "plugin:shell|open"}) {
    EXPECT_EQ(call(cmd, json::object()).text, "<not handled>") << cmd;
  }
}

// A restart is answered where the program can re-execute itself; commands
// bound later (the updater's) are found in the same map, with the host's
// events, and a name bound twice keeps its first command.
TEST_F(PluginsTest, RestartAndBoundCommandsTakeTheirNames) {
  ShellPlatform platform;
  int restarts = 0;
  platform.restart = [&]() -> Result<void> {
    ++restarts;
    return make_error("exec failed");
  };
  host = std::make_unique<PluginHost>(kVersion, "main", authority, events, platform);
  std::vector<std::string> bound_calls;
  // bind adds commands under full names. plugin:app|version is built in, so this binding is
  // ignored and the built-in answer stays.
  host->bind({
      {"plugin:updater|check",
       [&](const PluginCall& c) {
         bound_calls.push_back(std::string(c.command));
         EXPECT_EQ(&c.events, &events);
         c.respond(true, "null");
       }},
      {"plugin:app|version",
       [&](const PluginCall& c) {
         bound_calls.push_back(std::string(c.command));
         c.respond(true, "\"another\"");
       }},
  });
  // The platform's restart error becomes the failed answer's text.
  Answer restart = call("plugin:process|restart", json::object());
  EXPECT_FALSE(restart.ok);
  EXPECT_EQ(restart.text, "exec failed");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(call("plugin:updater|check", json::object()).text, "null");
  EXPECT_EQ(call("plugin:shell|open", json::object()).text, "<not handled>");
  EXPECT_EQ(call("plugin:app|version", json::object()).text, quote_json(kVersion));
  // Only check is recorded, which shows that c.command holds the part after "|" and that the
  // second binding never ran.
  EXPECT_EQ(bound_calls, (std::vector<std::string>{"check"}));
}

TEST_F(PluginsTest, AutostartManagesTheDesktopEntry) {
  EXPECT_EQ(call("plugin:autostart|is_enabled", json::object()).text, "false");
  EXPECT_TRUE(call("plugin:autostart|enable", json::object()).ok);
  EXPECT_EQ(call("plugin:autostart|is_enabled", json::object()).text, "true");
  std::ifstream in(dir / "config" / "autostart" / "tovrin.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file opens with the standard desktop-entry header, and Exec quotes the program path with
  // its space.
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/Tovrin Apps/tovrin\"\n"), std::string::npos);
  EXPECT_TRUE(call("plugin:autostart|disable", json::object()).ok);
  EXPECT_EQ(call("plugin:autostart|is_enabled", json::object()).text, "false");
  EXPECT_TRUE(call("plugin:autostart|disable", json::object()).ok) << "no entry is not an error";
}

TEST(AutostartExec, QuotesAndEscapes) {
  EXPECT_EQ(autostart::exec_value("/usr/bin/tovrin"), "\"/usr/bin/tovrin\"");
  // Inside the quotes, $ and " take a backslash that the desktop-entry format then needs doubled,
  // and % is written as %%.
  EXPECT_EQ(autostart::exec_value("/a $b/100%/c\"d"), "\"/a \\\\$b/100%%/c\\\\\"d\"");
}

// ---- tray ------------------------------------------------------------------

class FakeWindow : public WindowControl {
 public:
  bool visible = true;
  bool query_fails = false;
  std::vector<std::string> calls;
  Result<void> show() override {
    calls.push_back("show");
    visible = true;
    return {};
  }
  // Changes visibility yet reports an error, so the toggle test shows a hide error does not stop
  // the tray logic.
  Result<void> hide() override {
    calls.push_back("hide");
    visible = false;
    return make_error("ignored");
  }
  Result<void> focus() override {
    calls.push_back("focus");
    return {};
  }
  // query_fails lets a test make the visibility query itself fail.
  Result<bool> is_visible() override {
    if (query_fails) return make_error("no answer");
    return visible;
  }
};

TEST(TrayLogic, MenuItems) {
  FakeWindow window;
  std::vector<std::string> events;
  std::vector<int> exits;
  TrayActions actions{[&]() -> WindowControl* { return &window; },
                      [&](std::string_view e) { events.emplace_back(e); },
                      [&](int code) { exits.push_back(code); }};
  window.visible = false;
  // check_updates only emits trigger-update-check and leaves the window alone.
  on_tray_menu_event(actions, "check_updates");
  EXPECT_EQ(events, (std::vector<std::string>{"trigger-update-check"}));
  on_tray_menu_event(actions, "open_dashboard");
  on_tray_menu_event(actions, "something_else");
  // open_dashboard and any unknown id both show and then focus the window.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus", "show", "focus"}));
  EXPECT_TRUE(exits.empty());
  on_tray_menu_event(actions, "quit");
  EXPECT_EQ(exits, (std::vector<int>{0}));
  // Null event and exit callbacks are fine for an id that needs neither, and a missing window
  // makes open_dashboard a no-op.
  TrayActions no_window{[]() -> WindowControl* { return nullptr; }, nullptr, nullptr};
  on_tray_menu_event(no_window, "open_dashboard");  // nothing to do, nothing fails
}

TEST(TrayLogic, OnlyALeftReleaseToggles) {
  FakeWindow window;
  TrayActions actions{[&]() -> WindowControl* { return &window; }, nullptr, nullptr};
  const TrayIconEvent ignored[] = {
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Down},
      {TrayEventKind::Click, MouseButton::Right, ButtonState::Up},
      {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up},
      {TrayEventKind::Enter, MouseButton::Left, ButtonState::Up},
  };
  for (const auto& e : ignored) on_tray_icon_event(actions, e);
  EXPECT_TRUE(window.calls.empty());
  const TrayIconEvent click{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
  on_tray_icon_event(actions, click);
  on_tray_icon_event(actions, click);
  window.query_fails = true;
  on_tray_icon_event(actions, click);
  // Only a left-button release on a single click toggles. A visible window is hidden, and a hidden
  // one is shown and focused. When the visibility query fails, the window is shown and focused.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "show", "focus", "show", "focus"}));
}

TEST(TrayLogic, LabelsAsTheMenuShowsThem) {
  EXPECT_EQ(kCheckUpdatesLabel, "Check for updates\xE2\x80\xA6");
  EXPECT_EQ(kCheckUpdatesLabel.size(), 20u);  // 17 ASCII bytes + the 3-byte ellipsis: 18 characters
}

}  // namespace
}  // namespace tovrin::shell

#include "shell/plugins/dialog_filters.h"

namespace tovrin::shell {
namespace {

TEST(DialogFilters, ExecutablesByNameOrExecuteBit) {
  // Each letter becomes a bracket of both cases, other characters such as * are bracketed so they
  // match literally, and digits stay as they are.
  EXPECT_EQ(any_case_pattern("exe"), "*.[eE][xX][eE]");
  EXPECT_EQ(any_case_pattern("a*1"), "*.[aA][*]1");
  fs::path dir = fs::temp_directory_path() / ("tovrin-filters-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto make = [&](const char* name, fs::perms perms) {
    std::ofstream(dir / name) << "x";
    fs::permissions(dir / name, perms);
    return (dir / name).string();
  };
  // A .EXE name passes without the execute bit and an execute bit passes any name. A plain text
  // file with neither is refused, and so is a folder whatever its bits.
  EXPECT_TRUE(accepts_executable(make("Game.EXE", fs::perms::owner_read)));
  EXPECT_TRUE(accepts_executable(make("racer", fs::perms::owner_read | fs::perms::owner_exec)));
  EXPECT_FALSE(accepts_executable(make("notes.txt", fs::perms::owner_read)));
  EXPECT_FALSE(accepts_executable(dir.string())) << "a folder is no program";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovrin::shell
