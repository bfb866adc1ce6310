/*
 * Each file is streamed into a partial file, measured against the length the server announced, and
 * renamed to its final name only when the two agree. A sink of two callbacks ties the HTTP stream
 * to PartialFile: the first notes the length and opens the file, the second writes, counts and
 * reports progress. A whisper model is one such file. A Parakeet model is a folder of them,
 * fetched in turn, with a marker file written last to say that the set is complete. The caller
 * owns the cancel flag, which is handed to every stream.
 */
#include "model_manager/download.h"

#include <cstdio>
#include <filesystem>

#include "common/files.h"
#include "common/http_stream.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"
#include "model_manager/paths.h"

namespace model_manager {

namespace fs = std::filesystem;
using common::fail;
using common::Json;
using common::Status;
using common::StreamEnd;
using common::StreamFailure;
using common::StreamSink;

namespace {

constexpr const char* kCancelled = "Cancelled";

// A model file being written under its partial name. The partial file stays behind after a network
// or write failure (the next download truncates it) and goes after a cancel or a length mismatch.
class PartialFile {
 public:
  // Nothing is opened here. open() must have succeeded before write() is called, since write()
  // does not check for a null file.
  PartialFile(fs::path partial_path, fs::path final_path) : staged_(std::move(partial_path), std::move(final_path)) {
    staged_.keep();
  }
  // Covers the early returns after a failed stream: the handle is released, but the bytes stay on
  // disk.
  ~PartialFile() { close_quietly(); }

  // Called from the sink's start callback, so a request that fails before its body begins leaves
  // an earlier partial file as it was.
  Status open() {
    file_ = std::fopen(staged_.path().c_str(), "wb");
    if (file_ == nullptr) return fail(common::os_error_text(errno));
    return {};
  }

  Status write(std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) return fail(common::os_error_text(errno));
    return {};
  }

  // A second call finds no file and succeeds, which lets callers close first, compare lengths, and
  // then call commit(), which closes again.
  Status close() {
    if (file_ == nullptr) return {};
    const bool flushed = std::fflush(file_) == 0;
    // Saved at once because fclose() may overwrite errno, and the flush error is the one reported
    // first.
    const int flush_error = errno;
    const bool closed = std::fclose(file_) == 0;
    // Cleared even when fclose() failed: the stream is gone either way, and a second fclose() on
    // it would be undefined.
    file_ = nullptr;
    if (!flushed) return fail(common::os_error_text(flush_error));
    if (!closed) return fail(common::os_error_text(errno));
    return {};
  }

  void close_quietly() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  // Closes and deletes the partial file.
  void discard() {
    close_quietly();
    common::remove_quietly(staged_.path());
  }

  // Flushes it to the disk and gives it its final name.
  Status commit() {
    MU_CHECK(close());
    return staged_.commit();
  }

 private:
  common::ScopedTempFile staged_;
  std::FILE* file_ = nullptr;
};

// A sink failure keeps its own text without a prefix, as it comes from the local file and not from
// the connection.
std::string network_or_status_error(const StreamFailure& failure) {
  switch (failure.kind) {
    case StreamFailure::Network: return "Network error: " + failure.message;
    case StreamFailure::Status: return "HTTP " + failure.message;
    case StreamFailure::Sink: return failure.message;
  }
  return failure.message;
}

std::string incomplete_text(const std::string& name, std::uint64_t expected, std::uint64_t got) {
  return "Incomplete download for " + name + ": expected " + std::to_string(expected) + " bytes, got " +
         std::to_string(got);
}

}  // namespace

// The "cancelled" key is present only when true, so a listener must read its absence as "not
// cancelled".
Json progress_payload(const std::string& model, std::uint64_t downloaded, std::uint64_t total, bool done,
                      bool cancelled) {
  Json json = Json::object();
  json["model"] = model;
  json["downloaded"] = downloaded;
  json["total"] = total;
  json["done"] = done;
  if (cancelled) json["cancelled"] = true;
  return json;
}

// Building the payload and sending it are both inside the try block: a failed event never ends a
// download.
void emit_progress(lib::App& app, const std::string& model, std::uint64_t downloaded, std::uint64_t total, bool done,
                   bool cancelled) {
  try {
    app.emit("model:progress", progress_payload(model, downloaded, total, done, cancelled));
  } catch (...) {
  }
}

// An existing target returns success without any event. Its presence is enough, because a download
// gets this name only after its length check.
Status do_download_whisper(lib::App& app, const HubSettings& hub, ModelSize size, const std::atomic<bool>& cancel) {
  const std::string model(model_size_id(size));
  MU_TRY(const fs::path target, path_for(size));
  if (common::is_regular_file(target)) return {};
  fs::path partial_path = target;
  // Replaces the extension, so "x.bin" is written as "x.partial" in the same folder.
  partial_path.replace_extension("partial");

  PartialFile partial(partial_path, target);
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  common::ProgressThrottle throttle{kProgressStep};
  StreamSink sink{[&](std::optional<std::uint64_t> length) {
                    // Zero stands for "length not announced" and switches off the length check
                    // below.
                    total = length.value_or(0);
                    return partial.open();
                  },
                  [&](std::string_view chunk) -> Status {
                    MU_CHECK(partial.write(chunk));
                    // Counted after the write succeeded, so the count never includes a refused
                    // chunk.
                    count += chunk.size();
                    if (throttle.due(count)) emit_progress(app, model, count, total, false);
                    return {};
                  }};
  StreamFailure failure{};
  const auto end = common::stream_get({whisper_url(hub, size), hub.stall_secs}, cancel, sink, failure);
  // The partial file stays here, closed by the destructor.
  if (!end) return fail(network_or_status_error(failure));
  if (*end == StreamEnd::Cancelled) {
    partial.discard();
    // A cancel is also a final event: done and cancelled are both true, with the bytes received so
    // far.
    emit_progress(app, model, count, total, true, true);
    return fail(kCancelled);
  }
  // Closing comes before the comparison because buffered bytes can still fail to reach the file,
  // for example on a full disk. A connection that closed early has no branch of its own: with 1000
  // bytes announced and 400 received, the count check rejects it.
  MU_CHECK(partial.close());
  // A body shorter (or longer) than announced is no model: never let it pass as one.
  if (total != 0 && count != total) {
    partial.discard();
    return fail(incomplete_text(std::string(whisper_file_name(size)), total, count));
  }
  MU_CHECK(partial.commit());
  // Without an announced length total is 0, so 500 received bytes are reported as 500 of 500 and
  // not as 500 of 0.
  emit_progress(app, model, count, std::max(total, count), true);
  return {};
}

