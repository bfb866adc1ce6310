// Murmz bundles: the archive's exact form, the round trip, and every way an import can fail
// without leaving anything behind.
#include "exporter/bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "bundle_crafting.h"
#include "export_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using common::Json;
using exporter_testing::read_bytes;

// Checks bundle export and import by building archives, running them through the murmz functions
// and looking at the three places they touch: the archive bytes, the library database and the data
// folder. Exported archives are parsed here at fixed ZIP offsets, so a mistake in the ZIP library
// cannot hide itself. The fixture starts with one saved transcript and its media file, which is
// why a failed import must leave a count of one and no data files. Ids and timestamps come from a
// fake clock, so tests that need a different id or second have to move it themselves.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Holds the local header fields that an export must keep fixed; the compressed size is used only
// to walk the archive and is not stored.
struct LocalEntry {
  std::string name;
  std::uint32_t flags, method, time, date, extra_length;
};

// The local headers in file order, read by hand rather than by the library that wrote them.
std::vector<LocalEntry> local_entries(const std::string& zip) {
  // Entries are found by stepping from header to header, which works only while the sizes stand in
  // the local headers. With a data descriptor they would follow the data instead.
  std::vector<LocalEntry> entries;
  std::size_t at = 0;
  // The signature is the bytes "PK", 3, 4 read little-endian. The first central directory header
  // has another signature and ends the walk; a read past the end makes at() throw instead of
  // returning rubbish.
  while (little_endian(zip, at, 4) == 0x04034b50) {
    const std::uint32_t compressed = little_endian(zip, at + 18, 4);
    const std::uint32_t name_length = little_endian(zip, at + 26, 2);
    const std::uint32_t extra_length = little_endian(zip, at + 28, 2);
    entries.push_back({zip.substr(at + 30, name_length), little_endian(zip, at + 6, 2), little_endian(zip, at + 8, 2),
                       little_endian(zip, at + 10, 2), little_endian(zip, at + 12, 2), extra_length});
    // A local header has 30 fixed bytes, then the name, the extra field and the data. For
    // manifest.json, with a 13-byte name and no extra field, the next header is 43 bytes plus the
    // compressed size further on.
    at += 30 + name_length + extra_length + compressed;
  }
  return entries;
}

// Version made by and external attributes of each central directory entry.
std::vector<std::pair<std::uint32_t, std::uint32_t>> central_attributes(const std::string& zip) {
  // The end record is 22 bytes long when the archive comment is empty, so it can be addressed from
  // the end of the file without searching.
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(little_endian(zip, end, 4), 0x06054b50U);  // no comment, no ZIP64 end record before it
  // Offset 16 of the end record holds the position of the central directory, counted from the
  // start of the archive.
  std::size_t at = little_endian(zip, end + 16, 4);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> attributes;
  while (little_endian(zip, at, 4) == 0x02014b50) {
    attributes.emplace_back(little_endian(zip, at + 4, 2), little_endian(zip, at + 38, 4));
    // A central header has 46 fixed bytes followed by name, extra field and comment, whose lengths
    // stand at 28, 30 and 32. Leaving one out would land the next read in the middle of an entry.
    at += 46 + little_endian(zip, at + 28, 2) + little_endian(zip, at + 30, 2) + little_endian(zip, at + 32, 2);
  }
  return attributes;
}

// Gives the tests one exportable transcript, "clip", and short ways to export it, import into a
// private data folder and count what an import left.
class Bundles : public exporter_testing::ExportTest {
 protected:
  // The base set-up runs first because the library and the temporary folder are used right after
  // it. The second segment gets an empty speaker name and so ends up with no speaker, which lets
  // the manifest test cover both a numbered and a null speakerId.
  void SetUp() override {
    ExportTest::SetUp();
    testing_support::write_text(dir_ / "media" / "clip.wav", "RIFF....WAVE fake media bytes");
    save("clip", dir_ / "media" / "clip.wav", {{0, 1000, "one two", std::nullopt}, {1000, 2000, "three", std::nullopt}},
         {"Ann", ""});
  }

