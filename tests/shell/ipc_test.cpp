/*
 * Tests the page's IPC layer. make_invoke_key makes the per-session key, and parse_invoke admits
 * only messages that carry it exactly. The envelope helpers shape every reply. IpcRouter sends
 * each admitted message either to the plugin callback, after an ACL check, or to the command
 * callback, whose answer is posted to the main-thread queue before the reply is written. EventHub
 * turns listen, emit and channel pushes into script calls on window.__TOVRIN_IPC__, delivered by
 * posted tasks. The tests also check its depth limit and its page-wake behaviour, using vectors of
 * tasks that the tests run by hand as the main thread.
 */
#include "shell/page/ipc.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/package.h"
#include "shell/page/events.h"

namespace tovrin::shell {
namespace {

// 32 lowercase hex characters, the same shape make_invoke_key produces. The router compares
// against it exactly.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Only the shape is checked, plus the fact that two calls differ, which shows the key is not a
// constant.
TEST(InvokeKey, Is128RandomBitsInHex) {
  std::string a = make_invoke_key(), b = make_invoke_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(ParseInvoke, DropsMessagesWithoutTheKey) {
  // Each message fails for its own reason: not JSON, not an object, no key, an empty key, one
  // upper-case digit, one digit short, a key that is a number, no cmd, or a cmd that is not a
  // string.
  const char* dropped[] = {
      "",
      "not json",
      "[1,2]",
      R"({"cmd":"get_games","args":{}})",
      R"({"cmd":"get_games","key":"","args":{}})",
      R"({"cmd":"get_games","key":"0123456789abcdef0123456789abcdeF","args":{}})",
      R"({"cmd":"get_games","key":"0123456789abcdef0123456789abcde","args":{}})",
      R"({"cmd":"get_games","key":42,"args":{}})",
      R"({"key":"0123456789abcdef0123456789abcdef","args":{}})",
      R"({"cmd":7,"key":"0123456789abcdef0123456789abcdef"})",
  };
  for (const char* text : dropped) EXPECT_FALSE(parse_invoke(text, kKey)) << text;
  // args comes back as parsed JSON, so args["a"] compares equal to the integer 1.
  auto ok =
      parse_invoke(R"({"cmd":"get_games","key":"0123456789abcdef0123456789abcdef","args":{"a":1}})", kKey);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cmd, "get_games");
  EXPECT_EQ(ok->args["a"], 1);
}

TEST(Envelopes, CarryValueOrPlainText) {
  // Empty value text becomes JSON null rather than a missing field. Error text is JSON-escaped, so
  // inner quotes come out backslashed.
  EXPECT_EQ(ok_envelope("[1]"), R"({"ok":true,"value":[1]})");
  EXPECT_EQ(ok_envelope(""), R"({"ok":true,"value":null})");
  EXPECT_EQ(error_envelope("say \"no\""), R"({"ok":false,"error":"say \"no\""})");
}

// Plays the router's collaborators. posted collects main-thread tasks. commands records each own
// command, and pending_command keeps its responder so a test can answer later. The plugin callback
// answers only plugin:app|version and returns false for any other name. The ACL callback refuses
// non-local call sites and plugin:window|maximize.
struct RouterFixture {
  std::vector<std::function<void()>> posted;
  std::vector<std::pair<std::string, std::optional<std::string>>> commands;  // name, args
  Respond pending_command;
  std::vector<std::string> plugin_calls;
  std::vector<std::string> replies;
  IpcRouter router{kKey, [this](std::function<void()> task) { posted.push_back(std::move(task)); },
                   [this](std::string name, std::optional<std::string> args, Respond done) {
                     commands.emplace_back(name, args);
                     pending_command = std::move(done);
                   },
                   [this](const std::string& cmd, const json&, Respond respond) {
                     plugin_calls.push_back(cmd);
                     if (cmd == "plugin:app|version") {
                       respond(true, quote_json(kVersion));
                       return true;
                     }
                     return false;
                   },
                   [](const permissions::CallSite& site, std::string_view cmd) -> std::optional<std::string> {
                     // Returning a message refuses the call; nullopt lets it go on.
                     if (!site.local_origin || cmd == "plugin:window|maximize") {
                       return "Command " + std::string(cmd) + " not allowed by ACL";
                     }
                     return std::nullopt;
                   }};

