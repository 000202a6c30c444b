/*
 * Checks the permission catalogue, the expansion of its sets into commands, and the main window's
 * table and authority built on them. The catalogue maps each manifest key to its permissions and
 * an optional default set, and expand resolves a named set into permissions and allowed commands.
 * resolve_main_window lists granted and refused commands with their scopes, while
 * PermissionAuthority answers one request at a time with an optional refusal text, empty when
 * allowed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/permissions/acl.h"
#include "shell/permissions/catalogue.h"

namespace tovrin::permissions {
namespace {

// The call site of every allowed case; the cases show that a false boolean, or "other" for both
// names, gets the same command refused.
const CallSite kMain{"main", "main", true};

TEST(Catalogue, HoldsSeventeenManifestsWithTheirPermissionCounts) {
  const auto& catalogue = permission_catalogue();
  // The seventeen counts add up to 395, core:window alone bringing 152, while core holds none of
  // its own.
  const std::vector<std::pair<std::string, size_t>> counts = {
      {"autostart", 6},     {"core", 0},       {"core:app", 28},      {"core:event", 8}, {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16}, {"core:resources", 2}, {"core:tray", 22}, {"core:webview", 36},
      {"core:window", 152}, {"dialog", 10},    {"notification", 32},  {"opener", 7},     {"process", 4},
      {"shell", 10},        {"updater", 8}};
  // Fatal and checked first: equal sizes plus every listed key being present mean the catalogue
  // holds exactly these keys.
  ASSERT_EQ(catalogue.size(), counts.size());
  size_t total = 0;
  for (const auto& [key, n] : counts) {
    ASSERT_TRUE(catalogue.count(key)) << key;
    EXPECT_EQ(catalogue.at(key).permissions.size(), n) << key;
    total += n;
  }
  EXPECT_EQ(total, 395u);
  // allow- identifiers sort before deny- ones; set members keep their stored order.
  EXPECT_EQ(catalogue.at("autostart").permissions.begin()->first, "allow-disable");
  EXPECT_EQ(catalogue.at("autostart").default_set->members.front(), "allow-enable");
}

TEST(Catalogue, ExpansionsGiveTheDocumentedCounts) {
  const auto& catalogue = permission_catalogue();
  // core holds no permissions itself, so all 88 that core:default reaches come through other
  // manifests.
  auto core = expand(catalogue, "core", "core:default");
  EXPECT_EQ(core.permissions.size(), 88u);

  size_t plugin_commands = 0;
  for (const char* plugin :
       {"autostart", "dialog", "notification", "opener", "process", "shell", "updater"}) {
    // opener's default allows 2 commands and shell's 1, as checked below; the seven together allow
    // 31.
    plugin_commands += expand(catalogue, plugin, "default").allowed_commands().size();
  }
  EXPECT_EQ(plugin_commands, 31u);

  auto opener = expand(catalogue, "opener", "default");
  EXPECT_EQ(opener.allowed_commands(), (std::vector<std::string>{"open_url", "reveal_item_in_dir"}));
  // A permission's identifier need not name its command: allow-ask allows only message.
  EXPECT_EQ(catalogue.at("dialog").permissions.at("allow-ask").allowed_commands,
            std::vector<std::string>{"message"});
  EXPECT_EQ(expand(catalogue, "shell", "default").allowed_commands(), std::vector<std::string>{"open"});
}

TEST(MainWindow, GrantsExactly127CommandsWithOneScope) {
  auto table = resolve_main_window("/data/tovrin");
  EXPECT_EQ(table.granted.size(), 127u);
  for (const auto& [key, grants] : table.granted) EXPECT_EQ(grants.size(), 1u) << key;
  EXPECT_TRUE(table.refused.empty());
  ASSERT_EQ(table.command_scopes.size(), 1u);
  EXPECT_EQ(table.granted.at("plugin:opener|open_path").front().command_scope, 0);
  ASSERT_EQ(table.plugin_scopes.count("opener"), 1u);
  // Across the seven plugins the table grants 32 commands, against the 31 their default sets
  // allow; opener has 3 here, open_path besides its default pair.
  EXPECT_EQ(table.plugin_scopes.at("opener").allowed.size(), 4u);

  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : table.granted) {
    // "plugin:" is 7 characters, so for plugin:opener|open_path the '|' is at 13 and substr(7, 6)
    // gives opener.
    per_plugin[key.substr(7, key.find('|') - 7)]++;
  }
  // The sixteen counts add up to the 127 keys checked above.
  const std::map<std::string, int> expected = {
      {"app", 7},           {"autostart", 3}, {"dialog", 3},  {"event", 4},   {"image", 5},     {"menu", 22},
      {"notification", 16}, {"opener", 3},    {"path", 8},    {"process", 2}, {"resources", 1}, {"shell", 1},
      {"tray", 11},         {"updater", 4},   {"webview", 4}, {"window", 33}};
  EXPECT_EQ(per_plugin, expected);
}

// Keys match exactly, letter case included: plugin:Window|minimize is refused while
// plugin:window|minimize is granted.
TEST(MainWindow, ChecksRequestsByExactKeyWindowAndOrigin) {
  PermissionAuthority authority("/data/tovrin");
  struct Case {
    const char* command;
    CallSite site;
    bool allowed;
  } cases[] = {
      {"plugin:window|minimize", kMain, true},
      {"plugin:window|start_dragging", kMain, true},
      {"plugin:window|internal_toggle_maximize", kMain, true},
      {"plugin:event|listen", kMain, true},
      {"plugin:updater|download_and_install", kMain, true},
      {"plugin:autostart|enable", kMain, true},
      {"plugin:window|maximize", kMain, false},
      {"plugin:window|set_size", kMain, false},
      {"plugin:window|create", kMain, false},
      {"plugin:shell|execute", kMain, false},
      {"plugin:shell|spawn", kMain, false},
      {"plugin:Window|minimize", kMain, false},
      {"plugin:window|minimize", {"main", "main", false}, false},  // a page that is not ours
      {"plugin:window|minimize", {"other", "other", true}, false},
  };
  for (const auto& c : cases) {
    auto refusal = authority.refusal(c.site, c.command);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.command;
    if (refusal) {
      // One text serves every reason for refusal: an ungranted command, a letter-case difference
      // or a wrong call site.
      EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
  // The program's own commands never meet the table.
  EXPECT_FALSE(authority.refusal(kMain, "get_games"));
  EXPECT_EQ(*refusal(kMain, "plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL");
}

TEST(Opener, OpensWebAddressesAndOnlyTheDataFolder) {
  PermissionAuthority authority("/data/tovrin");
  // Web and mail addresses open with no program named; a file address does not, and naming any
  // program, here sh, refuses an otherwise allowed address.
  EXPECT_FALSE(authority.open_url_refusal("https://example.org/a/b?c", std::nullopt));
  EXPECT_FALSE(authority.open_url_refusal("mailto:someone@example.org", std::nullopt));
  EXPECT_EQ(*authority.open_url_refusal("file:///etc/passwd", std::nullopt),
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(*authority.open_url_refusal("https://example.org", std::string("sh")),
            "Not allowed to open url https://example.org with sh");

  EXPECT_FALSE(authority.open_path_refusal("/data/tovrin", std::nullopt));
  // Only the data folder itself opens: its parent, a file in it, the folder with a trailing slash,
  // a ? in place of a letter and an unrelated folder are all refused.
  for (const char* path : {"/data", "/data/tovrin/data.db", "/data/tovrin/", "/data/tovri?", "/etc"}) {
    EXPECT_EQ(*authority.open_path_refusal(path, std::nullopt),
              std::string("Not allowed to open path ") + path);
  }
  EXPECT_EQ(*authority.open_path_refusal("/data/tovrin", std::string("xterm")),
            "Not allowed to open path /data/tovrin with xterm");
  // A data folder whose name holds glob characters is still only itself.
  PermissionAuthority odd("/data/to*rin");
  EXPECT_FALSE(odd.open_path_refusal("/data/to*rin", std::nullopt));
  // The * is matched literally, so it does not stand for the v of tovrin.
  EXPECT_TRUE(odd.open_path_refusal("/data/tovrin", std::nullopt));
}

}  // namespace
}  // namespace tovrin::permissions