  // The version text is fixed because it is written into the manifest, where a test compares it
  // literally.
  common::Status export_clip(const fs::path& dest) {
    return exporter::murmz::export_murmz(*db_, "clip", dest, "9.9.9");
  }

  // The data root is handed over as a callback that can fail, so a test can also supply an error
  // in its place. Here it always names the data folder inside the temporary one.
  common::Result<std::string> import(const fs::path& bundle) {
    return exporter::murmz::import_murmz(*db_, bundle, [this]() -> common::Result<fs::path> { return dir_ / "data"; });
  }

  // Counts the rows directly rather than through the history functions. COUNT(*) yields one row
  // even for an empty table, so a step without a row means the query itself failed.
  std::int64_t transcript_count() {
    auto lock = db_->lock();
    auto query = lock.connection().prepare("SELECT COUNT(*) FROM transcripts");
    EXPECT_TRUE(query && query->step());
    return query->column_int64(0);
  }

  // Every file under the data root, relative to it.
  std::vector<std::string> data_files() {
    std::vector<std::string> files;
    // Without this check the directory iterator would throw when no import has created the data
    // root.
    if (!fs::exists(dir_ / "data")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data")) {
      // Folders are left out, so an empty imports folder after a failed import does not count as
      // something left behind.
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir_ / "data").string());
    }
    // Directory iteration has no defined order, so the list is sorted to be comparable with a
    // literal one.
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(Bundles, ExportWritesTheTwoEntriesWithFixedSettingsAndTheExactManifest) {
  // Neither "new" nor "folder" exists yet, so this also shows that the export creates the missing
  // parent folders.
  ASSERT_TRUE(export_clip(dir_ / "new" / "folder" / "clip.murmz"));
  const std::string zip = read_bytes(dir_ / "new" / "folder" / "clip.murmz");
  const auto entries = local_entries(zip);
  // The exact count rules out additional entries such as one for the media folder; the checks
  // after it pin the manifest as the first entry.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[1].name, "media/clip.wav");
  for (const auto& entry : entries) {
    // Method 8 is Deflate, expected for both entries even though this media is only a few bytes
    // long.
    EXPECT_EQ(entry.method, 8U) << entry.name;
    EXPECT_EQ(entry.date, 0x21U) << entry.name;  // 1980-01-01
    EXPECT_EQ(entry.time, 0U) << entry.name;
    // The mask drops bit 11, which marks UTF-8 names and may be set or clear. Any other flag bit
    // makes the result non-zero.
    EXPECT_EQ(entry.flags & ~0x0800U, 0U) << entry.name;  // UTF-8 names, no encryption, no data descriptor
    EXPECT_EQ(entry.extra_length, 0U) << entry.name;      // no ZIP64 fields
  }
  const auto attributes = central_attributes(zip);
  ASSERT_EQ(attributes.size(), 2U);
  for (const auto& [made_by, external] : attributes) {
    // The high byte of "version made by" names the host system, which decides how the external
    // attributes are to be read.
    EXPECT_EQ(made_by >> 8, 3U);  // Unix
    // On Unix the file mode sits in the upper 16 bits. Octal 100644, a regular file with
    // rw-r--r--, is 0x81A4, so the whole field is 0x81A40000.
    EXPECT_EQ(external, 0100644U << 16);
  }

  EXPECT_EQ(exporter_testing::zip_entry(dir_ / "new" / "folder" / "clip.murmz", "media/clip.wav"),
            "RIFF....WAVE fake media bytes");
  // Comparing the text and not the parsed JSON pins key order, two-space indentation and the
  // absence of a final newline. The figures follow from the saved segments: the last one ends at
  // 2000 ms, and "one two" and "three" make 3 words.
  EXPECT_EQ(exporter_testing::zip_entry(dir_ / "new" / "folder" / "clip.murmz", "manifest.json"),
            R"({
  "version": 1,
  "exportedAtUnixSec": 1700000000,
  "appVersion": "9.9.9",
  "transcript": {
    "fileName": "clip.wav",
    "model": "small",
    "language": "auto",
    "initialPrompt": null,
    "durationMs": 2000,
    "wordCount": 3,
    "sourceType": "file",
    "sourceUrl": null,
    "originalMediaFileName": "clip.wav",
    "speakers": [
      {
        "id": 1,
        "name": "Ann",
        "color": "#F5A623"
      }
    ],
    "segments": [
      {
        "idx": 0,
        "startMs": 0,
        "endMs": 1000,
        "text": "one two",
        "speakerId": 1
      },
      {
        "idx": 1,
        "startMs": 1000,
        "endMs": 2000,
        "text": "three",
        "speakerId": null
      }
    ]
  }
})");
}

