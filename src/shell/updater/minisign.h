#pragma once
// minisign signature check (Ed25519, pure "Ed" or BLAKE2b-prehashed "ED").
#include <string>
#include <string_view>

#include "core/result.h"

namespace tovrin::updater {

// pubkey_b64: Base64 of the public key file's text (comment line + key line).
// signature_b64: Base64 of the .minisig file's text.
// On success answers the trusted comment.
Result<std::string> verify_minisign(std::string_view content, std::string_view pubkey_b64,
                                    std::string_view signature_b64);

}  // namespace tovrin::updater
