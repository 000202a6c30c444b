/*
 * Checks a minisign signature over a byte string with libsodium and, on success, returns the
 * signature's trusted comment. The key and the signature each arrive as Base64 of their whole file
 * text. decode_b64 unwraps that outer layer, split_lines breaks the text into lines, and the
 * chosen lines are Base64 decoded again into raw bytes. The key ID in the signature must match the
 * key's. Then the Ed25519 signature is checked over the content, or over its BLAKE2b hash, and a
 * second, global signature is checked over that signature followed by the trusted comment.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace tovrin::updater {
namespace {

// sodium_init must run before any other libsodium call. call_once makes concurrent first callers
// wait for a single initialisation, and a failed init aborts the process instead of verifying with
// an unready library.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

// Strips only space, tab, CR and LF from both ends, so the newline a file's text usually ends with
// does not count as Base64.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool decode_b64(std::string_view text, std::vector<unsigned char>& out) {
  std::string t = trim(text);
  // Every 4 Base64 characters give at most 3 bytes, so 8 characters get room for 6 + 3 = 9 bytes;
  // len then holds the real count, which resize keeps.
  out.assign(t.size() / 4 * 3 + 3, 0);
  size_t len = 0;
  const char* end = nullptr;
  // Requiring end to reach the end of the trimmed text makes any trailing non-Base64 character a
  // failure instead of being silently ignored.
  if (sodium_base642bin(out.data(), out.size(), t.data(), t.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != t.data() + t.size()) {
    return false;
  }
  out.resize(len);
  return true;
}

// A final '\n' yields no empty last line, and a CR before each LF is dropped: "a\r\nb\n" gives
// {"a", "b"}, and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<std::string> verify_minisign(std::string_view content, std::string_view pubkey_b64,
                                    std::string_view signature_b64) {
  ensure_sodium();

  std::vector<unsigned char> raw;
  if (!decode_b64(pubkey_b64, raw)) return make_error("update public key is not valid Base64");
  // Empty lines and the untrusted-comment line are skipped, so the first other line is taken as
  // the key. If there is none, key_line stays empty and fails the check below.
  auto key_lines = split_lines(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  std::string key_line;
  for (const auto& l : key_lines) {
    if (l.empty() || l.rfind(kUntrusted, 0) == 0) continue;
    key_line = l;
    break;
  }
  std::vector<unsigned char> pk;
  // A key line decodes to 2 algorithm bytes ("Ed"), an 8-byte key ID and the 32-byte Ed25519 key,
  // 42 bytes in all.
  if (!decode_b64(key_line, pk) || pk.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || pk[0] != 'E' ||
      pk[1] != 'd') {
    return make_error("update public key is not a minisign public key");
  }

  // raw is reused; decode_b64 reassigns it from scratch.
  if (!decode_b64(signature_b64, raw)) return make_error("update signature is not valid Base64");
  auto sig_lines = split_lines(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  if (sig_lines.size() < 4 || sig_lines[0].rfind(kUntrusted, 0) != 0 ||
      sig_lines[2].rfind(kTrusted, 0) != 0) {
    return make_error("update signature is malformed");
  }
  std::vector<unsigned char> sig;
  std::vector<unsigned char> global_sig;
  // A signature line decodes to 2 algorithm bytes, the 8-byte key ID and the 64-byte signature, 74
  // bytes in all; the global signature is the 64 bytes alone.
  if (!decode_b64(sig_lines[1], sig) || sig.size() != 2 + 8 + crypto_sign_BYTES ||
      !decode_b64(sig_lines[3], global_sig) || global_sig.size() != crypto_sign_BYTES) {
    return make_error("update signature is malformed");
  }
  // "ED" means the content was hashed with BLAKE2b before signing, and "Ed" means the content
  // itself was signed.
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  const bool pure = sig[0] == 'E' && sig[1] == 'd';
  if (!prehashed && !pure) return make_error("update signature uses an unknown algorithm");
  if (std::memcmp(sig.data() + 2, pk.data() + 2, 8) != 0) {
    return make_error("update signature was made with a different key");
  }
  const unsigned char* key = pk.data() + 10;
  const unsigned char* signature = sig.data() + 10;

  int verified;
  if (prehashed) {
    // The prehash is an unkeyed BLAKE2b of the maximum length, 64 bytes, and the signature is
    // verified over that hash.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key);
  } else {
    verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(content.data()),
                                           content.size(), key);
  }
  if (verified != 0) return make_error("update signature does not match the package");

  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix. Verifying it ties the returned comment to this very signature, so that comment cannot
  // be exchanged.
  std::string trusted = sig_lines[2].substr(kTrusted.size());
  std::vector<unsigned char> global_msg(signature, signature + crypto_sign_BYTES);
  global_msg.insert(global_msg.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global_sig.data(), global_msg.data(), global_msg.size(), key) != 0) {
    return make_error("update signature's trusted comment does not match");
  }
  return trusted;
}

}  // namespace tovrin::updater
