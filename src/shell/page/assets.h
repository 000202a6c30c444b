#pragma once
// The page's embedded asset set: exact-path lookup with the fallbacks the page
// relies on, decoded from brotli on every request (nothing decoded is kept).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/page/embedded.h"

namespace tovrin::shell {

struct ServedAsset {
  std::string key;  // the asset that answered, e.g. "/index.html"
  std::string mime;
  std::string bytes;  // decoded
};

class AssetSet {
 public:
  AssetSet(const EmbeddedAsset* assets, size_t count, std::string script_hash);

  // The compressed entry of exactly this key, or none.
  const EmbeddedAsset* find(std::string_view key) const;

  // Lookup order: the path itself (a leading "/" added when missing), then
  // path + ".html", then path + "/index.html", last "/index.html".
  Result<ServedAsset> serve(std::string_view path) const;

  const std::string& script_hash() const { return script_hash_; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<const EmbeddedAsset*> entries_;  // sorted by key
  std::string script_hash_;
};

// Decodes a whole brotli stream.
Result<std::string> brotli_decode(const unsigned char* data, size_t size);

// The set compiled into the program.
const AssetSet& embedded_page();

}  // namespace tovrin::shell
