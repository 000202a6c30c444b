/*
 * Checks the updater's commands as the page reaches them, through a PluginHost, or, in a build
 * without the updater, that there are none. The check runs off the calling thread, and its answer
 * comes back as a task posted to MainQueue, which the test runs itself. The other calls answer
 * before host.call returns. The feed points at a local address so that the check fails and its
 * text carries the transport's reason.
 */
#include "shell/plugins/updater_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/package.h"

namespace tovrin::shell {
namespace {

#ifdef TOVRIN_HAVE_UPDATER

// Tasks posted "to the main thread" are run by the test itself.
struct MainQueue {
  // The mutex guards tasks, and cv wakes run_one once post has added a task.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::function<void()>> tasks;
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
    cv.notify_all();
  }
  // Runs the oldest task, waiting up to limit for one to arrive; false means nothing was posted in
  // time.
  bool run_one(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, limit, [&] { return !tasks.empty(); })) return false;
    auto task = std::move(tasks.front());
    tasks.erase(tasks.begin());
    // The lock is released before the task runs, so a task that posts again does not block on the
    // mutex.
    lock.unlock();
    task();
    return true;
  }
};

// The commands as the page reaches them: bound to a plugin host.
TEST(UpdaterCommands, AnswersCheckFailuresAsTextAndRefusesUnknownResources) {
  MainQueue main;
  auto commands = updater_commands(
      {"https://127.0.0.1:9/{{target}}-{{arch}}/latest.json", "", kVersion, "/nonexistent/tovrin"},
      [&](std::function<void()> t) { main.post(std::move(t)); });
  // Three commands must come back; otherwise the test stops before they are bound to the host.
  ASSERT_EQ(commands.size(), 3u);
  EventHub events([&](std::function<void()> t) { main.post(std::move(t)); }, [](const std::string&) {});
  permissions::PermissionAuthority authority{"/nonexistent/data"};
  PluginHost host(kVersion, "main", authority, events, ShellPlatform{});
  host.bind(std::move(commands));
  std::vector<std::pair<bool, std::string>> answers;
  Respond respond = [&](bool ok, std::string text) { answers.emplace_back(ok, text); };

  EXPECT_TRUE(host.call("plugin:updater|check", json::object(), respond));
  // The check answers only through the posted task, so answers stays empty until this runs it.
  ASSERT_TRUE(main.run_one(std::chrono::seconds(60)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_FALSE(answers[0].second.empty());
  // Nothing was downloaded: the text says the check failed, with the transport's reason.
  EXPECT_EQ(answers[0].second.rfind("update check failed: ", 0), 0u) << answers[0].second;
  EXPECT_EQ(answers[0].second.find("download"), std::string::npos) << answers[0].second;
  EXPECT_NE(answers[0].second.find("127.0.0.1"), std::string::npos) << answers[0].second;

  // These calls answer at once, since no run_one comes between them and the size check below.
  EXPECT_TRUE(host.call("plugin:updater|download_and_install", {{"rid", 99}}, respond));
  EXPECT_TRUE(host.call("plugin:updater|download_and_install", json::object(), respond));
  EXPECT_TRUE(host.call("plugin:resources|close", {{"rid", 99}}, respond));
  // An unknown command returns false and gives no answer, which is why answers ends at four.
  EXPECT_FALSE(host.call("plugin:updater|install", json::object(), respond));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1], std::make_pair(false, std::string("resource id 99 is invalid")));
  EXPECT_EQ(answers[2],
            std::make_pair(false, std::string("command download_and_install missing required key rid")));
  // Closing resource 99, which download_and_install has just refused, still succeeds, and the
  // answer is a JSON null.
  EXPECT_EQ(answers[3], std::make_pair(true, std::string("null")));
}

#else

// Without the updater, the factory gives no commands and no restart is offered.
TEST(UpdaterCommands, AbsentWithoutTheUpdater) {
  EXPECT_TRUE(updater_commands({}, [](std::function<void()>) {}).empty());
  EXPECT_FALSE(restart_available());
}

#endif

}  // namespace
}  // namespace tovrin::shell
