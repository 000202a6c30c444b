// The command thread: bodies run one at a time, in the order posted, away
// from the posting thread, and every request gets one answer.
#include "commands/command_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/without_threads.h"

namespace tovrin::testing {
namespace {

struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Answer>> answers;
  std::vector<std::thread::id> threads;

  CommandThread::Done done(std::string tag) {
    return [this, tag](Answer answer) {
      std::lock_guard lock(mutex);
      answers.emplace_back(tag, std::move(answer));
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() >= count; });
  }
};

TEST(CommandThread, AnswersInOrderOffThePostingThread) {
  CommandHarness h;
  Collected got;
  {
    CommandThread thread(h.app);
    thread.post({"add_game", R"({"game":{"name":"A","exe_name":"a"}})"}, got.done("add"));
    thread.post({"get_games", "{}"}, got.done("list"));
    thread.post({"delete_game", R"({"id":"x"})"}, got.done("bad"));
    thread.post({"nope", "{}"}, got.done("unknown"));
    thread.post({"delete_game", R"({"id":1})"}, got.done("delete"));
    ASSERT_TRUE(got.wait_for(5));
  }
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.answers.size(), 5u);
  EXPECT_EQ(got.answers[0].first, "add");
  EXPECT_TRUE(got.answers[0].second.ok);
  EXPECT_EQ(got.answers[1].first, "list");
  EXPECT_NE(got.answers[1].second.text.find("\"name\":\"A\""), std::string::npos);
  EXPECT_EQ(got.answers[2].second.text,
            "invalid args `id` for command `delete_game`: invalid type: string \"x\", expected i64");
  EXPECT_FALSE(got.answers[3].second.ok);
  EXPECT_EQ(got.answers[3].second.text, "Command nope not found");
  EXPECT_EQ(got.answers[4].second.text, "true");
  for (auto id : got.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, got.threads.front());
  }
}

// While launch_all_companions waits out a delay, the commands posted after it
// are answered, in their order: a read sees what the launch has stored so far
// and every write posted before it; the launch answers when its run ends.
TEST(CommandThread, ALongBodyHoldsBackNoLaterRequest) {
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g"}})");
  h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/opt/t"}})");
  h.ok("add_companion", R"({"companion":{"name":"U","exe_path":"/opt/u"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"launch_delay":0}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":2,"launch_delay":30}})");
  h.state->game_statuses.lock()->put_for_test(GameStatus{1, true, 1735689600000, {}});

  std::promise<void> sleeping;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  h.sleeper.on_sleep = [&](uint64_t) {
    sleeping.set_value();
    released.wait();
  };
  Collected got;
  CommandThread thread(h.app);
  thread.post({"launch_all_companions", R"({"gameId":1})"}, got.done("launch"));
  // Posted before the launch has reached its wait: still read after the write.
  thread.post({"update_setting", R"({"key":"theme","value":"dark"})"}, got.done("write"));
  thread.post({"get_settings", "{}"}, got.done("settings"));
  sleeping.get_future().wait();
  thread.post({"get_status", "{}"}, got.done("status"));
  ASSERT_TRUE(got.wait_for(3));
  {
    std::lock_guard lock(got.mutex);
    ASSERT_EQ(got.answers.size(), 3u);
    EXPECT_EQ(got.answers[0].first, "write");
    EXPECT_EQ(got.answers[1].first, "settings");
    EXPECT_NE(got.answers[1].second.text.find(R"("theme":"dark")"), std::string::npos)
        << got.answers[1].second.text;
    EXPECT_EQ(got.answers[2].first, "status");
    EXPECT_EQ(got.answers[2].second.text,
              R"([{"game_id":1,"running":true,"session_start":1735689600000,"companion_statuses":)"
              R"([{"companion_id":1,"pid":1000,"status":"running","error":null,"detail":null}]}])");
  }
  release.set_value();
  ASSERT_TRUE(got.wait_for(4));
  std::lock_guard lock(got.mutex);
  EXPECT_EQ(got.answers[3].first, "launch");
  EXPECT_EQ(
      got.answers[3].second.text,
      R"([{"companion_id":1,"pid":1000,"status":"running","error":null,"detail":null},{"companion_id":2,"pid":1001,"status":"running","error":null,"detail":null}])");
  EXPECT_EQ(h.sleeper.sleeps(), std::vector<uint64_t>{30});
}

// A scan of the drives is a long body too: it runs apart from the command
// worker, which answers the next command on its own thread.
TEST(CommandThread, AScanRunsApartFromTheOtherCommands) {
  CommandHarness h;
  EnvScope home("HOME", h.dir.path().c_str());
  EnvScope prefix("WINEPREFIX", (h.dir.path() / "prefix").c_str());
  Collected got;
  CommandThread thread(h.app);
  thread.post({"scan_installed_companions", "{}"}, got.done("scan"));
  thread.post({"get_games", "{}"}, got.done("games"));
  ASSERT_TRUE(got.wait_for(2));
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.answers.size(), 2u);
  EXPECT_NE(got.threads[0], got.threads[1]);
}

