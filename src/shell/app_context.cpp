/*
 * Builds the fixed Context the shell starts from and reads the updater settings back out of it.
 * build_app_context fills the config with one default window, the content security policy made
 * from the asset set's script hash, and the "shell" and "updater" plugin entries, then attaches
 * the assets, the data folder, the permission authority and the window icon. updater_endpoint and
 * updater_pubkey read the "updater" entry, so they rely on the keys that build_app_context sets.
 */
#include "shell/app_context.h"

#include "shell/page/embedded.h"
#include "shell/updater/updater.h"

namespace tovrin::shell {

std::string Context::updater_endpoint() const {
  const json& updater = config.plugins.at("updater");
  // The first of the endpoints array is the one used.
  return updater.at("endpoints").at(0).get<std::string>();
}

std::string Context::updater_pubkey() const {
  return config.plugins.at("updater").at("pubkey").get<std::string>();
}

std::string content_security_policy(const std::string& script_hash) {
  // With an empty hash, script-src is just 'self'; with a hash H it becomes "'self' H".
  std::string scripts = "'self'";
  if (!script_hash.empty()) scripts += " " + script_hash;
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; font-src 'self' data:; "
         "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";
}

Result<Context> build_app_context(const AssetSet& assets, std::string data_dir) {
  Context context;
  Config& config = context.config;
  config.product_name = kProductName;
  config.identifier = kIdentifier;
  config.windows.push_back(WindowConfig{});
  config.security.content_security_policy = content_security_policy(assets.script_hash());
  config.plugins["shell"] = json{{"open", true}};
  config.plugins["updater"] =
      json{{"endpoints", json::array({updater::kDefaultEndpoint})}, {"pubkey", updater::kDefaultPubkey}};
  // Only a pointer is kept: the AssetSet must outlive the context.
  context.assets = &assets;
  // The permission authority lets the opener show the data folder and nothing else.
  context.data_dir = std::move(data_dir);
  // The authority is built from context.data_dir after the move; the parameter itself is empty by
  // this point.
  context.authority = std::make_unique<permissions::PermissionAuthority>(context.data_dir);
  // The icon points at the embedded byte table and is not copied.
  context.window_icon = kWindowIconRgba.data;
  context.window_icon_size = kWindowIconRgba.size;
  return context;
}

}  // namespace tovrin::shell
