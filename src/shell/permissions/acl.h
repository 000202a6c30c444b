#pragma once
// Which shell and plugin commands the page may call: the grants of the window
// "main" resolved from the permission catalogue, and the check made before any
// plugin command runs. The program's own commands are not checked here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tovrin::permissions {

struct CallSite {
  std::string_view window_label;   // "main"
  std::string_view webview_label;  // "main"
  bool local_origin;               // the page's address is under tovrin://localhost/
};

struct CommandGrant {
  bool local = true;  // every grant is for the program's own page
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<int> command_scope;
};

struct ScopeEntries {
  std::vector<json> allowed;
  std::vector<json> denied;
};

struct PermissionTable {
  bool check_own_commands = false;
  std::map<std::string, std::vector<CommandGrant>> granted;
  std::map<std::string, std::vector<CommandGrant>> refused;
  std::map<int, ScopeEntries> command_scopes;
  std::map<std::string, ScopeEntries> plugin_scopes;
};

// The grants of the window "main"; `data_dir` is the one folder the opener may open.
PermissionTable resolve_main_window(const std::string& data_dir);

class PermissionAuthority {
 public:
  explicit PermissionAuthority(const std::string& data_dir);

  const PermissionTable& table() const { return table_; }

  // The grants allowing the request; empty when it is refused.
  std::vector<const CommandGrant*> check_command_access(std::string_view command, const CallSite& site) const;

  // Nothing when a "plugin:" command may run; otherwise "Command {} not allowed by ACL".
  std::optional<std::string> refusal(const CallSite& site, std::string_view command) const;

  // The opener's scope checks: nothing when allowed, else the refusal text
  // ("Not allowed to open url …" / "Not allowed to open path …", with " with …").
  std::optional<std::string> open_url_refusal(std::string_view url,
                                              const std::optional<std::string>& with) const;
  std::optional<std::string> open_path_refusal(std::string_view path,
                                               const std::optional<std::string>& with) const;

 private:
  PermissionTable table_;
};

// Whole-text glob: "*" any run (including "/"), "?" one character, [..] a class.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace tovrin::permissions

namespace tovrin::permissions {

// The check against the grants of "main" (which do not depend on the data folder).
std::optional<std::string> refusal(const CallSite& site, std::string_view command);

}  // namespace tovrin::permissions
