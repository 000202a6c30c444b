#pragma once
// Everything the page could be allowed to call in the shell: one manifest per
// plugin and per core command group, each with its allow-/deny- permissions
// and its default set.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tovrin::permissions {

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<json>> allowed_scope;
  std::optional<std::vector<json>> denied_scope;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // "allow-x" or "manifest:identifier"
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // byte order of identifiers
  std::map<std::string, PermissionSet> sets;      // further sets (none)
};

using PermissionCatalogue = std::map<std::string, PermissionManifest>;

// The expansion of a reference: the permissions it stands for, in order.
struct Expansion {
  std::vector<const Permission*> permissions;
  std::vector<std::string> allowed_commands() const;
  std::vector<std::string> denied_commands() const;
};

const PermissionCatalogue& permission_catalogue();

// Expands "allow-x" (looked up in `manifest`) or "other:manifest:identifier";
// a set expands to its members in order. Unknown references expand to nothing.
Expansion expand(const PermissionCatalogue& catalogue, const std::string& manifest,
                 const std::string& reference);

// The page's name of command c of manifest M: "plugin:" + M without "core:" + "|" + c.
std::string command_key(const std::string& manifest, const std::string& command);

}  // namespace tovrin::permissions
