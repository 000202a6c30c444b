#pragma once
// Which shell and plugin commands the page may call: the permission catalogue,
// the grants of the window "main", and the check made before any plugin
// command runs.
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::permissions {

struct CallSite {
  std::string_view window_label;  // "main"
  std::string_view webview_label; // "main"
  bool local_origin;              // the page's address is under tovrin://localhost/
};

// Nothing when the command may run; otherwise the refusal text
// "Command {} not allowed by ACL". `command` is the full name, e.g. "plugin:window|hide".
std::optional<std::string> refusal(const CallSite& site, std::string_view command);

}  // namespace tovrin::permissions
