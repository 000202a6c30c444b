/*
 * Shows GTK's native file chooser for the page's dialog options and returns at once.
 * open_file_dialog builds the dialog, stores the multiple flag on it as object data and passes a
 * heap copy of the done callback as the response handler's data. on_response turns the chosen
 * filenames into JSON, calls done, then deletes the callback and drops the dialog's reference.
 * Page filters become case-blind glob patterns, plus an execute-bit test when exe is listed, and
 * an All files filter always comes last.
 */
#include "shell/plugins/file_dialog.h"

#include <string>

#include "shell/plugins/dialog_filters.h"

namespace tovrin::shell {
namespace {

using Done = std::function<void(Result<ordered_json>)>;

gboolean executable_filter(const GtkFileFilterInfo* info, gpointer) {
  // GTK may pass no local filename, and then the file does not match.
  return info->filename && accepts_executable(info->filename) ? TRUE : FALSE;
}

void add_filters(GtkFileChooser* chooser, const json& filters) {
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    // A filter without a string name is shown as Files.
    std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "Files";
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    bool exe = false;
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        // exe is recognised in any case; the glob is still added, and the custom test adds
        // extensionless programs to the same filter.
        if (g_ascii_strcasecmp(ext.c_str(), "exe") == 0) exe = true;
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
      }
    }
    // Linux programs carry no extension: the execute bit marks them.
    if (exe)
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, executable_filter, nullptr, nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // All files is appended even when the page sent no usable filters.
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
}

void on_response(GtkNativeDialog* self, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  // The multiple flag is read back from the dialog, because the handler's data slot holds only the
  // callback.
  bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "tovrin-multiple")) != 0;
  // Cancel and every response other than accept answer null; accept answers one path, or an array
  // of paths when multiple is set.
  ordered_json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
    ordered_json list = ordered_json::array();
    for (GSList* it = files; it; it = it->next) {
      // Each name is copied into the JSON before its GLib string is freed.
      list.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (many)
      answer = list;
    else if (!list.empty())
      answer = list.front();
  }
  (*done)(answer);
  // The callback is freed after its single call, and the unref drops the dialog's reference from
  // gtk_file_chooser_native_new.
  delete done;
  g_object_unref(self);
}

}  // namespace

void open_file_dialog(GtkWindow* parent, const json& options, Done done) {
  bool directory = options.value("directory", false);
  bool multiple = options.value("multiple", false);
  std::string title = options.contains("title") && options["title"].is_string()
                          ? options["title"].get<std::string>()
                          : (directory ? "Open folder" : "Open file");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    std::string path = options["defaultPath"].get<std::string>();
    // An existing folder opens as the start folder; any other path is preselected as a file name.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    else
      gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  // Filters apply only to file choice and are ignored when choosing a folder.
  if (!directory && options.contains("filters") && options["filters"].is_array()) {
    add_filters(chooser, options["filters"]);
  }
  g_object_set_data(G_OBJECT(dialog), "tovrin-multiple", GINT_TO_POINTER(multiple ? 1 : 0));
  // Ownership of the heap callback passes to the response handler, which deletes it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tovrin::shell
