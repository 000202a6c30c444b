#include "shell/app_context.h"

#include <cctype>

#include "shell/embedded.h"
#include "shell/updater/updater.h"

namespace tovrin::shell {
namespace {

std::optional<unsigned long long> number(const std::string& text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (value > (~0ULL - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool valid_identifiers(const std::string& text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemVer> parse_semver(const std::string& text) {
  std::string core = text;
  SemVer v;
  if (size_t plus = core.find('+'); plus != std::string::npos) {
    v.build = core.substr(plus + 1);
    if (!valid_identifiers(v.build)) return std::nullopt;
    core.resize(plus);
  }
  if (size_t dash = core.find('-'); dash != std::string::npos) {
    v.pre = core.substr(dash + 1);
    if (!valid_identifiers(v.pre)) return std::nullopt;
    core.resize(dash);
  }
  size_t a = core.find('.');
  size_t b = a == std::string::npos ? a : core.find('.', a + 1);
  if (b == std::string::npos || core.find('.', b + 1) != std::string::npos) return std::nullopt;
  auto major = number(core.substr(0, a));
  auto minor = number(core.substr(a + 1, b - a - 1));
  auto patch = number(core.substr(b + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string Context::updater_endpoint() const {
  const json& updater = config.plugins.at("updater");
  return updater.at("endpoints").at(0).get<std::string>();
}

std::string Context::updater_pubkey() const {
  return config.plugins.at("updater").at("pubkey").get<std::string>();
}

std::string content_security_policy(const std::string& script_hash) {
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
  config.dev_url = kDevServerUrl;
  config.plugins["shell"] = json{{"open", true}};
  config.plugins["updater"] =
      json{{"endpoints", json::array({updater::kDefaultEndpoint})}, {"pubkey", updater::kDefaultPubkey}};
  context.assets = &assets;
  // The permission authority lets the opener show the data folder and nothing else.
  context.data_dir = std::move(data_dir);
  context.authority = std::make_unique<permissions::PermissionAuthority>(context.data_dir);
  context.window_icon = kWindowIconRgba.data;
  context.window_icon_size = kWindowIconRgba.size;
  return context;
}

}  // namespace tovrin::shell
