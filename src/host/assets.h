#pragma once
// The embedded page: the web build's files, Brotli-compressed at build time and keyed by URL path,
// decompressed when a web view asks for one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace host {

struct EmbeddedAsset {
  const char* path;  // URL path, "/index.html"
  const std::uint8_t* data;
  std::size_t size;
};

struct AssetResponse {
  std::string path;  // the path that was served
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets);

  // The file for a URL path: the exact path, then with ".html", then with "/index.html", then
  // "/index.html" itself. An empty path or "/" is the page.
  common::Result<AssetResponse> lookup(std::string_view url_path) const;

  bool contains(std::string_view path) const { return assets_.contains(std::string(path)); }

 private:
  std::unordered_map<std::string, EmbeddedAsset> assets_;
};

// The MIME type a web view needs for a file name (a module script served as octet-stream never runs).
std::string mime_type_for(std::string_view path);

// RFC 7932 decompression.
common::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

// The assets compiled into this program (generated from the web build).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace host
