/*
 * Downloads a media link into the downloads folder and reports progress to the page on the way.
 * ingest_url turns streaming sites away and hands the rest to ingest_direct, which derives the
 * target name, streams the body through a sink into a DownloadFile and commits that file once the
 * stream is complete. The sink's callbacks share the file and the two byte counters with the code
 * after the stream. An early return leaves the file uncommitted, and its destructor cleans up.
 */
#include "ingest/ingest.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "common/files.h"
#include "common/http.h"
#include "common/http_stream.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"
#include "ingest/url_names.h"
#include "lib/data_root.h"

namespace ingest {

namespace fs = std::filesystem;
using common::fail;
using common::Json;
using common::Result;
using common::Status;

namespace {

// A link import's file: written under a temporary name beside its final one, which it takes only
// when the whole body is on disk. Until then a failure, of the network or of the disk, removes it.
class DownloadFile {
 public:
  // Only settles the names; nothing is opened until open() runs.
  explicit DownloadFile(fs::path target) : staged_(common::ScopedTempFile::beside(std::move(target))) {}
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Exclusive and never through a symbolic link: the name is ours alone.
  Status open() {
    // O_EXCL makes an existing file of that name an error instead of overwriting it. The umask
    // still narrows the 0666.
    fd_ = ::open(staged_.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(common::os_error_text(errno));
    return {};
  }

  Status write(std::string_view chunk) { return common::write_all(fd_, chunk); }

  // Flushes the file to the disk and renames it over the final name (a planted link there is
  // replaced, never followed).
  Status commit() {
    // The descriptor is given up before closing, so that the destructor does not close it a second
    // time when close reports an error; by then the number could belong to another file.
    const int fd = fd_;
    fd_ = -1;
    // close can report a write error that came late. The file then never gets its final name.
    // Without an earlier open() this closes -1 and fails as well.
    if (::close(fd) != 0) return fail(common::os_error_text(errno));
    return staged_.commit();
  }

 private:
  common::ScopedTempFile staged_;
  int fd_ = -1;
};

// Progress is a side matter: an exception from building or sending the event is dropped, so it
// cannot end the download.
void emit_progress(lib::App& app, const std::string& job_id, std::uint64_t downloaded, std::uint64_t total, bool done) {
  try {
    app.emit("ingest:progress", progress_payload(job_id, downloaded, total, done));
  } catch (...) {
  }
}

// Only network trouble gets a prefix. A sink failure is the text that DownloadFile's own open or
// write returned, already fit to show.
std::string failure_text(const common::StreamFailure& failure) {
  switch (failure.kind) {
    case common::StreamFailure::Network: return "Network error: " + failure.message;
    case common::StreamFailure::Status: return http_status_error(failure.status);
    case common::StreamFailure::Sink: return failure.message;
  }
  return failure.message;
}

// C interfaces such as open() end a string at the first NUL, so text holding one would name
// something other than what was checked.
Status check_no_nul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) return fail(std::string(what) + " contains a NUL byte");
  return {};
}

// Runs the whole download before it returns. Errors come back as the result and send no closing
// progress event, so the caller has to take the end of a failed import from the result.
Result<IngestResult> ingest_direct(lib::App& app, const IngestSettings& settings, const ImportRequest& request) {
  MU_CHECK(check_no_nul(request.job_id, "job id"));
  MU_CHECK(check_no_nul(request.url, "link"));
  MU_TRY(const std::string stem, file_stem_from_job_id(request.job_id));
  MU_TRY(const fs::path folder, ingest_dir());
  const fs::path target = folder / (stem + "." + extension_from_url(request.url).value_or("bin"));

  DownloadFile file(target);
  // A total of 0 stands for a length the server did not state.
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  common::ProgressThrottle throttle;
  common::StreamSink sink{[&](std::optional<std::uint64_t> length) {
                            total = length.value_or(0);
                            return file.open();
                          },
                          [&](std::string_view chunk) -> Status {
                            MU_CHECK(file.write(chunk));
                            // Counted only after the write succeeded, so progress never runs ahead
                            // of what was written.
                            downloaded += chunk.size();
                            if (throttle.due(downloaded)) emit_progress(app, request.job_id, downloaded, total, false);
                            return {};
                          }};
  // A user's own media server over plain http is a real use; other schemes (file, ftp, ...) never
  // are, neither for the link nor for a redirect.
  const common::StreamRequest get{.url = request.url,
                                  .stall_secs = settings.stall_secs,
                                  .connect_timeout_secs = settings.connect_timeout_secs,
                                  .protocols = "http,https",
                                  .ca_file = settings.ca_file};
  // stream_get requires a cancel flag; this one is never set, so an import runs until it completes
  // or fails.
  const std::atomic<bool> never_cancelled{false};
  common::StreamFailure failure{};
  const auto end = common::stream_get(get, never_cancelled, sink, failure);
  if (!end) return fail(failure_text(failure));
  // Any other way for the stream to end means the body may be incomplete, so it must not reach the
  // commit.
  if (*end != common::StreamEnd::Complete) return fail("Network error: " + failure.message);
  MU_CHECK(file.commit());
  // Sent after the commit, so a page that hears "done" finds the file under its final name. With
  // an unknown length and 5000 bytes received, it reports 5000 of 5000 instead of 5000 of 0.
  emit_progress(app, request.job_id, downloaded, std::max(total, downloaded), true);
  // A path may hold any bytes, while local_path goes into JSON, whose strings are UTF-8.
  return IngestResult{common::to_valid_utf8(target.string()), request.url, filename_from_url(request.url)};
}

}  // namespace

Json to_json(const IngestResult& result) {
  Json json = Json::object();
  json["localPath"] = result.local_path;
  json["sourceType"] = "url";
  json["sourceUrl"] = result.source_url;
  json["displayName"] = result.display_name;
  return json;
}

Json progress_payload(const std::string& job_id, std::uint64_t downloaded, std::uint64_t total, bool done) {
  Json json = Json::object();
  json["jobId"] = job_id;
  json["downloaded"] = downloaded;
  json["total"] = total;
  json["done"] = done;
  return json;
}

// Creates the folder on each call, so one deleted while the program runs comes back with the next
// import.
Result<fs::path> ingest_dir() {
  MU_TRY(const fs::path root, lib::app_data_dir());
  const fs::path folder = root / kDownloadsFolder;
  MU_CHECK(common::create_dirs(folder));
  return folder;
}

std::string http_status_error(long status) {
  const char* phrase = common::http_reason_phrase(status);
  return "HTTP " + std::to_string(status) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

Result<IngestResult> ingest_url(lib::App& app, const IngestSettings& settings, const ImportRequest& request) {
  // Refused before anything is requested or created on disk.
  if (is_streaming_site_link(request.url)) return fail(kStreamingSiteRefusal);
  return ingest_direct(app, settings, request);
}

}  // namespace ingest
