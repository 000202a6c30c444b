/*
 * Builds the permission catalogue once from a fixed table of manifests and expands permission
 * references against it. For every command of a manifest, build() creates an allow- and a deny-
 * permission and records the manifest's default set, then adds the dialog aliases and the opener's
 * URL scope. expand() resolves a reference to concrete permissions by following default and named
 * sets recursively. Expansion gathers their allowed or denied commands without duplicates, and
 * command_key forms the key the permission table uses.
 */
#include "shell/permissions/catalogue.h"

#include <algorithm>
#include <functional>

namespace tovrin::permissions {
namespace {

// Permission identifiers use dashes where command names use underscores: "is_enabled" becomes
// "is-enabled".
std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// key names the manifest, commands holds raw command names, and defaults holds permission
// references, which may name another manifest through a colon-separated key.
struct ManifestSource {
  const char* key;
  std::vector<std::string> commands;
  std::vector<std::string> defaults;
};

// Commands of each manifest; every command gets "allow-" and "deny-" permissions.
const std::vector<ManifestSource>& sources() {
  // Static, so the table is built on first use and shared by every later call.
  static const std::vector<ManifestSource> all = {
      {"autostart",
       {"disable", "enable", "is_enabled"},
       {"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
        "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
        "set_dock_visibility", "shell_version", "version"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
        "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
        "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
      {"dialog", {"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
       {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
        "allow-register-action-types", "allow-register-listener", "allow-cancel", "allow-get-pending",
        "allow-remove-active", "allow-get-active", "allow-check-permissions", "allow-show", "allow-batch",
        "allow-list-channels", "allow-delete-channel", "allow-create-channel", "allow-permission-state"}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"process", {"exit", "restart"}, {"allow-exit", "allow-restart"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  return all;
}

// The catalogue maps each manifest key to its permissions and its default set.
PermissionCatalogue build() {
  PermissionCatalogue catalogue;
  // Each manifest is stored under its own key and references are resolved only at expansion time,
  // so the order of sources does not matter.
  for (const auto& source : sources()) {
    PermissionManifest manifest;
    for (const auto& command : source.commands) {
      std::string id = dashed(command);
      // Identifiers are dashed but the permissions name the original command, so "set_focus" gives
      // "allow-set-focus", which allows "set_focus". Neither permission carries a scope.
      manifest.permissions["allow-" + id] =
          Permission{"allow-" + id, {command}, {}, std::nullopt, std::nullopt};
      manifest.permissions["deny-" + id] =
          Permission{"deny-" + id, {}, {command}, std::nullopt, std::nullopt};
    }
    // Members are kept as written; for "core" they are references such as "core:path:default" into
    // other manifests.
    manifest.default_set = PermissionSet{"default", "", source.defaults};
    catalogue[source.key] = std::move(manifest);
  }
  // Added after the generated permissions: "allow-ask" and "allow-confirm" both allow the
  // "message" command, while "deny-ask" and "deny-confirm" deny it.
  auto& dialog = catalogue["dialog"].permissions;
  for (const char* alias : {"ask", "confirm"}) {
    dialog[std::string("allow-") + alias] =
        Permission{std::string("allow-") + alias, {"message"}, {}, {}, {}};
    dialog[std::string("deny-") + alias] = Permission{std::string("deny-") + alias, {}, {"message"}, {}, {}};
  }
  // allow-default-urls holds no commands, only allowed url patterns, so resolve_main_window turns
  // it into the opener's plugin scope. No generated permission has that name, since the opener has
  // no such command.
  std::vector<json> urls;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.push_back(json{{"url", pattern}});
  catalogue["opener"].permissions["allow-default-urls"] =
      Permission{"allow-default-urls", {}, {}, urls, std::nullopt};
  return catalogue;
}

// Appends each command of the chosen member in first-seen order and skips ones already present, so
// a command named by several permissions appears once. The linear search makes this quadratic in
// the number of commands.
void collect(const std::vector<const Permission*>& permissions,
             const std::function<const std::vector<std::string>&(const Permission&)>& member,
             std::vector<std::string>& out) {
  for (const auto* p : permissions) {
    for (const auto& c : member(*p)) {
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
  }
}

// Resolves one reference. It is split at its last colon into manifest key and identifier; a plain
// identifier keeps manifest_key. The default set is tried first, then named sets, then single
// permissions, and each set's members recurse with that set's manifest as their fallback key.
void expand_into(const PermissionCatalogue& catalogue, const std::string& manifest_key,
                 const std::string& reference, std::vector<const Permission*>& out) {
  std::string key = manifest_key;
  std::string id = reference;
  // Example: "core:window:default" splits into key "core:window" and id "default"; its member
  // "allow-title" has no colon and so stays in "core:window".
  auto colon = reference.rfind(':');
  if (colon != std::string::npos) {
    key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  auto manifest = catalogue.find(key);
  // An unknown manifest, like an unknown identifier below, adds nothing and reports no error.
  if (manifest == catalogue.end()) return;
  const PermissionManifest& m = manifest->second;
  // build() names every default set "default", so "x:default" expands the defaults of manifest x.
  if (m.default_set && m.default_set->identifier == id) {
    for (const auto& member : m.default_set->members) expand_into(catalogue, key, member, out);
    return;
  }
  if (auto set = m.sets.find(id); set != m.sets.end()) {
    for (const auto& member : set->second.members) expand_into(catalogue, key, member, out);
    return;
  }
  // A permission reached through several sets is appended once per path, so out may hold
  // duplicates; collect removes them for commands.
  if (auto p = m.permissions.find(id); p != m.permissions.end()) out.push_back(&p->second);
}

}  // namespace

// The deduplicated allowed commands of the expansion, in the order its permissions were expanded.
std::vector<std::string> Expansion::allowed_commands() const {
  std::vector<std::string> out;
  collect(
      permissions, [](const Permission& p) -> const std::vector<std::string>& { return p.allowed_commands; },
      out);
  return out;
}

std::vector<std::string> Expansion::denied_commands() const {
  std::vector<std::string> out;
  collect(
      permissions, [](const Permission& p) -> const std::vector<std::string>& { return p.denied_commands; },
      out);
  return out;
}

// Built on first call. Initialization of a function-local static is thread-safe since C++11, and
// the reference stays valid for the program's life.
const PermissionCatalogue& permission_catalogue() {
  static const PermissionCatalogue catalogue = build();
  return catalogue;
}

// Expands a single reference into a fresh Expansion; manifest is the key used when the reference
// has no colon.
Expansion expand(const PermissionCatalogue& catalogue, const std::string& manifest,
                 const std::string& reference) {
  Expansion e;
  expand_into(catalogue, manifest, reference, e.permissions);
  return e;
}

// The "core:" prefix is stripped, so ("core:window", "close") gives "plugin:window|close" and
// ("dialog", "message") gives "plugin:dialog|message". A plain "core" manifest keeps its name.
std::string command_key(const std::string& manifest, const std::string& command) {
  std::string group = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
  return "plugin:" + group + "|" + command;
}

}  // namespace tovrin::permissions