  // Builds a message that carries the right key. args is pasted in raw, so callers can send deeply
  // nested JSON. The call site is the main window, with local chosen per call. handle's result
  // says whether the message was admitted, and replies collects whatever the router writes back.
  bool send(const std::string& cmd, const std::string& args = "{}", bool local = true) {
    std::string message = R"({"cmd":")" + cmd + R"(","key":")" + kKey + R"(","args":)" + args + "}";
    return router.handle(message, {"main", "main", local}, [this](std::string e) { replies.push_back(e); });
  }
};

// All four sends carry the key, so handle admits each one. A refused name never reaches the
// plugin, and a non-local call is refused even for an allowed name. An allowed call is answered by
// the plugin, and a name the plugin returns false for becomes a "not found" error.
TEST(IpcRouter, ChecksPluginCommandsBeforeTheyRun) {
  RouterFixture f;
  EXPECT_TRUE(f.send("plugin:window|maximize"));
  EXPECT_TRUE(f.send("plugin:app|version", "{}", false));
  EXPECT_TRUE(f.send("plugin:app|version"));
  EXPECT_TRUE(f.send("plugin:app|name"));
  EXPECT_EQ(f.plugin_calls, (std::vector<std::string>{"plugin:app|version", "plugin:app|name"}));
  EXPECT_EQ(f.replies, (std::vector<std::string>{
                           R"({"ok":false,"error":"Command plugin:window|maximize not allowed by ACL"})",
                           R"({"ok":false,"error":"Command plugin:app|version not allowed by ACL"})",
                           R"({"ok":true,"value":)" + quote_json(kVersion) + "}",
                           R"({"ok":false,"error":"Command plugin:app|name not found"})",
                       }));
}

TEST(IpcRouter, OwnCommandsGoToTheCommandThreadAndAnswerOnTheMainThread) {
  RouterFixture f;
  EXPECT_TRUE(f.send("get_sessions", R"({"gameId":3,"limit":50})"));
  ASSERT_EQ(f.commands.size(), 1u);
  EXPECT_EQ(f.commands[0].first, "get_sessions");
  ASSERT_TRUE(f.commands[0].second);
  EXPECT_EQ(json::parse(*f.commands[0].second), json::parse(R"({"gameId":3,"limit":50})"));
  EXPECT_TRUE(f.replies.empty());
  // Answering from the command callback writes nothing yet. It posts a task, and only running that
  // task produces the envelope.
  f.pending_command(false, "Command get_sessions not found");
  EXPECT_TRUE(f.replies.empty()) << "answered off the main thread";
  ASSERT_EQ(f.posted.size(), 1u);
  f.posted[0]();
  EXPECT_EQ(f.replies,
            (std::vector<std::string>{R"({"ok":false,"error":"Command get_sessions not found"})"}));
}

// A wrong key returns false and produces no reply and no command, so a guessed key gets no
// feedback.
TEST(IpcRouter, DropsAWrongKeyWithoutAnswer) {
  RouterFixture f;
  EXPECT_FALSE(f.router.handle(R"({"cmd":"get_games","key":"nope","args":{}})", {"main", "main", true},
                               [&](std::string e) { f.replies.push_back(e); }));
  EXPECT_TRUE(f.replies.empty());
  EXPECT_TRUE(f.commands.empty());
}

TEST(IpcRouter, ArgumentsPastTheDepthLimitAreNeverRead) {
  struct Case {
    int depth;
    bool too_deep;
  } cases[] = {{kJsonMaxDepth - 1, false}, {kJsonMaxDepth, true}, {1000000, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.depth);
    // "args" sits one level inside the message.
    const std::string deep =
        std::string(static_cast<size_t>(k.depth), '[') + std::string(static_cast<size_t>(k.depth), ']');
    RouterFixture f;
    // substr strips one bracket pair, and the {"id":...} object adds one level back, so both calls
    // carry args of the same depth. With depth 3, deep is [[[]]], the id value is [[]], and
    // {"id":[[]]} is again 3 deep.
    EXPECT_TRUE(f.send("delete_game", R"({"id":)" + deep.substr(1, deep.size() - 2) + "}"));
    EXPECT_TRUE(f.send("plugin:app|version", deep));
    ASSERT_EQ(f.commands.size(), 1u);
    // Past the limit, the own command is still forwarded, but the plugin call is refused with a
    // reply before the plugin sees it.
    if (k.too_deep) {
      // None: a command with arguments refuses them as a raw payload.
      EXPECT_EQ(f.commands[0].second, std::nullopt);
      EXPECT_EQ(
          f.replies,
          (std::vector<std::string>{
              R"({"ok":false,"error":"invalid args for command `plugin:app|version`: arguments nest deeper than 127 levels"})"}));
      EXPECT_TRUE(f.plugin_calls.empty());
    } else {
      EXPECT_EQ(f.commands[0].second, R"({"id":)" + deep.substr(1, deep.size() - 2) + "}");
      EXPECT_EQ(f.plugin_calls, (std::vector<std::string>{"plugin:app|version"}));
    }
    // Without the key a deep message is dropped as any other.
    EXPECT_FALSE(f.router.handle(R"({"cmd":"get_games","args":)" + deep + "}", {"main", "main", true},
                                 [&](std::string e) { f.replies.push_back(e); }));
  }
}

TEST(IpcScript, IsOneExpressionOfJson) {
  ordered_json args = ordered_json::array({3, {{"text", "a\u2028b\u2029c</script>"}}});
  EXPECT_EQ(ipc_script("dispatch", args),
            "window.__TOVRIN_IPC__.dispatch(3,{\"text\":\"a\\u2028b\\u2029c</script>\"})");
}

TEST(EventHub, DeliversToListenersOfThatNameOnTheMainThread) {
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  EventHub hub([&](std::function<void()> t) { posted.push_back(std::move(t)); },
               [&](const std::string& s) { scripts.push_back(s); });
  uint64_t first = hub.listen("game-started", 11);
  uint64_t second = hub.listen("game-stopped", 12);
  EXPECT_NE(first, second);
  // A falsy result means no error. Delivery is only queued, so nothing is scripted until the
  // posted tasks run.
  EXPECT_FALSE(hub.emit("game-started", R"({"game_id":7})"));
  EXPECT_TRUE(scripts.empty());
  for (auto& t : posted) t();
  // The dispatch goes to handler 11, and the payload object carries the event name, the listener
  // id that listen returned, and the parsed payload.
  EXPECT_EQ(
      scripts,
      (std::vector<std::string>{"window.__TOVRIN_IPC__.dispatch(11,{\"event\":\"game-started\",\"id\":" +
                                std::to_string(first) + ",\"payload\":{\"game_id\":7}})"}));
  hub.unlisten("game-stopped", first);  // wrong name: kept
  hub.unlisten("game-started", first);
  EXPECT_EQ(hub.listener_count(), 1u);
  // A malformed payload is an error even for a name nobody listens to, so the payload is checked
  // before any listener lookup.
  EXPECT_TRUE(hub.emit("x", "{not json"));
}

TEST(EventHub, PayloadsPastTheDepthLimitAreDropped) {
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  EventHub hub([&](std::function<void()> t) { posted.push_back(std::move(t)); },
               [&](const std::string& s) { scripts.push_back(s); });
  hub.listen("status-update", 3);
  // Exactly kJsonMaxDepth levels is accepted and one more is refused. A refusal is returned to the
  // caller and nothing is posted for it.
  const std::string at_limit = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_FALSE(hub.emit("status-update", at_limit));
  EXPECT_EQ(hub.emit("status-update", "[" + at_limit + "]"),
            "invalid event payload: nested deeper than 127 levels");
  EXPECT_EQ(hub.emit("status-update", std::string(1000000, '[') + std::string(1000000, ']')),
            "invalid event payload: nested deeper than 127 levels");
  ASSERT_EQ(posted.size(), 1u) << "only the payload within the limit is delivered";
  posted[0]();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find(at_limit), std::string::npos);
}