TEST_F(Bundles, TwoExportsInTheSameSecondAreIdenticalAndReplaceTheOldFile) {
  // The destination already holds other bytes, so the comparison at the end would fail if the
  // export appended to them or left them in place.
  testing_support::write_text(dir_ / "a.murmz", "old content");
  ASSERT_TRUE(export_clip(dir_ / "a.murmz"));
  // Only the milliseconds change. The manifest stores whole seconds, so this clock still gives
  // 1700000000 and the two archives must match byte for byte.
  common::set_fake_clock(1'700'000'000'999);
  ASSERT_TRUE(export_clip(dir_ / "b.murmz"));
  EXPECT_EQ(read_bytes(dir_ / "a.murmz"), read_bytes(dir_ / "b.murmz"));
}

TEST_F(Bundles, ExportWithoutItsMediaFailsAndWritesNothing) {
  fs::remove(dir_ / "media" / "clip.wav");
  // The folder "out" does not exist yet. Finding it absent afterwards shows that the media is
  // looked for before any folder is created.
  const auto done = export_clip(dir_ / "out" / "clip.murmz");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the original media file is not available for bundling");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  // The same refusal is expected where the folder already exists, so it does not depend on having
  // to create one.
  EXPECT_EQ(export_clip(dir_ / "x.murmz").error(), "the original media file is not available for bundling");
  // An unknown transcript has its own message, which must not be mixed up with that for missing
  // media.
  EXPECT_EQ(exporter::murmz::export_murmz(*db_, "nope", dir_ / "x.murmz", "1").error(), "transcript not found");
}

