/*
 * Serves the embedded web files by URL path. The table is filled once from the compiled-in assets
 * and keeps them compressed; each lookup tries a few candidate paths in turn, decompresses the
 * first one present and adds the MIME type of the candidate that was found, not of the path that
 * was asked for.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace host {

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets) {
  // Only the pointer to the bytes is copied, so they must outlive the table. With a path given
  // twice, the first entry stays.
  for (const auto& asset : assets) assets_.emplace(asset.path, asset);
}

common::Result<AssetResponse> AssetTable::lookup(std::string_view url_path) const {
  std::string path(url_path);
  // Query and fragment take no part in the lookup: "/app.js?v=2" is looked up as "/app.js".
  if (const auto query = path.find_first_of("?#"); query != std::string::npos) path.resize(query);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // For "/settings/" the order is "/settings/", "/settings.html", "/settings/index.html",
  // "/index.html". The last lets an unknown path still get the page, so the failure below needs a
  // table without it.
  const std::array<std::string, 4> candidates{path, trimmed + ".html", trimmed + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const auto found = assets_.find(candidate);
    if (found == assets_.end()) continue;
    // A body that fails to decompress ends the lookup with that error; no further candidate is
    // tried.
    MU_TRY(auto body, brotli_decompress({found->second.data, found->second.size}));
    return AssetResponse{candidate, mime_type_for(candidate), std::move(body)};
  }
  return common::fail("asset not found: " + path);
}

std::string mime_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 20> types{{
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},  {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".txt", "text/plain"}, {".wasm", "application/wasm"}, {".map", "application/json"},
      {".wav", "audio/wav"},  {".mp3", "audio/mpeg"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must follow the last slash: "/v1.2/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = path.substr(dot);
    for (const auto& [ending, type] : types) {
      // Only the path's side is put in lower case, so endings in the table must be written in
      // lower case.
      if (extension.size() == ending.size() &&
          std::equal(extension.begin(), extension.end(), ending.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
        return std::string(type);
      }
    }
  }
  return "application/octet-stream";
}

common::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return common::fail("brotli: cannot create a decoder");
  std::vector<std::uint8_t> output;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The start value only lets the loop begin. Each round empties one chunk into the output;
  // success, an error or input that ends too early stops it.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    output.insert(output.end(), chunk.data(), next_out);
  }
  // Bytes left over after the end of the stream count as a failure too.
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // Read the error before the decoder is destroyed, since it is kept there.
  const std::string error = ok ? "" : BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder));
  BrotliDecoderDestroyInstance(decoder);
  if (!ok) return common::fail("brotli: " + (error.empty() ? std::string("truncated stream") : error));
  return output;
}

}  // namespace host