// A page whose process has ended: its listeners are forgotten, an event it is
// needed for wakes it and reaches its first new listener of that name; any
// other event is dropped.
TEST(EventHub, AnEventThePageIsNeededForWakesItAndWaitsForItsListener) {
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  int wakes = 0;
  EventHub hub([&](std::function<void()> t) { posted.push_back(std::move(t)); },
               [&](const std::string& s) { scripts.push_back(s); });
  // Runs tasks until none remain. The queue is moved out first because a task may post more tasks,
  // such as a wake leading to a delivery.
  auto run_posted = [&] {
    while (!posted.empty()) {
      auto tasks = std::move(posted);
      posted.clear();
      for (auto& t : tasks) t();
    }
  };
  // Names the events worth waking the page for, and the callback that wakes it.
  hub.wake_page_for({"trigger-update-check"}, [&] { ++wakes; });
  hub.listen("trigger-update-check", 4);
  hub.listen("status-update", 5);
  // Models the page's process ending: every listener is dropped.
  hub.forget_listeners();
  EXPECT_EQ(hub.listener_count(), 0u);
  // status-update is not in the wake list and is lost. Each trigger-update-check calls the wake
  // callback, so two emits give two wakes but nothing is scripted.
  EXPECT_FALSE(hub.emit("status-update", "{}"));
  EXPECT_FALSE(hub.emit("trigger-update-check", "null"));
  EXPECT_FALSE(hub.emit("trigger-update-check", "1"));
  run_posted();
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(scripts.empty());
  hub.listen("status-update", 1);
  run_posted();
  EXPECT_TRUE(scripts.empty()) << "the status sent while the page was gone is not kept";
  // Of the two waiting payloads, only the later one, 1, reaches this first new listener of the
  // name.
  uint64_t id = hub.listen("trigger-update-check", 2);
  run_posted();
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         "window.__TOVRIN_IPC__.dispatch(2,{\"event\":\"trigger-update-check\",\"id\":" +
                         std::to_string(id) + ",\"payload\":1})"}));
  // A further listener of the same name gets nothing, because the held event was used up by the
  // first.
  hub.listen("trigger-update-check", 3);
  run_posted();
  EXPECT_EQ(scripts.size(), 1u) << "delivered once";
}

TEST(EventHub, NumbersChannelMessagesInOrder) {
  std::vector<std::function<void()>> posted;
  std::vector<std::string> scripts;
  EventHub hub([&](std::function<void()> t) { posted.push_back(std::move(t)); },
               [&](const std::string& s) { scripts.push_back(s); });
  // Each channel id keeps its own counter starting at 0, so channel 6's first message is 0 even
  // after channel 5 sent one. Scripts follow push order across channels.
  hub.push_channel(5, {{"event", "Started"}});
  hub.push_channel(6, {{"event", "Started"}});
  hub.push_channel(5, {{"event", "Finished"}});
  for (auto& t : posted) t();
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         R"(window.__TOVRIN_IPC__.channel(5,0,{"event":"Started"}))",
                         R"(window.__TOVRIN_IPC__.channel(6,0,{"event":"Started"}))",
                         R"(window.__TOVRIN_IPC__.channel(5,1,{"event":"Finished"}))",
                     }));
}

}  // namespace
}  // namespace tovrin::shell
