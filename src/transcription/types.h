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
#include "common/model_run.h"
#include "common/segment.h"
#include "common/source_type.h"

namespace transcription {

using Segment = common::Segment;
using CancelFlag = common::CancelFlag;
using WordSpan = common::WordSpan;
using RunResult = common::ModelRunResult;

// How readily a stretch counts as silence: sets whisper's no-speech threshold.
enum class Sensitivity { Low, Medium, High };

// Where the whisper model runs; the GPU falls back to the CPU when it cannot be used.
enum class GpuMode { Gpu, Cpu };

// The page's names: "low" and "high" exactly, everything else (and none) is medium.
Sensitivity parse_sensitivity(const std::optional<std::string>& name);
// "cpu" exactly keeps the model on the CPU; everything else (the page's "metal", or none) tries the GPU.
GpuMode parse_gpu_mode(const std::optional<std::string>& name);

struct TranscriptionJob {
  std::string job_id;
  std::string path;
  std::string model;
  std::string language;  // "auto" or a language code, stored as given
  std::optional<std::string> initial_prompt;
  Sensitivity sensitivity = Sensitivity::Medium;
  common::SourceType source_type = common::SourceType::File;
  std::optional<std::string> source_url;
  GpuMode gpu_mode = GpuMode::Gpu;
  bool auto_detect_speakers = false;
  std::optional<std::uint8_t> expected_speakers;
  bool ephemeral = false;  // dictation's takes: deleted after the run, never saved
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
