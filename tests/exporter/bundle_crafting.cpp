/*
 * Writes ZIP archives for tests and reads them back. write_bundle turns a manifest and media into
 * two entries for write_zip, which either lets minizip compress them or deflates them here and
 * records the size and CRC the caller declares. write_foreign_bundle instead puts the parts on
 * disk and has a Python script pack them. The writers report failure through test assertions, the
 * readers through an empty result.
 */
#include "bundle_crafting.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "common/process.h"
#include "support/temp_dir.h"
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace exporter_testing {

namespace {

// Raw Deflate (no zlib header), as ZIP entries hold it.
std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  // Negative window bits are what make zlib leave out its header and trailer.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete without
  // a loop for more output.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// A failed ASSERT returns from this function only; the calling test runs on unless it checks for
// fatal failures itself.
void write_zip(const std::filesystem::path& path, const std::vector<CraftedEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const CraftedEntry& entry : entries) {
    zip_fileinfo info{};
    const bool raw = entry.declared_size.has_value();
    // With the raw flag set, minizip stores the bytes as they come and computes neither size nor
    // CRC, so both must be handed over at the close.
    ASSERT_EQ(zipOpenNewFileInZip2_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6,
                                      raw ? 1 : 0, 0),
              ZIP_OK);
    const std::string bytes = raw ? deflate_raw(entry.data) : entry.data;
    ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    if (raw) {
      // With data "abc" and a declared size of 5000, the entry claims 5000 bytes but inflates to
      // 3.
      ASSERT_EQ(zipCloseFileInZipRaw64(zip, *entry.declared_size, entry.declared_crc), ZIP_OK);
    } else {
      ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
  }
  // Closing writes the central directory, without which readers cannot list the entries.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::vector<std::string> zip_entry_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  unzFile unzip = unzOpen64(path.c_str());
  if (unzip == nullptr) return names;
  // The loop stops at the end of the list and at an error alike, so a damaged archive can give a
  // shortened list.
  for (int at = unzGoToFirstFile(unzip); at == UNZ_OK; at = unzGoToNextFile(unzip)) {
    char name[1024];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(unzip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    names.emplace_back(name);
  }
  unzClose(unzip);
  return names;
}

std::optional<std::string> zip_entry(const std::filesystem::path& path, const std::string& name) {
  unzFile unzip = unzOpen64(path.c_str());
  if (unzip == nullptr) return std::nullopt;
  std::optional<std::string> content;
  // The 1 asks for a case-sensitive name match.
  if (unzLocateFile(unzip, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(unzip) == UNZ_OK) {
    // Set before reading, so that an entry of zero bytes gives an empty string and not nullopt.
    content.emplace();
    char buffer[65536];
    int got = 0;
    while ((got = unzReadCurrentFile(unzip, buffer, sizeof buffer)) > 0) content->append(buffer, got);
    // Closing reports a CRC mismatch once all data has been read. Such an entry, or one whose
    // reading fails midway, gives nullopt and not partial content.
    if (unzCloseCurrentFile(unzip) != UNZ_OK || got < 0) content.reset();
  }
  unzClose(unzip);
  return content;
}

// The numbers disagree with each other: wordCount is 999 for four words, durationMs is 1 though
// segments run to 9000, and segment 2 (6000 to 7000) lies inside segment 1 (5000 to 9000).
// Segments name speakers by id, not by list position.
common::Json valid_manifest() {
  return common::Json::parse(R"({
    "version": 1, "exportedAtUnixSec": 1700000000, "appVersion": "0.9.0",
    "transcript": {
      "fileName": "Clip", "model": "base", "language": "en", "initialPrompt": "names: Ann",
      "durationMs": 1, "wordCount": 999, "sourceType": "url", "sourceUrl": "https://example.org/clip.wav",
      "originalMediaFileName": "clip.wav",
      "speakers": [{"id": 7, "name": "Ann", "color": "#4ADE80"}, {"id": 9, "name": "Bob", "color": "#60A5FA"}],
      "segments": [
        {"idx": 0, "startMs": 0, "endMs": 5000, "text": "one  two", "speakerId": 9},
        {"idx": 1, "startMs": 5000, "endMs": 9000, "text": " three ", "speakerId": null},
        {"idx": 2, "startMs": 6000, "endMs": 7000, "text": "four", "speakerId": 7}
      ]
    }
  })");
}

// The manifest must hold originalMediaFileName as a string, since the media entry's name is built
// from it.
void write_bundle(const std::filesystem::path& path, const common::Json& manifest, const std::string& media) {
  write_zip(path, {{"manifest.json", common::dump_pretty(manifest)},
                   {"media/" + manifest["transcript"]["originalMediaFileName"].get<std::string>(), media}});
}

void write_foreign_bundle(const std::filesystem::path& path, const common::Json& manifest, const std::string& media,
                          const ForeignForm& form) {
  const testing_support::TempDir parts;
  testing_support::write_text(parts / "manifest.json", common::dump_pretty(manifest));
  testing_support::write_text(parts / "media", media);
  const std::string media_entry = "media/" + manifest["transcript"]["originalMediaFileName"].get<std::string>();
  const auto ran = common::run_process(
      MURMELO_PYTHON3,
      {MURMELO_ZIPFILE_BUNDLE_SCRIPT, path.string(), (parts / "manifest.json").string(), (parts / "media").string(),
       media_entry, form.manifest_method, form.media_method, form.layout, std::to_string(form.stub_lines)});
  // The first check catches a process that could not be run, the second a script that ran and
  // failed.
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(ran->exit_code, 0) << common::failure_detail(*ran);
}

}  // namespace exporter_testing