TEST_F(Bundles, ExportThenImportGivesTheSameTranscript) {
  ASSERT_TRUE(export_clip(dir_ / "clip.murmz"));
  // The clock moves on so that the import's id and creation time can be told apart from those of
  // the original.
  common::set_fake_clock(1'800'000'000'456);
  const auto id = import(dir_ / "clip.murmz");
  ASSERT_TRUE(id) << id.error();
  // The id is "murmz_" followed by the clock in milliseconds at the time of import.
  EXPECT_EQ(*id, "murmz_1800000000456");

  const auto original = history::get_transcript(*db_, "clip");
  const auto imported = history::get_transcript(*db_, *id);
  ASSERT_TRUE(original && imported);
  // The media is copied into the data root under the new id, two underscores and the bundled name,
  // while the file name shown in the summary stays that of the original.
  EXPECT_EQ(imported->summary.file_path, (dir_ / "data" / "imports" / "murmz_1800000000456__clip.wav").string());
  EXPECT_EQ(read_bytes(imported->summary.file_path), "RIFF....WAVE fake media bytes");
  EXPECT_EQ(imported->summary.file_name, original->summary.file_name);
  EXPECT_EQ(imported->summary.model, original->summary.model);
  EXPECT_EQ(imported->summary.language, original->summary.language);
  EXPECT_EQ(imported->summary.duration_ms, original->summary.duration_ms);
  EXPECT_EQ(imported->summary.word_count, original->summary.word_count);
  // The creation time is that of the import in whole seconds: 1800000000456 ms becomes 1800000000.
  EXPECT_EQ(imported->summary.created_at, 1'800'000'000);
  EXPECT_EQ(imported->summary.source_type, "file");
  EXPECT_EQ(imported->initial_prompt, std::nullopt);
  ASSERT_EQ(imported->speakers.size(), 1U);
  EXPECT_EQ(imported->speakers[0].name, "Ann");
  EXPECT_EQ(imported->speakers[0].color, "#F5A623");
  ASSERT_EQ(imported->segments.size(), 2U);
  EXPECT_EQ(imported->segments[0].text, "one two");
  // Speakers get their own ids in the database, so the segment is compared with the imported
  // speaker and not with the manifest's number 1.
  EXPECT_EQ(imported->segments[0].speaker_id, imported->speakers[0].id);
  EXPECT_EQ(imported->segments[1].speaker_id, std::nullopt);
  EXPECT_EQ(imported->segments[1].end_ms, 2000);

  // Its texts are found by search, so the search index took them in with the rows.
  auto found = history::search_transcripts(*db_, "three");
  ASSERT_TRUE(found);
  // The test does not depend on the order of search hits, so they are sorted before the
  // comparison.
  std::sort(found->begin(), found->end());
  EXPECT_EQ(*found, (std::vector<std::string>{"clip", *id}));

  // The imported transcript exports again, its media entry named after the imported file.
  ASSERT_TRUE(exporter::murmz::export_murmz(*db_, *id, dir_ / "again.murmz", "9.9.9"));
  EXPECT_EQ(exporter_testing::zip_entry_names(dir_ / "again.murmz"),
            (std::vector<std::string>{"manifest.json", "media/murmz_1800000000456__clip.wav"}));
}

TEST_F(Bundles, ImportKeepsTheManifestsFiguresByTheFormatsRulesAndMendsWhatWouldBreak) {
  Json manifest = exporter_testing::valid_manifest();
  // Adds a second speaker with id 7 and a colour that is not a hex value, to show which of the two
  // a segment gets and what replaces the colour.
  manifest["transcript"]["speakers"].push_back({{"id", 7}, {"name", "Ann again"}, {"color", "red"}});
  manifest["transcript"]["segments"][1]["idx"] = 0;  // repeated positions are renumbered
  // Leaves a gap after the repeated position. Stored positions have to run on from 0 without
  // repeats or gaps, whatever the manifest says.
  manifest["transcript"]["segments"][2]["idx"] = 40;
  // One segment with several oddities that must be accepted: it ends where it starts, has no text,
  // names a speaker that does not exist and carries an unknown nested key.
  manifest["transcript"]["segments"].push_back({{"idx", 3},
                                                {"startMs", 7000},
                                                {"endMs", 7000},
                                                {"text", ""},
                                                {"speakerId", 12345},
                                                {"unknownKey", {{"deep", {1, 2}}}}});
  manifest["transcript"]["extra"] = "skipped";
  // A missing initialPrompt is allowed and read as none, unlike a missing model, which stops the
  // import.
  manifest["transcript"].erase("initialPrompt");
  exporter_testing::write_bundle(dir_ / "crafted.murmz", manifest);
  const auto id = import(dir_ / "crafted.murmz");
  ASSERT_TRUE(id) << id.error();

  const auto detail = history::get_transcript(*db_, *id);
  ASSERT_TRUE(detail);
  // The appended last segment ends at 7000, so this figure also shows that the maximum is taken
  // and not the end of the last segment.
  EXPECT_EQ(detail->summary.duration_ms, 9000);  // the largest end, whatever durationMs says
  EXPECT_EQ(detail->summary.word_count, 4);      // counted again: 2 + 1 + 1 + 0
  EXPECT_EQ(detail->summary.source_type, "url");
  EXPECT_EQ(detail->summary.source_url, "https://example.org/clip.wav");
  EXPECT_EQ(detail->initial_prompt, std::nullopt);
  ASSERT_EQ(detail->speakers.size(), 3U);
  EXPECT_EQ(detail->speakers[1].color, "#60A5FA");
  EXPECT_EQ(detail->speakers[2].color, "#60A5FA");  // not a colour: the palette's third
  ASSERT_EQ(detail->segments.size(), 4U);
  EXPECT_EQ(detail->segments[0].speaker_id, detail->speakers[1].id);
  EXPECT_EQ(detail->segments[1].speaker_id, std::nullopt);
  EXPECT_EQ(detail->segments[2].speaker_id, detail->speakers[2].id);  // the later speaker of id 7
  EXPECT_EQ(detail->segments[3].speaker_id, std::nullopt);            // no such speaker
  auto lock = db_->lock();
  auto rows = lock.connection().prepare(
      "SELECT group_concat(idx || ':' || edited, ' ') FROM "
      "(SELECT idx, edited FROM segments WHERE transcript_id = ?1 ORDER BY id)");
  ASSERT_TRUE(rows);
  rows->bind(1, std::string_view(*id));
  ASSERT_TRUE(rows->step());
  // Each pair is position and edited flag in the order the rows were inserted. The repeated 0 and
  // the jump to 40 have become 1 and 2, and the four segments are marked as edited.
  EXPECT_EQ(rows->column_text(0), "0:1 1:1 2:1 3:1");
}

TEST_F(Bundles, AKeyRepeatedInsideAnUnlistedValueDoesNotStopTheImport) {
  std::string text = exporter_testing::valid_manifest().dump();
  // Replacing zero characters inserts the text before the model key. The manifest is changed as
  // text because a Json object cannot hold the same key twice. A repeated key the format does
  // know, such as model, is refused in a later test.
  text.replace(text.find("\"model\""), 0, R"("extra":{"k":1,"k":2},)");
  exporter_testing::write_zip(dir_ / "extra.murmz", {{"manifest.json", text}, {"media/clip.wav", "x"}});
  const auto id = import(dir_ / "extra.murmz");
  ASSERT_TRUE(id) << id.error();
}

TEST_F(Bundles, ImportsInTheSameMillisecondGetTheirOwnIdsAndFiles) {
  exporter_testing::write_bundle(dir_ / "a.murmz", exporter_testing::valid_manifest());
  const auto first = import(dir_ / "a.murmz");
  // The clock is not moved and the bundle is the same, so the second import meets an id that is
  // already taken and must add a suffix.
  const auto second = import(dir_ / "a.murmz");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "murmz_1700000000123");
  EXPECT_EQ(*second, "murmz_1700000000123-1");
  // The suffixed file comes first because "-" sorts before "_".
  EXPECT_EQ(data_files(), (std::vector<std::string>{"imports/murmz_1700000000123-1__clip.wav",
                                                    "imports/murmz_1700000000123__clip.wav"}));
}

