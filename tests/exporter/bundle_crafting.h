#pragma once
// Archives made by hand for the bundle tests: any entry names and contents, entries whose stored
// sizes lie, and a valid manifest to start from.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace exporter_testing {

struct CraftedEntry {
  std::string name;
  std::string data;  // stored Deflate-compressed, unless `declared_size` is set
  // Set: `data` is deflated here and the entry claims this uncompressed size and this CRC-32.
  std::optional<std::uint64_t> declared_size;
  std::uint32_t declared_crc = 0;
};

void write_zip(const std::filesystem::path& path, const std::vector<CraftedEntry>& entries);

// The names of the entries in archive order, and one entry's content; empty when absent.
std::vector<std::string> zip_entry_names(const std::filesystem::path& path);
std::optional<std::string> zip_entry(const std::filesystem::path& path, const std::string& name);

// A manifest that imports: two speakers, three segments, media "clip.wav".
common::Json valid_manifest();

// A bundle of `manifest` (as pretty JSON) and a media entry "media/<originalMediaFileName>".
void write_bundle(const std::filesystem::path& path, const common::Json& manifest,
                  const std::string& media = "RIFF media bytes");

}  // namespace exporter_testing