// Long commands under way at once are few: one more is answered at once with
// why, the commands after it go on, and once one has ended the next runs.
TEST(CommandThread, ALongCommandBeyondTheCapIsAnsweredAtOnce) {
  CommandHarness h;
  h.ok("add_game", R"({"game":{"name":"G","exe_name":"g"}})");
  h.ok("add_companion", R"({"companion":{"name":"T","exe_path":"/opt/t"}})");
  h.ok("add_game_companion", R"({"gc":{"game_id":1,"companion_id":1,"launch_delay":30}})");
  std::atomic<size_t> sleeping{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  h.sleeper.on_sleep = [&](uint64_t) {
    ++sleeping;
    released.wait();
  };
  Collected got;
  CommandThread thread(h.app);
  // Whatever fails below, the waits end before the thread is joined.
  struct Releaser {
    std::promise<void>& release;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) release.set_value();
    }
    ~Releaser() { now(); }
  } releaser{release};
  for (size_t i = 0; i < kMaxLongCommands; ++i)
    thread.post({"launch_all_companions", R"({"gameId":1})"}, got.done("launch"));
  ASSERT_TRUE(eventually([&] { return sleeping == kMaxLongCommands; }));
  thread.post({"launch_all_companions", R"({"gameId":1})"}, got.done("refused"));
  thread.post({"get_games", "{}"}, got.done("games"));
  ASSERT_TRUE(got.wait_for(2));
  {
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.answers[0].first, "refused");
    EXPECT_FALSE(got.answers[0].second.ok);
    EXPECT_EQ(
        got.answers[0].second.text,
        "launch_all_companions was not run: 16 long commands are under way already; try again when one has "
        "ended");
    EXPECT_EQ(got.answers[1].first, "games");
    EXPECT_TRUE(got.answers[1].second.ok);
  }
  releaser.now();
  ASSERT_TRUE(got.wait_for(2 + kMaxLongCommands));
  thread.post({"launch_all_companions", R"({"gameId":1})"}, got.done("after"));
  ASSERT_TRUE(got.wait_for(3 + kMaxLongCommands));
  std::lock_guard lock(got.mutex);
  for (size_t i = 2; i < got.answers.size(); ++i) {
    EXPECT_TRUE(got.answers[i].second.ok) << got.answers[i].first << ": " << got.answers[i].second.text;
  }
  EXPECT_EQ(got.answers.back().first, "after");
}

// Under a real limit on processes, the system gives a long command no thread:
// it is answered with why and the commands after it still are.
TEST(CommandThread, ALongCommandWithoutAThreadIsAnsweredAndTheRestGoesOn) {
  std::optional<Collected> got;
  std::optional<CommandThread> thread;
  const std::string text = without_threads(
      [&] {
        // A scan that ran after all would find nothing, fast.
        ::setenv("HOME", "/nonexistent", 1);
        ::setenv("WINEPREFIX", "/nonexistent", 1);
        got.emplace();
        thread.emplace(AppHandle{});
      },
      [&] {
        thread->post({"scan_installed_games", "{}"}, got->done("scan"));
        thread->post({"get_game_presets", "{}"}, got->done("presets"));
        if (!got->wait_for(2)) return std::string("no answer");
        std::lock_guard lock(got->mutex);
        std::string answers;
        for (const auto& [tag, answer] : got->answers) {
          answers += tag + (answer.ok ? " ok" : " error " + answer.text) + "\n";
        }
        return answers;
      });
  if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
  EXPECT_EQ(
      text,
      "scan error scan_installed_games was not run: no thread could be started for it (Resource temporarily "
      "unavailable)\npresets ok\n");
}

TEST(CommandThread, AnswersEverythingPostedBeforeItIsDestroyed) {
  CommandHarness h;
  Collected got;
  {
    CommandThread thread(h.app);
    for (int i = 0; i < 50; ++i) thread.post({"get_settings", "{}"}, got.done(std::to_string(i)));
  }
  ASSERT_EQ(got.answers.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got.answers[i].first, std::to_string(i));
}

TEST(CommandThread, AThrowingCallbackDoesNotStopTheThread) {
  CommandHarness h;
  Collected got;
  CommandThread thread(h.app);
  thread.post({"get_games", "{}"}, [](Answer) { throw std::runtime_error("page gone"); });
  thread.post({"get_games", "{}"}, got.done("after"));
  ASSERT_TRUE(got.wait_for(1));
}

}  // namespace
}  // namespace tovrin::testing