TEST_F(Bundles, AMediaNameWithFoldersOrDotsStaysDirectlyInImports) {
  // Joined to the imports folder as they stand, these names would lead into a subfolder, upwards,
  // to an absolute path, to the parent, or to no file name at all.
  for (const char* name : {"dir/clip.wav", "../../../escaped.wav", "/abs/olute.wav", "..", "trailing/"}) {
    Json manifest = exporter_testing::valid_manifest();
    manifest["transcript"]["originalMediaFileName"] = name;
    // The name is passed as the media content too, so reading the file back shows that it belongs
    // to this case and not to an earlier one.
    exporter_testing::write_bundle(dir_ / "slip.murmz", manifest, name);
    common::set_fake_clock(common::now_unix_ms() + 1);
    const auto id = import(dir_ / "slip.murmz");
    ASSERT_TRUE(id) << name << ": " << id.error();
    const auto detail = history::get_transcript(*db_, *id);
    ASSERT_TRUE(detail);
    // Comparing the parent folder exactly also refuses a file placed in a subfolder of imports.
    EXPECT_EQ(fs::path(detail->summary.file_path).parent_path(), dir_ / "data" / "imports") << name;
    EXPECT_EQ(read_bytes(detail->summary.file_path), name);
  }
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  for (const auto& file : data_files()) EXPECT_EQ(file.rfind("imports/murmz_", 0), 0U) << file;
  EXPECT_FALSE(fs::exists(dir_ / "escaped.wav"));
  // Three steps up from data/imports is the parent of the temporary folder, so the check has to
  // look outside it as well.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escaped.wav"));
}

