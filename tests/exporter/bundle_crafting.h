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

// How Python's zipfile, a ZIP writer of its own, is to write a bundle: the compression method of
// each entry (stored, deflate, bzip2, lzma, or encrypted for Deflate data marked as encrypted), the
// ZIP64 layout of an archive beyond 4 GiB ("zip64": every size and offset in ZIP64 records) or the
// plain one, and lines of a self-extractor's stub before the archive.
struct ForeignForm {
  std::string manifest_method = "deflate";
  std::string media_method = "deflate";
  std::string layout = "plain";
  int stub_lines = 0;
};

// A bundle of `manifest` and `media` written by Python's zipfile in `form`.
void write_foreign_bundle(const std::filesystem::path& path, const common::Json& manifest, const std::string& media,
                          const ForeignForm& form);

}  // namespace exporter_testing
