/*
 * Holds the page's embedded files as a path-sorted list of pointers into the caller's array, which
 * must outlive the set. A request's entry is found by binary search with fallbacks, and the hit is
 * brotli-decoded into a fresh buffer each time it is served.
 */
#include "shell/page/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "shell/page/mime.h"

namespace tovrin::shell {

AssetSet::AssetSet(const EmbeddedAsset* assets, size_t count, std::string script_hash)
    : script_hash_(std::move(script_hash)) {
  for (size_t i = 0; i < count; ++i) {
    // Entries without data are left out, so find never returns one that has nothing to decode.
    if (assets[i].data != nullptr) entries_.push_back(&assets[i]);
  }
  // Sorting by path is what lets find binary-search with lower_bound.
  std::sort(entries_.begin(), entries_.end(),
            [](const EmbeddedAsset* a, const EmbeddedAsset* b) { return std::strcmp(a->path, b->path) < 0; });
}

const EmbeddedAsset* AssetSet::find(std::string_view key) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const EmbeddedAsset* a, std::string_view k) { return std::string_view(a->path) < k; });
  if (it != entries_.end() && std::string_view((*it)->path) == key) return *it;
  return nullptr;
}

Result<ServedAsset> AssetSet::serve(std::string_view path) const {
  std::string key(path);
  // A path "settings" becomes "/settings" and is then tried as "/settings.html", then
  // "/settings/index.html", and last "/index.html". An unknown path is therefore answered with the
  // index page, and the lookup fails only when that page is absent.
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  const EmbeddedAsset* hit = find(key);
  if (!hit) hit = find(key + ".html");
  if (!hit) hit = find(key + "/index.html");
  if (!hit) hit = find("/index.html");
  if (!hit) return make_error("asset not found: " + key);
  std::string decoded = TOVRIN_TRY(brotli_decode(hit->data, hit->size));
  ServedAsset out;
  out.key = hit->path;
  out.mime = mime_type(decoded, out.key);
  out.bytes = std::move(decoded);
  return out;
}

Result<std::string> brotli_decode(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return make_error("brotli decoder could not start");
  std::string out;
  size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[64 * 1024];
  // Each round refills the 64 KiB buffer and appends what was produced. A truncated stream stops
  // with the decoder needing more input, which fails the success check below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input left over after a finished stream is refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    return make_error("corrupt brotli stream");
  return out;
}

}  // namespace tovrin::shell