// Media of a few MiB, partly repetitive and partly noise, so that a Deflate entry spans many chunks.
std::string varied_media() {
  std::string media;
  std::mt19937 random(7);
  while (media.size() < (3 << 20)) {
    media += "RIFF speech ";
    for (int i = 0; i < 500; ++i) media += static_cast<char>(random() % 7 == 0 ? random() : 'a' + i % 26);
  }
  return media;
}

TEST_F(Bundles, ArchivesInTheZip64LayoutImportWhateverTheirEntryMethod) {
  const std::string media = varied_media();
  // Fields a case does not name keep the defaults of ForeignForm. The stub cases put other content
  // in front of the archive, so a reader that expects the first header at byte 0 would fail on
  // them.
  const struct {
    const char* name;
    exporter_testing::ForeignForm form;
  } cases[] = {
      {"ZIP64, stored", {.manifest_method = "stored", .media_method = "stored", .layout = "zip64"}},
      {"ZIP64, Deflate", {.layout = "zip64"}},
      {"ZIP64 after a stub", {.media_method = "stored", .layout = "zip64", .stub_lines = 3}},
      {"plain after a stub", {.stub_lines = 3}},
  };
  for (const auto& c : cases) {
    exporter_testing::write_foreign_bundle(dir_ / "foreign.murmz", exporter_testing::valid_manifest(), media, c.form);
    // A new millisecond gives each case an id of its own without a suffix.
    common::set_fake_clock(common::now_unix_ms() + 1);
    const auto id = import(dir_ / "foreign.murmz");
    ASSERT_TRUE(id) << c.name << ": " << id.error();
    const auto detail = history::get_transcript(*db_, *id);
    ASSERT_TRUE(detail) << c.name;
    EXPECT_EQ(detail->segments.size(), 3U) << c.name;
    // The comparison is wrapped in EXPECT_TRUE so that a failure does not print megabytes of
    // binary data.
    EXPECT_TRUE(read_bytes(detail->summary.file_path) == media) << c.name;
  }
}

TEST_F(Bundles, AnEntryThatIsThereButCannotBeReadIsNotCalledMissing) {
  // The expected text is compared in full. Its beginning tells which entry could not be read, and
  // the rest gives the reason, so neither may turn into the "missing" messages.
  const struct {
    const char* name;
    exporter_testing::ForeignForm form;
    const char* error;
  } cases[] = {
      {"bzip2 manifest",
       {.manifest_method = "bzip2"},
       "read manifest: unsupported compression method 12 (bzip2): only stored and Deflate-compressed entries are read"},
      {"LZMA media",
       {.media_method = "lzma", .layout = "zip64"},
       "read bundled media: unsupported compression method 14 (LZMA): only stored and Deflate-compressed entries are "
       "read"},
      {"encrypted manifest", {.manifest_method = "encrypted"}, "read manifest: entry is encrypted"},
      {"encrypted media", {.media_method = "encrypted"}, "read bundled media: entry is encrypted"},
  };
  for (const auto& c : cases) {
    exporter_testing::write_foreign_bundle(dir_ / "foreign.murmz", exporter_testing::valid_manifest(), "media", c.form);
    const auto id = import(dir_ / "foreign.murmz");
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error(), c.error) << c.name;
    // Matters most for the media cases, where the manifest has already been accepted when the
    // import fails.
    EXPECT_EQ(data_files(), std::vector<std::string>{}) << c.name;
  }
  EXPECT_EQ(transcript_count(), 1);
}

