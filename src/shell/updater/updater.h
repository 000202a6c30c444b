#pragma once
// Signed self-update: fetch the release manifest over HTTPS, verify the
// package's minisign signature against the configured public key, replace the
// running program file atomically, and re-exec it.
//
// All calls block (network, disk): run them off the GTK thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tovrin::updater {

// Where releases are published; "{{target}}" and "{{arch}}" are filled in.
inline constexpr const char* kDefaultEndpoint =
    "https://releases.oskel.dev/tovrin/{{target}}-{{arch}}/latest.json";
// Release signing key: Base64 of the minisign public key file (two lines).
inline constexpr const char* kDefaultPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjI4ODU0MDU5RjRCMDk3Rg"
    "pSV1IvQ1V1ZkJWU0lJc3RvMlBXanZjWXNqMlo4cEJWQ2l0T3JwNFdYd3NrZktPNTg4N2NVZGRC"
    "RAo=";

struct UpdaterConfig {
  std::string endpoint = kDefaultEndpoint;  // must be https://
  std::string pubkey = kDefaultPubkey;      // Base64 of the .pub text
  std::string ca_file;                      // tests only; empty = system CAs
  std::filesystem::path install_target;     // the program file to replace
  std::string current_version;              // e.g. "0.4.0"
  std::string target = "linux";
  std::string arch = "x86_64";
  long timeout_seconds = 30;           // per transfer, manifest
  long package_timeout_seconds = 600;  // package download
};

struct UpdateInfo {
  std::string current_version;
  std::string version;    // without a leading "v"
  std::string date;       // manifest "pub_date", may be empty
  std::string body;       // manifest "notes", may be empty
  std::string raw_json;   // the manifest (or its platform entry) as JSON text
  std::string url;        // package address (https)
  std::string signature;  // Base64 of the .minisig text
};

// Null when the endpoint offers nothing newer than current_version.
Result<std::optional<UpdateInfo>> check(const UpdaterConfig& config);

// Downloads the package, verifies it over its whole content and checks that the
// signature's trusted comment names `version:<info.version>`, a version newer
// than config.current_version (anything else is refused), then replaces
// config.install_target (temp file beside it, fsync, 0755, rename). Nothing is
// written before the signature holds. Only one install runs at a time; a
// second concurrent call fails with "an update is already being installed".
// on_started gets the announced size (none when the server gives none);
// on_progress gets the bytes received since the previous call.
Result<void> download_and_install(
    const UpdaterConfig& config, const UpdateInfo& info,
    const std::function<void(std::optional<uint64_t> content_length)>& on_started,
    const std::function<void(uint64_t chunk)>& on_progress);

// Call once at start, before anything can replace the program file: after the
// replacement /proc/self/exe names the deleted old inode.
void save_launch(int argc, char** argv);
// The program file save_launch found ("" before it ran).
std::filesystem::path launch_path();
// Re-executes the saved program with the saved arguments. Returns only on
// failure (the errno text). Flushes the logs and marks every descriptor above 2
// close-on-exec first, so nothing open passes to the new program.
Result<void> restart();

// Semantic-version precedence (build metadata ignored for the order, but
// checked like the rest). Unparsable → nullopt.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

}  // namespace tovrin::updater
