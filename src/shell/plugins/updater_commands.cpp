/*
 * Builds the updater's plugin commands around one shared store of found updates. A check runs on a
 * detached worker thread, files any update it finds under a fresh numeric resource id and answers
 * with that id. download_and_install looks the id up and streams progress to the page's channel,
 * and resources|close drops the id. Every worker answer goes back through the given poster.
 */
#include "shell/plugins/updater_commands.h"

#ifdef TOVRIN_HAVE_UPDATER
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "shell/updater/updater.h"
#endif

namespace tovrin::shell {

#ifdef TOVRIN_HAVE_UPDATER

namespace {

// Shared by all three commands through one shared_ptr, so it outlives any running worker; every
// read or write of `next` and `updates` takes `mutex`, because checks file updates from worker
// threads.
struct Resources {
  std::mutex mutex;
  // Ids start at 1 and only grow, so a closed id is never handed out again.
  uint64_t next = 1;
  std::map<uint64_t, updater::UpdateInfo> updates;
};

updater::UpdaterConfig config_of(const UpdaterSettings& s) {
  updater::UpdaterConfig config;
  config.endpoint = s.endpoint;
  config.pubkey = s.pubkey;
  config.current_version = s.current_version;
  config.install_target =
      s.install_target.empty() ? updater::launch_path() : std::filesystem::path(s.install_target);
  return config;
}

// The updater names every transport failure a download failure, yet a check
// fetches only the release list: its failures say that the check failed.
std::string check_failure_text(const std::string& text) {
  static const std::string download_failed = "update download failed: ";
  // rfind at position 0 is a starts-with test, so "update download failed: timed out" becomes
  // "update check failed: timed out"; any other text is kept whole behind the same prefix.
  std::string reason = text.rfind(download_failed, 0) == 0 ? text.substr(download_failed.size()) : text;
  return "update check failed: " + reason;
}

}  // namespace

PluginCommands updater_commands(UpdaterSettings settings, MainPoster post) {
  auto resources = std::make_shared<Resources>();
  // Answers from a worker thread, handed to the GTK thread.
  auto answer_later = [post](const Respond& respond) {
    // The returned callable copies `respond` and the poster, so it stays usable after the command
    // returns and its PluginCall is gone.
    return [post, respond](bool ok, std::string text) {
      post([respond, ok, text = std::move(text)] { respond(ok, text); });
    };
  };
  PluginCommands commands;
  commands["plugin:updater|check"] = [settings, resources, answer_later](const PluginCall& c) {
    std::thread([settings, resources, answer = answer_later(c.respond)] {
      auto found = updater::check(config_of(settings));
      if (!found) return answer(false, check_failure_text(found.error()));
      // A check that finds nothing answers the JSON text null, not an error.
      if (!found->has_value()) return answer(true, "null");
      const updater::UpdateInfo& info = **found;
      uint64_t rid;
      {
        std::lock_guard<std::mutex> lock(resources->mutex);
        // The update is filed before answering, so the id the page receives can already be looked
        // up.
        rid = resources->next++;
        resources->updates[rid] = info;
      }
      ordered_json out = ordered_json::object();
      out["rid"] = rid;
      out["currentVersion"] = info.current_version;
      out["version"] = info.version;
      out["date"] = info.date.empty() ? ordered_json(nullptr) : ordered_json(info.date);
      out["body"] = info.body.empty() ? ordered_json(nullptr) : ordered_json(info.body);
      ordered_json raw = ordered_json::parse(info.raw_json, nullptr, false);
      // Parsing with exceptions off yields a discarded value on bad text, and that is sent as an
      // empty object.
      out["rawJson"] = raw.is_discarded() ? ordered_json::object() : raw;
      answer(true, write_json(out));
    }).detach();
  };
  commands["plugin:updater|download_and_install"] = [settings, resources, answer_later](const PluginCall& c) {
    const json& args = c.args;
    const json* rid = args.is_object() && args.contains("rid") ? &args["rid"] : nullptr;
    // Argument checks answer at once on the calling thread; only a valid, known id starts a
    // worker.
    if (!rid) return c.respond(false, missing_key_text(c.command, "rid"));
    if (!rid->is_number_unsigned() && !rid->is_number_integer()) {
      return c.respond(false, invalid_args_text("rid", c.command, "expected an integer"));
    }
    std::optional<uint64_t> channel;
    // Progress goes only to an unsigned channel number under onEvent.__channel__; without one the
    // install still runs, with no events.
    if (args.contains("onEvent") && args["onEvent"].is_object() && args["onEvent"].contains("__channel__") &&
        args["onEvent"]["__channel__"].is_number_unsigned()) {
      channel = args["onEvent"]["__channel__"].get<uint64_t>();
    }
    updater::UpdateInfo info;
    {
      std::lock_guard<std::mutex> lock(resources->mutex);
      auto it = resources->updates.find(rid->get<uint64_t>());
      if (it == resources->updates.end())
        return c.respond(false, "resource id " + rid->dump() + " is invalid");
      // Copied out under the lock, so the long download holds no lock and closing this id
      // meanwhile does not affect it.
      info = it->second;
    }
    EventHub* hub = &c.events;
    std::thread([settings, info, channel, hub, answer = answer_later(c.respond)] {
      auto push = [&](ordered_json message) {
        if (channel) hub->push_channel(*channel, std::move(message));
      };
      auto done = updater::download_and_install(
          config_of(settings), info,
          [&](std::optional<uint64_t> length) {
            ordered_json data = ordered_json::object();
            if (length) data["contentLength"] = *length;
            // contentLength is left out when the size is unknown, so Started may carry an empty
            // data object.
            push(ordered_json{{"event", "Started"}, {"data", data}});
          },
          [&](uint64_t chunk) {
            push(ordered_json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
          });
      if (!done) return answer(false, done.error());
      push(ordered_json{{"event", "Finished"}});
      answer(true, "null");
    }).detach();
  };
  commands["plugin:resources|close"] = [resources](const PluginCall& c) {
    if (c.args.is_object() && c.args.contains("rid") && c.args["rid"].is_number_unsigned()) {
      std::lock_guard<std::mutex> lock(resources->mutex);
      resources->updates.erase(c.args["rid"].get<uint64_t>());
    }
    // Answers null whether or not the id was known or well formed.
    c.respond(true, "null");
  };
  return commands;
}

bool restart_available() { return true; }
Result<void> restart_program() {
  // Every logger is flushed first so lines still buffered are written before the restart.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  return updater::restart();
}
void remember_launch(int argc, char** argv) { updater::save_launch(argc, argv); }

#else

PluginCommands updater_commands(UpdaterSettings, MainPoster) { return {}; }
bool restart_available() { return false; }
Result<void> restart_program() { return make_error("restart is not available"); }
void remember_launch(int, char**) {}

#endif

}  // namespace tovrin::shell
