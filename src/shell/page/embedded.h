#pragma once
// Data compiled into the program at build time (tools/asset_pack):
// the built page, brotli-compressed, and the raw icon images.
#include <cstddef>

namespace tovrin::shell {

struct EmbeddedAsset {
  const char* path;           // "/index.html", "/assets/index-….js", …
  const unsigned char* data;  // brotli stream
  size_t size;
};

struct EmbeddedBlob {
  const unsigned char* data;
  size_t size;
};

extern const EmbeddedAsset kPageAssets[];
extern const size_t kPageAssetCount;
// SHA-256 of the page's script in source-expression form ('sha256-…').
extern const char* const kPageScriptHash;

// 512 × 512 RGBA PNG shown in the tray.
extern const EmbeddedBlob kTrayIconPng;
// 32 × 32 RGBA pixels, rows top to bottom (4096 bytes): the window icon.
extern const EmbeddedBlob kWindowIconRgba;
// The window icon's larger sizes, PNG: 128 × 128 and 256 × 256.
extern const EmbeddedBlob kWindowIconPng128;
extern const EmbeddedBlob kWindowIconPng256;

}  // namespace tovrin::shell
