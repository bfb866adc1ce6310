#pragma once
// What a job needs of the transcript library: saving one finished transcript under the library's
// lock.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/app.h"
#include "transcription/segment.h"

namespace transcription {

struct SavedTranscript {
  std::string id;
  std::string file_path;
  std::string file_name;
  std::string model;
  std::string language;
  std::optional<std::string> initial_prompt;
  std::string source_type;
  std::optional<std::string> source_url;
  std::vector<Segment> segments;
};

using TranscriptSaver = std::function<common::Status(const SavedTranscript&)>;

// Managed state that replaces the library (tests record saves through it).
struct TranscriptSaverOverride {
  TranscriptSaver save;
};

// Takes the library's lock once and saves the transcript under it.
common::Status save_transcript_locked(lib::App& app, const SavedTranscript& transcript);

}  // namespace transcription