TEST_F(Bundles, EveryFailedImportNamesItsStepAndLeavesNothing) {
  const Json valid = exporter_testing::valid_manifest();
  // Works on a copy of the valid manifest, so a case differs from a good bundle only in what it
  // changes.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json manifest = valid;
    change(manifest);
    return manifest;
  };
  const fs::path bundle = dir_ / "case.murmz";
  // make prepares the bundle just before the import. Only the start of the error is compared,
  // since the remainder may be wording from the system or a library.
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error_prefix;
  };
  // 65 MiB of spaces is just above the 64 MiB limit for a manifest, yet it compresses to a small
  // archive. It has to outlive the case list, whose lambdas capture it by reference.
  const std::string big_spaces(65 << 20, ' ');
  const Case cases[] = {
      {"missing file", [&] { fs::remove(bundle); }, "open murmz: No such file or directory"},
      {"not a zip", [&] { testing_support::write_text(bundle, "plain text, not an archive"); }, "read murmz: "},
      {"truncated archive",
       [&] {
         exporter_testing::write_bundle(bundle, valid);
         // The ZIP end record takes 22 bytes without a comment, so cutting 30 removes it together
         // with the tail of the central directory.
         fs::resize_file(bundle, fs::file_size(bundle) - 30);
       },
       "read murmz: "},
      {"no manifest",
       [&] {
         exporter_testing::write_zip(bundle, {{"media/clip.wav", "x"}});
       },
       "manifest missing: "},
      {"manifest of the wrong case",
       [&] {
         // Entry names are matched with regard to case, so this manifest counts as missing and its
         // content is not looked at.
         exporter_testing::write_zip(bundle, {{"Manifest.json", "{}"}});
       },
       "manifest missing: "},
      {"manifest with a broken checksum",
       [&] {
         const std::string text = common::dump_pretty(valid);
         // The declared size is correct and only the checksum is wrong, so the refusal can come
         // from nothing but the CRC comparison.
         exporter_testing::write_zip(bundle, {{"manifest.json", text, text.size(), 0x12345678}});
       },
       "read manifest: CRC-32 mismatch"},
      {"manifest bomb",
       [&] {
         exporter_testing::write_zip(bundle, {{"manifest.json", big_spaces}});
       },
       "read manifest: larger than 64 MiB"},
      {"not JSON",
       [&] {
         exporter_testing::write_zip(bundle, {{"manifest.json", "{\"version\": 1,"}});
       },
       "parse manifest: [json.exception.parse_error.101] parse error at line 1, column "},
      {"trailing content",
       [&] {
         exporter_testing::write_zip(bundle, {{"manifest.json", valid.dump() + " x"}});
       },
       "parse manifest: [json.exception.parse_error.101]"},
      {"duplicate key",
       [&] {
         std::string text = valid.dump();
         // The 7 characters of the quoted key are replaced by a full "model":"a" pair and the key
         // again, so the original value now belongs to the second occurrence.
         text.replace(text.find("\"model\""), 7, "\"model\":\"a\",\"model\"");
         exporter_testing::write_zip(bundle, {{"manifest.json", text}});
       },
       "parse manifest: duplicate field `model`"},
      {"missing model",
       [&] { exporter_testing::write_bundle(bundle, with([](Json& m) { m["transcript"].erase("model"); })); },
       "parse manifest: missing field `model`"},
      {"fractional time",
       [&] {
         exporter_testing::write_bundle(bundle, with([](Json& m) { m["transcript"]["segments"][0]["endMs"] = 1.5; }));
       },
       "parse manifest: invalid type: floating point `1.5`, expected i64"},
      {"negative version", [&] { exporter_testing::write_bundle(bundle, with([](Json& m) { m["version"] = -1; })); },
       "parse manifest: invalid value: integer `-1`, expected u32"},
      {"null name",
       [&] { exporter_testing::write_bundle(bundle, with([](Json& m) { m["transcript"]["fileName"] = nullptr; })); },
       "parse manifest: invalid type: null, expected a string"},
      {"negative time",
       [&] {
         // Index 1 is reported as segment 2 because the messages count segments from 1.
         exporter_testing::write_bundle(bundle, with([](Json& m) { m["transcript"]["segments"][1]["startMs"] = -5; }));
       },
       "parse manifest: segment 2 has a negative time"},
      {"inverted times",
       [&] {
         exporter_testing::write_bundle(bundle, with([](Json& m) { m["transcript"]["segments"][2]["endMs"] = 10; }));
       },
       "parse manifest: segment 3 ends before it starts"},
      {"NUL in the media name",
       [&] {
         Json m = valid;
         // The length 9 is needed because a string built from the literal alone would stop at the
         // NUL after "clip".
         m["transcript"]["originalMediaFileName"] = std::string("clip\0.wav", 9);
         // The archive holds the entry that a name cut off at the NUL would match, so an import
         // that shortened the name would succeed here and fail the test.
         exporter_testing::write_zip(bundle, {{"manifest.json", m.dump()}, {"media/clip", "x"}});
       },
       "parse manifest: `originalMediaFileName` contains a NUL character"},
      {"version 2", [&] { exporter_testing::write_bundle(bundle, with([](Json& m) { m["version"] = 2; })); },
       "unsupported .murmz version 2"},
      {"version 2 with a time version 1 refuses",
       [&] {
         // Both the version and a time are wrong, and the version must be reported. Its check
         // therefore has to come before the checks on segments, whose rules belong to version 1.
         exporter_testing::write_bundle(bundle, with([](Json& m) {
                                          m["version"] = 2;
                                          m["transcript"]["segments"][0]["startMs"] = -5;
                                        }));
       },
       "unsupported .murmz version 2"},
      {"no media",
       [&] {
         exporter_testing::write_zip(bundle, {{"manifest.json", valid.dump()}});
       },
       "media missing: "},
      {"media under another name",
       [&] {
         exporter_testing::write_zip(bundle, {{"manifest.json", valid.dump()}, {"media/Clip.wav", "x"}});
       },
       "media missing: "},
      {"media that inflates beyond its declared size",
       [&] {
         // Declares 100 bytes for 8 MiB of zeros and gives a wrong checksum as well; the import
         // must end in an error and keep none of the inflated data.
         exporter_testing::write_zip(bundle, {{"manifest.json", valid.dump()},
                                              {"media/clip.wav", std::string(8 << 20, '\0'), 100, 0xdeadbeef}});
       },
       "read bundled media: CRC-32 mismatch"},
      {"media shorter than declared",
       [&] {
         // The opposite case: five real bytes where 1000 are declared.
         exporter_testing::write_zip(bundle, {{"manifest.json", valid.dump()}, {"media/clip.wav", "short", 1000, 0}});
       },
       "read bundled media: "},
  };
  // The cases share one path, so each make replaces or removes what the case before it left there.
  for (const Case& c : cases) {
    c.make();
    const auto id = import(bundle);
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error().rfind(c.error_prefix, 0), 0U) << c.name << ": " << id.error();
    // Checked after every case, so a leftover is blamed on the import that caused it.
    EXPECT_EQ(data_files(), std::vector<std::string>{}) << c.name;
  }
  EXPECT_EQ(transcript_count(), 1);
}

