#pragma once
// The manifest of a Murmz bundle ("manifest.json"): the transcript it carries, as JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace exporter::murmz {

inline constexpr std::uint32_t kFormatVersion = 1;

struct Speaker {
  std::int64_t id = 0;  // its row id in the exporting library; segments refer to it
  std::string name;
  std::string color;
};

struct Segment {
  std::int64_t idx = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::int64_t> speaker_id;
};

struct Transcript {
  std::string file_name;
  std::string model;
  std::string language;
  std::optional<std::string> initial_prompt;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::string source_type;
  std::optional<std::string> source_url;
  std::string original_media_file_name;  // the media entry is "media/" and this name
  std::vector<Speaker> speakers;
  std::vector<Segment> segments;
};

struct Bundle {
  std::uint32_t version = kFormatVersion;
  std::int64_t exported_at_unix_sec = 0;
  std::string app_version;
  Transcript transcript;
};

// Two-space indented JSON, keys in the format's order, absent optional values as null.
std::string write_manifest(const Bundle& bundle);

// Reads a manifest strictly: exact key names (others skipped with their values, whatever they hold),
// every required key present and typed, integers in their type's range, no key read twice, nothing
// after the root object. The error is the reader's message, naming the key and ending with the line
// and column where it stopped.
common::Result<Bundle> read_manifest(std::string_view text);

}  // namespace exporter::murmz
