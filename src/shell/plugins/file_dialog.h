#pragma once
// The file chooser behind "plugin:dialog|open": GTK's native chooser, modal
// over the window, with the page's title, start path, multiple choice, folder
// choice and filters. GTK thread only.
#include <gtk/gtk.h>

#include <functional>

#include "core/json.h"
#include "core/result.h"

namespace tovrin::shell {

// Shows the dialog and returns at once; `done` gets, on the GTK thread, the
// chosen path, the list of paths (`multiple`) or null (cancelled).
void open_file_dialog(GtkWindow* parent, const json& options, std::function<void(Result<ordered_json>)> done);

}  // namespace tovrin::shell
