#pragma once
// The records of a transcription: the job request, what a model run returns, what a job returns,
// and the event payloads with their JSON key orders.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "common/segment.h"

namespace transcription {

using Segment = common::Segment;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct TranscriptionJob {
  std::string job_id;
  std::string path;
  std::string model;
  std::string language;  // "auto" or a language code, stored as given
  std::optional<std::string> initial_prompt;
  std::optional<std::string> sensitivity;
  std::optional<std::string> source_type;  // absent: "file"
  std::optional<std::string> source_url;
  std::optional<std::string> gpu_mode;  // absent: "metal"; "cpu" keeps the model off the GPU
  std::optional<bool> auto_detect_speakers;
  std::optional<std::uint8_t> expected_speakers;
  std::optional<bool> ephemeral;  // dictation's takes: deleted after the run, never saved
};

// One timed word; kept in memory only, for choosing a segment's speaker.
struct WordSpan {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  bool operator==(const WordSpan&) const = default;
};

struct RunResult {
  std::vector<Segment> segments;
  std::vector<std::vector<WordSpan>> word_spans;  // one list per segment
  std::string detected_language;
};

struct CompletedJob {
  std::string job_id;
  std::vector<Segment> segments;
  std::string detected_language;
};

struct ErrorPayload {
  std::string job_id;
  std::string message;
};

// The cancel flags of the running jobs, by job id.
struct TranscriptionState {
  std::mutex mutex;
  std::unordered_map<std::string, CancelFlag> jobs;
};

common::Json segment_json(const Segment& segment);
common::Json segments_json(const std::vector<Segment>& segments);
common::Json progress_payload(const std::string& job_id, std::uint32_t percent);
common::Json done_payload(const CompletedJob& job);
common::Json error_payload(const ErrorPayload& error);

}  // namespace transcription
