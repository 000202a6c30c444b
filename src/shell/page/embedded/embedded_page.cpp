/*
 * Builds the compiled-in asset set once, on first call, and shares it.
 */
#include "shell/page/assets.h"

namespace tovrin::shell {

const AssetSet& embedded_page() {
  static const AssetSet set(kPageAssets, kPageAssetCount, kPageScriptHash);
  return set;
}

}  // namespace tovrin::shell
