#pragma once
// The updater's plugin commands: "plugin:updater|check",
// "plugin:updater|download_and_install" and "plugin:resources|close". The
// network work runs on a worker thread; answers and progress come back
// through the GTK thread.
#include <string>

#include "shell/plugins/plugins.h"

namespace tovrin::shell {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;
  std::string current_version;
  std::string install_target;  // "" = the running program file
};

// The three commands, for PluginHost::bind; none when the program is built
// without the updater.
PluginCommands updater_commands(UpdaterSettings settings, MainPoster post);

// Whether process|restart can be offered, and the restart itself.
bool restart_available();
Result<void> restart_program();
// Call first thing in main: remembers the program file and arguments.
void remember_launch(int argc, char** argv);

}  // namespace tovrin::shell
