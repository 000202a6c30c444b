#pragma once
// The desktop shell on GTK 3 + WebKitGTK 4.1, put together: the window
// "main" (main_window.h) with its web view (web_view.h), the page and icon
// schemes (uri_schemes.h), the page's bridge (page_bridge.h) to the commands
// and the plugins (plugins.h), whose desktop side is here, and events to the
// page. Everything here runs on the GTK thread; only the asset scheme reads
// its files on worker threads.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/app_context.h"
#include "shell/page/events.h"
#include "shell/page/ipc.h"
#include "shell/page/local_files.h"
#include "shell/plugins/plugins.h"
#include "shell/tray/tray_logic.h"

namespace tovrin::shell {

struct ShellOptions {
  bool automation = false;         // driven by WebKitWebDriver
  bool console_to_stdout = false;  // page console messages on stdout
  std::function<void(int code)> exit;
  std::function<Result<void>()> restart;  // process|restart, when available
  // More plugin commands (the updater's, plugins/updater_commands.h).
  PluginCommands plugin_commands;
  // Called once, on the GTK thread, after the page's first paint.
  std::function<void()> on_first_paint;
  // What the asset scheme may show.
  AssetRules assets;
  // Whether a tray shows the program's item now: closing the window then
  // hides it, otherwise it is minimised (see main_window.h).
  std::function<bool()> tray_shown;
};

// Runs a task on the GTK thread from any thread.
void post_to_main(std::function<void()> task);

class GtkShell : public WindowControl {
 public:
  static Result<std::unique_ptr<GtkShell>> create(const Context& context, CommandRunner commands,
                                                  ShellOptions options);
  ~GtkShell() override;

  EventHub& events();

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<bool> is_visible() override;
  // Shows the window and brings it to the front (a later start asked for it);
  // `startup_id` is that start's activation token or startup notification
  // id, when it had one (see main_window.h).
  void present(const std::string& startup_id);

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin::shell