namespace {

// One Parakeet download: where its files come from, and its progress over all of them.
struct ParakeetDownload {
  lib::App& app;
  const HubSettings& hub;
  std::string model;
  std::uint64_t downloaded = 0;  // whole files only
  // Grows as each file starts or is skipped. With files of 100 and 300 bytes it is 100 during the
  // first and 400 from the second on, so it is not the model's full size until the last file has
  // begun.
  std::uint64_t total = 0;
  common::ProgressThrottle throttle{kProgressStep};
};

// Fetches one file of a Parakeet model into place.
Status fetch_parakeet_file(ParakeetDownload& progress, const fs::path& folder, const ParakeetModelFile& file,
                           const std::atomic<bool>& cancel) {
  const fs::path destination = folder / file.relative_path;
  MU_CHECK(common::create_dirs(destination.parent_path()));
  // The suffix is appended, not swapped in, so two files that differ only in their extension get
  // separate partial files.
  PartialFile partial(folder / (file.relative_path + ".partial"), destination);
  std::uint64_t expected = 0;
  std::uint64_t count = 0;
  StreamSink sink{[&](std::optional<std::uint64_t> length) {
                    expected = length.value_or(0);
                    progress.total += expected;
                    return partial.open();
                  },
                  [&](std::string_view chunk) -> Status {
                    MU_CHECK(partial.write(chunk));
                    count += chunk.size();
                    // Finished files plus this one: 700 bytes done and 50 received here give 750.
                    // The throttle is shared too, so its steps run on across file boundaries.
                    const std::uint64_t current = progress.downloaded + count;
                    if (progress.throttle.due(current))
                      emit_progress(progress.app, progress.model, current, progress.total, false);
                    return {};
                  }};
  StreamFailure failure{};
  const auto end =
      common::stream_get({parakeet_file_url(progress.hub, file), progress.hub.stall_secs}, cancel, sink, failure);
  if (!end) {
    // A model has several files, so a refused request names the one concerned.
    if (failure.kind == StreamFailure::Status) {
      return fail("HTTP " + failure.message + " while downloading " + file.relative_path);
    }
    return fail(network_or_status_error(failure));
  }
  if (*end == StreamEnd::Cancelled) {
    partial.discard();
    // Bytes of the interrupted file are left out of the downloaded figure, though its announced
    // length is already in the total.
    emit_progress(progress.app, progress.model, progress.downloaded, progress.total, true, true);
    return fail(kCancelled);
  }
  MU_CHECK(partial.close());
  if (expected != 0 && expected != count) {
    partial.discard();
    return fail(incomplete_text(file.relative_path, expected, count));
  }
  MU_CHECK(partial.commit());
  // Added only once the file has its final name. The event that follows says done = false even for
  // the last file, since the marker is still to be written.
  progress.downloaded += count;
  emit_progress(progress.app, progress.model, progress.downloaded, progress.total, false);
  return {};
}

}  // namespace

Status do_download_parakeet(lib::App& app, const HubSettings& hub, ParakeetVariant variant,
                            const std::atomic<bool>& cancel) {
  MU_TRY(const fs::path folder, parakeet_dir_for(variant));
  MU_TRY(const bool complete, is_parakeet_downloaded(variant));
  if (complete) return {};
  const fs::path marker = folder / kParakeetMarker;
  // Removed before any file is touched and written again after the last one, so an interrupted run
  // is not taken for a complete model.
  common::remove_quietly(marker);

  ParakeetDownload progress{app, hub, std::string(parakeet_id(variant))};
  for (const ParakeetModelFile& file : parakeet_files(variant)) {
    MU_CHECK(common::create_dirs((folder / file.relative_path).parent_path()));
    // A file finished by an earlier download is kept; an empty one is no finished file.
    std::uint64_t existing = 0;
    // Resuming works by whole files: a kept file counts in both figures, while a partial one is
    // fetched again from its first byte.
    if (common::is_regular_file(folder / file.relative_path, &existing) && existing > 0) {
      progress.downloaded += existing;
      progress.total += existing;
      continue;
    }
    MU_CHECK(fetch_parakeet_file(progress, folder, file, cancel));
  }
  MU_CHECK(common::write_file_atomic(marker, "ok"));
  emit_progress(app, progress.model, progress.downloaded, std::max(progress.total, progress.downloaded), true);
  return {};
}

}  // namespace model_manager