TEST_F(Bundles, AFailedLibraryWriteRemovesTheExtractedMedia) {
  exporter_testing::write_bundle(dir_ / "a.murmz", exporter_testing::valid_manifest());
  {
    // The inner block gives the lock back before the import works on the same library.
    auto lock = db_->lock();
    // The trigger makes the first speaker insert fail, at a point where the media has already been
    // extracted. This reaches the clean-up that a bad bundle cannot reach.
    ASSERT_TRUE(lock.connection().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON speakers BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  }
  const auto id = import(dir_ / "a.murmz");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "disk is full");
  EXPECT_EQ(data_files(), std::vector<std::string>{});
  // Only the fixture's transcript remains, so no transcript row stays behind without its speakers.
  EXPECT_EQ(transcript_count(), 1);
}

TEST_F(Bundles, AnUnavailableDataRootIsReportedAsItIs) {
  exporter_testing::write_bundle(dir_ / "a.murmz", exporter_testing::valid_manifest());
  const auto id = exporter::murmz::import_murmz(*db_, dir_ / "a.murmz",
                                                []() -> common::Result<fs::path> { return common::fail("no home"); });
  ASSERT_FALSE(id);
  // The callback's error is passed on unchanged, without the step name that other failures carry.
  EXPECT_EQ(id.error(), "no home");
  // A plain file now stands where the data root should be, so the imports folder cannot be created
  // below it.
  testing_support::write_text(dir_ / "data", "a file where the data root should be");
  EXPECT_EQ(import(dir_ / "a.murmz").error().rfind("imports mkdir: ", 0), 0U);
}

}  // namespace
