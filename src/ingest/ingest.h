#pragma once
// Link import: downloads a direct HTTP(S) media link into "downloads" under the data root, with
// progress events ("ingest:progress") and an IngestResult describing the file as a "url" source.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "lib/app.h"

namespace ingest {

// How an import talks to the network. Registered as managed state at start-up; tests hand in
// shorter limits and their own certificate.
struct IngestSettings {
  long connect_timeout_secs = 20;
  long stall_secs = 60;  // under 1 byte/s for this long ends the download
  std::string ca_file;   // empty: the system's certificate roots
};

struct IngestResult {
  std::string local_path;
  std::string source_url;
  std::string display_name;
};

common::Json to_json(const IngestResult& result);

// {jobId, downloaded, total, done}, keys in this order.
common::Json progress_payload(const std::string& job_id, std::uint64_t downloaded, std::uint64_t total, bool done);

inline constexpr const char* kDownloadsFolder = "downloads";

// The "downloads" folder under the data root, created on demand.
common::Result<std::filesystem::path> ingest_dir();

// "HTTP 404 Not Found"; "HTTP 599 <unknown status code>" for a code without a standard phrase.
std::string http_status_error(long status);

struct ImportRequest {
  std::string job_id;
  std::string url;
};

// Refuses streaming sites, then downloads. The file appears under its final name only once the
// whole body is on disk; a failed download leaves nothing behind.
common::Result<IngestResult> ingest_url(lib::App& app, const IngestSettings& settings, const ImportRequest& request);

}  // namespace ingest
