#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/os_error.h"
#include "common/process.h"
#include "common/scoped_temp_file.h"
#include "common/unicode.h"
#include "exporter/bundle.h"
#include "exporter/bundle_manifest.h"
#include "exporter/formatting.h"
#include "exporter/zip_reader.h"
#include "history/imports.h"
#include "history/library_files.h"
#include "history/speakers.h"

namespace exporter::murmz {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
// A manifest of 100,000 segments takes about 15 MB; anything far beyond is not a real manifest.
constexpr std::size_t kLargestManifest = 64 << 20;

std::string prefixed(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

Status check_full_length(std::uint64_t read, const zip::EntryInfo& info) {
  if (read != info.uncompressed_size) {
    return fail(concat("entry holds ", read, " bytes but declares ", info.uncompressed_size));
  }
  return {};
}

// The whole manifest entry, read in chunks up to the cap whatever size the archive declares.
Result<std::string> read_manifest_entry(zip::Reader& archive) {
  if (auto found = archive.find("manifest.json"); !found) return fail(prefixed("manifest missing: ", found.error()));
  // An entry that is there but cannot be read (another compression method, encryption) is no
  // missing manifest.
  auto opened = archive.open_entry();
  if (!opened) return fail(prefixed("read manifest: ", opened.error()));
  std::string text;
  std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  for (;;) {
    auto got = archive.read(buffer.get(), kChunkBytes);
    if (!got) return fail(prefixed("read manifest: ", got.error()));
    if (*got == 0) break;
    if (text.size() + *got > kLargestManifest) {
      return fail(concat("read manifest: larger than ", kLargestManifest >> 20, " MiB"));
    }
    text.append(buffer.get(), *got);
  }
  if (auto full = check_full_length(text.size(), *opened); !full)
    return fail(prefixed("read manifest: ", full.error()));
  if (auto closed = archive.close_entry(); !closed) return fail(prefixed("read manifest: ", closed.error()));
  return text;
}

// What the reader cannot see: names every export would mishandle, times every export would print
// malformed.
Status check_manifest(const Transcript& transcript) {
  if (transcript.original_media_file_name.find('\0') != std::string::npos) {
    return fail("`originalMediaFileName` contains a NUL character");
  }
  for (std::size_t i = 0; i < transcript.segments.size(); ++i) {
    const Segment& segment = transcript.segments[i];
    if (segment.start_ms < 0 || segment.end_ms < 0) return fail(concat("segment ", i + 1, " has a negative time"));
    if (segment.end_ms < segment.start_ms) return fail(concat("segment ", i + 1, " ends before it starts"));
  }
  return {};
}

Result<Bundle> read_bundle_manifest(zip::Reader& archive) {
  MU_TRY(const std::string text, read_manifest_entry(archive));
  auto bundle = read_manifest(text);
  if (!bundle) return fail(prefixed("parse manifest: ", bundle.error()));
  // A manifest of another version may mean other things by the same keys: it is refused as such,
  // before any check of what it holds.
  if (bundle->version != kFormatVersion) return fail(concat("unsupported .murmz version ", bundle->version));
  if (auto checked = check_manifest(bundle->transcript); !checked) {
    return fail(prefixed("parse manifest: ", checked.error()));
  }
  return bundle;
}

// The open media entry, streamed into a temporary file in `folder`.
Result<common::ScopedTempFile> extract_media(zip::Reader& archive, const zip::EntryInfo& entry,
                                             const fs::path& folder) {
  common::ScopedTempFile temp = common::ScopedTempFile::beside(folder / "murmz-import");
  auto created = temp.create();
  if (!created) return fail(prefixed("create: ", created.error()));
  const common::Fd& file = *created;
  std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  std::uint64_t total = 0;
  for (;;) {
    auto got = archive.read(buffer.get(), kChunkBytes);
    if (!got) return fail(prefixed("read bundled media: ", got.error()));
    if (*got == 0) break;
    if (auto written = common::write_all(file.fd, std::string_view(buffer.get(), *got)); !written) {
      return fail(prefixed("write: ", written.error()));
    }
    total += *got;
  }
  if (auto full = check_full_length(total, entry); !full) return fail(prefixed("read bundled media: ", full.error()));
  if (auto closed = archive.close_entry(); !closed) return fail(prefixed("read bundled media: ", closed.error()));
  if (::fsync(file.fd) != 0) return fail(prefixed("write: ", common::os_error_text(errno)));
  return temp;
}

std::string media_name_of(const std::string& original) {
  const std::size_t slash = original.rfind('/');
  return slash == std::string::npos ? original : original.substr(slash + 1);
}

struct PlacedMedia {
  std::string id;
  fs::path path;
};

// Moves the media under the first free "<id>__<name>" whose id the library does not hold either.
Result<PlacedMedia> place_media(history::HistoryDb& db, common::ScopedTempFile& temp, const fs::path& imports,
                                const std::string& media_name) {
  const std::string stem = "murmz_" + std::to_string(common::now_unix_ms());
  const std::string suffix = "__" + media_name;
  std::string id;
  auto try_name = [&](const fs::path& candidate) -> Result<bool> {
    const std::string name = candidate.filename().string();
    id = name.substr(0, name.size() - suffix.size());
    {
      auto lock = db.lock();
      MU_TRY(const bool taken, history::transcript_exists(lock.connection(), id));
      if (taken) return false;
    }
    auto placed = common::rename_without_replacing(temp.path(), candidate);
    if (!placed) return fail(prefixed("create: ", placed.error()));
    return *placed;
  };
  MU_TRY(fs::path path, common::first_free_name(imports, stem, suffix, try_name,
                                                "create: every name for this import's media file is taken"));
  temp.keep();  // it has become the media file
  return PlacedMedia{std::move(id), std::move(path)};
}

history::ImportedTranscript imported_transcript(const Transcript& manifest, const PlacedMedia& media) {
  history::ImportedTranscript imported;
  imported.id = media.id;
  imported.file_path = common::to_valid_utf8(media.path.string());
  imported.file_name = manifest.file_name;
  imported.model = manifest.model;
  imported.language = manifest.language;
  imported.initial_prompt = manifest.initial_prompt;
  imported.source_type = manifest.source_type;
  imported.source_url = manifest.source_url;
  imported.created_at = static_cast<std::int64_t>(common::now_unix_secs());
  imported.duration_ms = manifest.duration_ms;
  if (!manifest.segments.empty()) {
    imported.duration_ms = manifest.segments.front().end_ms;
    for (const Segment& segment : manifest.segments)
      imported.duration_ms = std::max(imported.duration_ms, segment.end_ms);
  }

  // Two liberties with what the manifest says, both kept on purpose: segments are stored at positions
  // 0..n-1 in the manifest's order (not at its `idx` values, which may repeat or leave gaps, while
  // every edit addresses a segment by its position), and a speaker colour that is not "#" and six hexadecimal
  // digits takes the palette's colour instead (the page paints with it as it stands).
  // Segments name speakers by their id in the exporting library; a later speaker of the same id wins.
  std::map<std::int64_t, std::size_t> speaker_position;
  for (std::size_t i = 0; i < manifest.speakers.size(); ++i) {
    const Speaker& speaker = manifest.speakers[i];
    speaker_position[speaker.id] = i;
    const bool valid_color = speaker.color.size() == 7 && speaker.color[0] == '#' &&
                             speaker.color.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    imported.speakers.push_back(
        {speaker.name, valid_color ? speaker.color : history::kSpeakerPalette[i % history::kSpeakerPalette.size()]});
  }
  for (const Segment& segment : manifest.segments) {
    imported.word_count += static_cast<std::int64_t>(common::count_words(segment.text));
    std::optional<std::size_t> speaker;
    if (segment.speaker_id) {
      if (auto found = speaker_position.find(*segment.speaker_id); found != speaker_position.end()) {
        speaker = found->second;
      }
    }
    imported.segments.push_back({segment.start_ms, segment.end_ms, segment.text, speaker});
  }
  return imported;
}

}  // namespace

Result<std::string> import_murmz(history::HistoryDb& db, const fs::path& bundle_path, const DataRoot& data_root) {
  MU_CHECK(common::refuse_non_regular_file(bundle_path));
  // Opened once, without waiting; the archive is read through that descriptor's name, so a path
  // that turns into a FIFO meanwhile is never opened again.
  auto bundle_file = common::open_user_file(bundle_path);
  if (!bundle_file) return fail(prefixed("open murmz: ", bundle_file.error()));
  auto opened = zip::Reader::open(common::descriptor_path(bundle_file->fd.fd));
  if (!opened) return fail(prefixed("read murmz: ", opened.error()));
  zip::Reader& archive = *opened;
  MU_TRY(const Bundle bundle, read_bundle_manifest(archive));

  if (auto found = archive.find("media/" + bundle.transcript.original_media_file_name); !found) {
    return fail(prefixed("media missing: ", found.error()));
  }
  auto media_entry = archive.open_entry();
  if (!media_entry) return fail(prefixed("read bundled media: ", media_entry.error()));

  MU_TRY(const fs::path root, data_root());
  const fs::path imports = root / history::kImportsFolder;
  if (auto made = common::create_dirs(imports); !made) return fail(prefixed("imports mkdir: ", made.error()));
  MU_TRY(common::ScopedTempFile temp, extract_media(archive, *media_entry, imports));
  // Imports run side by side; from choosing the id until the library holds it, one at a time, so
  // two imports of one millisecond cannot both choose it.
  static std::mutex claiming;
  std::lock_guard claim(claiming);
  MU_TRY(const PlacedMedia media,
         place_media(db, temp, imports, media_name_of(bundle.transcript.original_media_file_name)));

  const history::ImportedTranscript transcript = imported_transcript(bundle.transcript, media);
  common::Status stored;
  {
    auto lock = db.lock();
    stored = history::import_transcript(lock.connection(), transcript);
  }
  if (!stored) {
    common::remove_quietly(media.path);  // the library holds nothing that names it
    return fail(stored.error());
  }
  return media.id;
}

}  // namespace exporter::murmz
