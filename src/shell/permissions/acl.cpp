/*
 * Resolves the fixed capability of the window "main" into a PermissionTable and answers checks
 * against it. resolve_main_window expands each reference through the catalogue. Every allowed or
 * denied command becomes a "plugin:<group>|<command>" key with a grant for "main"; scope-only
 * permissions are collected per plugin, and attached scopes are numbered. PermissionAuthority
 * builds the table once and consults its granted, refused and scope maps; the free refusal
 * function keeps one authority with an empty data folder for command checks.
 */
#include "shell/permissions/acl.h"

#include <fnmatch.h>

#include "shell/permissions/catalogue.h"

namespace tovrin::permissions {
namespace {

struct Reference {
  std::string manifest;
  std::string identifier;
  std::optional<ScopeEntries> scope;
};

// The capability of the window "main".
std::vector<Reference> main_capability(const std::string& data_dir) {
  std::vector<Reference> refs = {{"core", "default", std::nullopt}};
  for (const char* command :
       {"close", "hide", "minimize", "set_focus", "show", "start_dragging", "toggle_maximize"}) {
    // Underscores become dashes, so "start_dragging" gives "allow-start-dragging", the identifier
    // the catalogue builds for that command.
    std::string id = std::string("allow-") + command;
    for (auto& c : id) c = c == '_' ? '-' : c;
    refs.push_back({"core:window", id, std::nullopt});
  }
  for (const char* plugin :
       {"autostart", "dialog", "notification", "opener", "process", "shell", "updater"}) {
    refs.push_back({plugin, "default", std::nullopt});
  }
  // The one attached scope: an allowed entry whose path is the data folder, later compared
  // literally by open_path_refusal.
  refs.push_back({"opener", "allow-open-path", ScopeEntries{{json{{"path", data_dir}}}, {}}});
  return refs;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (glob_matches(p, label)) return true;
  }
  return false;
}

// Entries whose member `key` matches the text.
bool scope_admits(const ScopeEntries& scope, const char* key, std::string_view text, bool literal) {
  auto matches = [&](const json& entry) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return false;
    const auto& pattern = it->get_ref<const std::string&>();
    return literal ? pattern == text : glob_matches(pattern, text);
  };
  bool allowed = false;
  for (const auto& e : scope.allowed) allowed = allowed || matches(e);
  for (const auto& e : scope.denied) {
    if (matches(e)) return false;
  }
  return allowed;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  std::string p(pattern), t(text);
  // fnmatch reads C strings, so an embedded NUL would silently cut the pattern or text short; such
  // input is refused instead. Flags 0 let "*" cross "/".
  if (p.find('\0') != std::string::npos || t.find('\0') != std::string::npos) return false;
  return fnmatch(p.c_str(), t.c_str(), 0) == 0;
}

PermissionTable resolve_main_window(const std::string& data_dir) {
  const auto& catalogue = permission_catalogue();
  PermissionTable table;
  for (const auto& ref : main_capability(data_dir)) {
    // A reference like "core:window:allow-close" is split at its last colon during expansion, so
    // the manifest passed here only matters for identifiers without a colon.
    auto expansion = expand(catalogue, ref.manifest, ref.manifest + ":" + ref.identifier);
    std::optional<int> scope_id;
    if (ref.scope) {
      // Scope ids are the map's size before insertion, so they run 0, 1, 2 in reference order.
      scope_id = static_cast<int>(table.command_scopes.size());
      table.command_scopes[*scope_id] = *ref.scope;
    }
    for (const Permission* permission : expansion.permissions) {
      // The manifest a permission lives in decides its command keys.
      std::string manifest;
      // Found by pointer identity, because the same identifier (allow-is-enabled, for one) exists
      // in several manifests.
      for (const auto& [key, m] : catalogue) {
        auto it = m.permissions.find(permission->identifier);
        if (it != m.permissions.end() && &it->second == permission) manifest = key;
      }
      CommandGrant grant{true, {"main"}, {}, scope_id};
      for (const auto& c : permission->allowed_commands)
        table.granted[command_key(manifest, c)].push_back(grant);
      for (const auto& c : permission->denied_commands)
        table.refused[command_key(manifest, c)].push_back(grant);
      // A permission with no commands but a scope, such as the opener's allow-default-urls, feeds
      // the plugin's shared scope, keyed without the "core:" prefix.
      if (permission->allowed_commands.empty() && permission->denied_commands.empty() &&
          (permission->allowed_scope || permission->denied_scope)) {
        std::string plugin = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
        auto& scope = table.plugin_scopes[plugin];
        if (permission->allowed_scope) {
          scope.allowed.insert(scope.allowed.end(), permission->allowed_scope->begin(),
                               permission->allowed_scope->end());
        }
        if (permission->denied_scope) {
          scope.denied.insert(scope.denied.end(), permission->denied_scope->begin(),
                              permission->denied_scope->end());
        }
      }
    }
  }
  return table;
}

PermissionAuthority::PermissionAuthority(const std::string& data_dir)
    : table_(resolve_main_window(data_dir)) {}

std::vector<const CommandGrant*> PermissionAuthority::check_command_access(std::string_view command,
                                                                           const CallSite& site) const {
  std::vector<const CommandGrant*> grants;
  std::string key(command);
  // A refusal for the key wins over any grant. Otherwise a grant counts only when its local flag
  // equals the call site's and a window or webview pattern matches the label.
  if (table_.refused.count(key)) return grants;
  auto it = table_.granted.find(key);
  if (it == table_.granted.end()) return grants;
  for (const auto& grant : it->second) {
    if (grant.local != site.local_origin) continue;
    if (any_matches(grant.webview_patterns, site.webview_label) ||
        any_matches(grant.window_patterns, site.window_label)) {
      grants.push_back(&grant);
    }
  }
  return grants;
}

std::optional<std::string> PermissionAuthority::refusal(const CallSite& site,
                                                        std::string_view command) const {
  // Commands outside "plugin:" pass this check.
  if (command.rfind("plugin:", 0) != 0) return std::nullopt;
  if (!check_command_access(command, site).empty()) return std::nullopt;
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::string> PermissionAuthority::open_url_refusal(
    std::string_view url, const std::optional<std::string>& with) const {
  auto scope = table_.plugin_scopes.find("opener");
  // Opening with a program of the page's choosing would let it run anything.
  bool allowed =
      !with && scope != table_.plugin_scopes.end() && scope_admits(scope->second, "url", url, false);
  if (allowed) return std::nullopt;
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

std::optional<std::string> PermissionAuthority::open_path_refusal(
    std::string_view path, const std::optional<std::string>& with) const {
  bool allowed = false;
  if (!with) {
    // Every attached scope is consulted, and one literal path match is enough.
    for (const auto& [id, scope] : table_.command_scopes) {
      // The data folder is compared as it stands: its name is not a pattern.
      if (scope_admits(scope, "path", path, true)) allowed = true;
    }
  }
  if (allowed) return std::nullopt;
  std::string text = "Not allowed to open path " + std::string(path);
  if (with) text += " with " + *with;
  return text;
}

}  // namespace tovrin::permissions

namespace tovrin::permissions {

std::optional<std::string> refusal(const CallSite& site, std::string_view command) {
  static const PermissionAuthority authority("");
  return authority.refusal(site, command);
}

}  // namespace tovrin::permissions
