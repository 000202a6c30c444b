#pragma once
// The application context: every setting the shell starts from, fixed when
// the program is built (identity, the window "main", page security, plugin
// settings with the update endpoint and key, package information, window
// icon, the page's assets and the permission authority).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/package.h"
#include "core/result.h"
#include "shell/page/assets.h"
#include "shell/permissions/acl.h"

namespace tovrin::shell {

inline constexpr const char* kIdentifier = "com.oskel.tovrin";
inline constexpr const char* kMainLabel = "main";

// The window the shell makes at start. Only what the shell acts on is here;
// everything else (maximising, minimising, closing, stacking, taskbar…) keeps
// the toolkit's own behaviour.
struct WindowConfig {
  std::string label = kMainLabel;
  std::string url = "index.html";
  std::string title = kProductName;
  int width = 840, height = 560;
  int min_width = 680, min_height = 400;
  bool center = true;
  // No system title bar or border: the page draws its own title bar.
  bool decorations = false;
  // The frameless window keeps the system's drop shadow.
  bool shadow = true;
  bool resizable = true;
  // Shown and given the focus at start.
  bool visible = true, focus = true;
  // The page sizes itself through its font size setting instead.
  bool zoom_hotkeys_enabled = false;
};

struct SecurityConfig {
  // The policy the page is served with (the embedded page needs nothing else).
  std::string content_security_policy;
};

struct Config {
  std::string product_name;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::map<std::string, json> plugins;  // "shell" → {open:true}, "updater" → {endpoints, pubkey}
};

struct Context {
  Config config;
  PackageInfo package;
  // 32 × 32 RGBA, 4096 bytes.
  const unsigned char* window_icon = nullptr;
  size_t window_icon_size = 0;
  std::unique_ptr<permissions::PermissionAuthority> authority;
  const AssetSet* assets = nullptr;
  std::string data_dir;

  const WindowConfig& main_window() const { return config.windows.front(); }
  std::string updater_endpoint() const;
  std::string updater_pubkey() const;
};

// The policy: scripts, styles and fonts from the page itself, images also from
// the "asset" scheme and data addresses, no plugins, no frames, no forms.
std::string content_security_policy(const std::string& script_hash);

// Builds the context around the asset set; `data_dir` is the one folder the
// opener may show.
Result<Context> build_app_context(const AssetSet& assets, std::string data_dir);

}  // namespace tovrin::shell
