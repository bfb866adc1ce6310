/*
 * Turns the page's setting names into enums and the records of a job into the JSON the page
 * receives. A payload is built key by key in the order the keys should appear, with segments going
 * through the same conversion whether sent alone or in a list.
 */
#include "transcription/types.h"

namespace transcription {

using common::Json;

Sensitivity parse_sensitivity(const std::optional<std::string>& name) {
  // An empty optional compares unequal to a string, so a missing name needs no check of its own
  // and reaches the default.
  if (name == "low") return Sensitivity::Low;
  if (name == "high") return Sensitivity::High;
  return Sensitivity::Medium;
}

GpuMode parse_gpu_mode(const std::optional<std::string>& name) { return name == "cpu" ? GpuMode::Cpu : GpuMode::Gpu; }

Json segment_json(const Segment& segment) {
  Json json;
  to_json(json, segment);
  return json;
}

Json segments_json(const std::vector<Segment>& segments) {
  Json array = Json::array();
  for (const Segment& segment : segments) array.push_back(segment_json(segment));
  return array;
}

Json progress_payload(const std::string& job_id, std::uint32_t percent) {
  Json json = Json::object();
  json["jobId"] = job_id;
  json["percent"] = percent;
  return json;
}

Json done_payload(const CompletedJob& job) {
  Json json = Json::object();
  json["jobId"] = job.job_id;
  json["segments"] = segments_json(job.segments);
  json["detectedLanguage"] = job.detected_language;
  return json;
}

Json error_payload(const ErrorPayload& error) {
  Json json = Json::object();
  json["jobId"] = error.job_id;
  json["message"] = error.message;
  return json;
}

}  // namespace transcription
