#pragma once
// The options of the document exports and what they come to for one transcript.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "exporter/export_data.h"
#include "exporter/labels.h"

namespace exporter {

// The arguments of the text, Markdown and PDF exports, with the values an absent or null one takes.
struct ExportOptions {
  std::string transcript_id;
  std::filesystem::path dest;
  bool include_timestamps = true;
  bool include_header = true;
  bool note_mode = false;  // the short layout, for voice notes only
  bool include_sha256 = false;
  std::string description;
  std::string reference_date_time;
  std::string locale = "en";
};

// The options resolved against the transcript, identically for every document format.
struct ResolvedOptions {
  bool note_mode = false;   // asked for, and the transcript is a voice note
  bool timestamps = false;  // not in note mode
  bool header = false;      // never in note mode
  bool sha_wanted = false;  // not in note mode
  const ExportLabels* labels = nullptr;
  std::string locale;
  std::optional<std::uint64_t> media_size;
  std::string sha_text;             // "Unavailable" when the digest cannot be made
  std::string description;          // trimmed; empty shows none
  std::string reference_date_time;  // trimmed; empty shows none
};

// Reads the media file's size, and its SHA-256 when wanted (even when the header is off).
ResolvedOptions resolve_options(const ExportData& data, const ExportOptions& options);

}  // namespace exporter
