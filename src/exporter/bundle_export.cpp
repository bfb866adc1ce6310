/*
 * Packs a transcript and its media file into a ZIP archive. The transcript is loaded and turned
 * into a manifest, which is written as the first entry; the media follows in chunks from a
 * descriptor opened beforehand. All of it goes to a temporary path, and the commit at the end is
 * reached only when each step before it has succeeded. Errors get a prefix naming the step that
 * failed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/os_error.h"
#include "exporter/bundle.h"
#include "exporter/bundle_manifest.h"
#include "exporter/destination.h"
#include "exporter/export_data.h"
#include "exporter/output_file.h"
#include "exporter/zip_archive.h"

namespace exporter::murmz {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
// The largest value of a 32-bit size field, 4,294,967,295 bytes; an archive one byte larger is
// refused.
constexpr std::uint64_t kLargestArchive = 0xFFFFFFFFULL;

// Segments keep their speaker_id and speakers their id unchanged, because the import joins the two
// by that number.
Bundle bundle_of(const ExportData& data, std::string media_name, const std::string& app_version) {
  Bundle bundle;
  bundle.exported_at_unix_sec = static_cast<std::int64_t>(common::now_unix_secs());
  bundle.app_version = app_version;
  Transcript& t = bundle.transcript;
  t.file_name = data.file_name;
  t.model = data.model;
  t.language = data.language;
  t.initial_prompt = data.initial_prompt;
  t.duration_ms = data.duration_ms;
  t.word_count = data.word_count;
  t.source_type = data.source_type;
  t.source_url = data.source_url;
  t.original_media_file_name = std::move(media_name);
  for (const ExportSpeaker& speaker : data.speakers) t.speakers.push_back({speaker.id, speaker.name, speaker.color});
  for (const ExportSegment& segment : data.segments) {
    t.segments.push_back({segment.idx, segment.start_ms, segment.end_ms, segment.text, segment.speaker_id});
  }
  return bundle;
}

std::string prefixed(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

// Copies the media file into the open entry chunk by chunk.
Status stream_media(int media_fd, zip::Writer& writer) {
  // One buffer serves the whole copy, so memory use does not grow with the media; at 1 MiB it is
  // kept off the stack.
  std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  for (;;) {
    const ssize_t got = ::read(media_fd, buffer.get(), kChunkBytes);
    // A signal came before any byte was read, so nothing is lost by reading again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(prefixed("read source media: ", common::os_error_text(errno)));
    // Zero means the end of the file. A read shorter than the buffer does not, and the loop goes
    // on.
    if (got == 0) return {};
    if (auto written = writer.write(std::string_view(buffer.get(), static_cast<std::size_t>(got))); !written) {
      return fail(prefixed("zip media write: ", written.error()));
    }
  }
}

Status write_archive(const fs::path& archive, const std::string& manifest, const std::string& media_entry,
                     int media_fd) {
  auto created = zip::Writer::create(archive);
  if (!created) return fail(prefixed("create: ", created.error()));
  zip::Writer& writer = *created;
  if (auto begun = writer.begin_entry("manifest.json"); !begun) return fail(prefixed("zip manifest: ", begun.error()));
  if (auto written = writer.write(manifest); !written) return fail(prefixed("zip manifest write: ", written.error()));
  if (auto begun = writer.begin_entry(media_entry); !begun) return fail(prefixed("zip media: ", begun.error()));
  MU_CHECK(stream_media(media_fd, writer));
  if (auto finished = writer.finish(); !finished) return fail(prefixed("finalize murmz: ", finished.error()));
  // Measured after finish, when the archive has its full length. Too large a result fails here,
  // before the caller can commit it.
  std::uint64_t size = 0;
  if (common::is_regular_file(archive, &size) && size > kLargestArchive) {
    return fail("finalize murmz: an archive of 4 GiB or more needs ZIP64, which bundles do not use");
  }
  return {};
}

}  // namespace

Status export_murmz(history::HistoryDb& db, std::string_view transcript_id, const fs::path& dest,
                    const std::string& app_version) {
  MU_TRY(const ExportData data, load_export(db, transcript_id));
  MU_CHECK(check_destination(db, dest));
  const fs::path media_path = data.file_path;
  if (!common::is_regular_file(media_path)) return fail("the original media file is not available for bundling");
  if (media_path.filename().empty()) return fail("could not determine original media filename");
  // The cleaned name is used only inside the bundle; the file itself is opened by its original
  // path, whose bytes need not be valid UTF-8.
  std::string media_name = common::to_valid_utf8(media_path.filename().string());

  // The import looks for "media/" plus the name in the manifest, so both must come from the same
  // string: "talk.mp3" is stored as "media/talk.mp3". The entry name has to be built first, as the
  // next statement moves media_name away.
  const std::string media_entry = "media/" + media_name;
  const std::string manifest = write_manifest(bundle_of(data, std::move(media_name), app_version));

  // Opened before the output is created, so media that cannot be read fails the export before
  // there is a temporary file.
  const common::Fd media(::open(media_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (media.fd < 0) return fail(prefixed("read source media: ", common::os_error_text(errno)));

  MU_TRY(OutputFile output, OutputFile::create(dest));
  MU_CHECK(output.close());  // the archive writer opens the file by name
  MU_CHECK(write_archive(output.temp_path(), manifest, media_entry, media.fd));
  return output.commit();
}

}  // namespace exporter::murmz
