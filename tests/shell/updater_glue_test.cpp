/*
 * Runs the same checks as the host test against the caller from make_updater_caller. That caller
 * takes the EventHub with each call instead of being bound to a PluginHost. A check posts its
 * answer to MainQueue for the test to run, while the other calls answer before returning. With no
 * updater built in, the caller is empty.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/updater_glue.h"

namespace tovrin::shell {
namespace {

#ifdef TOVRIN_HAVE_UPDATER

// Tasks posted "to the main thread" are run by the test itself.
struct MainQueue {
  // The mutex guards tasks, and cv wakes run_one when post adds a task.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::function<void()>> tasks;
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
    cv.notify_all();
  }
  // Takes tasks in the order they were posted and gives up after limit with false.
  bool run_one(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, limit, [&] { return !tasks.empty(); })) return false;
    auto task = std::move(tasks.front());
    tasks.erase(tasks.begin());
    // Unlocking before the task runs lets that task post without waiting on the mutex.
    lock.unlock();
    task();
    return true;
  }
};

TEST(UpdaterGlue, AnswersCheckFailuresAsTextAndRefusesUnknownResources) {
  MainQueue main;
  auto caller = make_updater_caller(
      {"https://127.0.0.1:9/{{target}}-{{arch}}/latest.json", "", "0.4.0", "/nonexistent/tovrin"},
      [&](std::function<void()> t) { main.post(std::move(t)); });
  // A usable caller is required before any of the calls below.
  ASSERT_TRUE(caller);
  EventHub events([&](std::function<void()> t) { main.post(std::move(t)); }, [](const std::string&) {});
  std::vector<std::pair<bool, std::string>> answers;
  Respond respond = [&](bool ok, std::string text) { answers.emplace_back(ok, text); };

  EXPECT_TRUE(caller("plugin:updater|check", json::object(), events, respond));
  // Allows up to 60 s for the failed check's answer to be posted, then runs it here.
  ASSERT_TRUE(main.run_one(std::chrono::seconds(60)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_FALSE(answers[0].second.empty());
  // Nothing was downloaded: the text says the check failed, with the transport's reason.
  EXPECT_EQ(answers[0].second.rfind("update check failed: ", 0), 0u) << answers[0].second;
  EXPECT_EQ(answers[0].second.find("download"), std::string::npos) << answers[0].second;
  EXPECT_NE(answers[0].second.find("127.0.0.1"), std::string::npos) << answers[0].second;

  // These three answer synchronously, and the unknown install call adds no answer, so the count
  // stays at four.
  EXPECT_TRUE(caller("plugin:updater|download_and_install", {{"rid", 99}}, events, respond));
  EXPECT_TRUE(caller("plugin:updater|download_and_install", json::object(), events, respond));
  EXPECT_TRUE(caller("plugin:resources|close", {{"rid", 99}}, events, respond));
  EXPECT_FALSE(caller("plugin:updater|install", json::object(), events, respond));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1], std::make_pair(false, std::string("resource id 99 is invalid")));
  EXPECT_EQ(answers[2], std::make_pair(false, std::string("command download_and_install missing required key rid")));
  EXPECT_EQ(answers[3], std::make_pair(true, std::string("null")));
}

#else

TEST(UpdaterGlue, AbsentWithoutTheUpdater) {
  // An empty caller is the sign that the updater was left out of the build.
  EXPECT_FALSE(make_updater_caller({}, [](std::function<void()>) {}));
  EXPECT_FALSE(restart_available());
}

#endif

}  // namespace
}  // namespace tovrin::shell
