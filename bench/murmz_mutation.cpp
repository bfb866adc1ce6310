// A mutation loop over Murmz bundles: imports thousands of damaged bundles and checks that none
// crashes the import, none leaves a file anywhere but directly in `imports`, and none leaves
// anything at all when it fails. Two kinds of damage: random bytes of the archive (the ZIP reader),
// and a manifest changed before zipping (the manifest reader and the media name).
//
//   murmz_mutation [--iterations N] [--seed S]     exits 1 when a check fails
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "exporter/bundle.h"
#include "exporter/zip_archive.h"
#include "exporter/zip_reader.h"
#include "history/history.h"

namespace {

namespace fs = std::filesystem;

// Both defaults apply when no argument is given, so a plain run repeats the same 2000 cases, 1000
// for each kind of damage.
struct Options {
  int iterations = 2000;
  unsigned seed = 1;
};

Options parse_options(int argc, char** argv) {
  Options options;
  // Arguments are read in pairs, a name and then its value, so a name with nothing after it is
  // ignored and an unknown name is skipped together with its value. With argc 4 the loop handles i
  // = 1 and stops at i = 3.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--iterations") options.iterations = std::atoi(argv[i + 1]);
    if (key == "--seed") options.seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  return options;
}

// Holds one good bundle and damages a fresh copy of it for each case. prepare() must succeed
// before run(), since it opens the library and fills base_ and manifest_. Failures travel as false
// through report(), and the first one ends the run.
class Fuzzer {
 public:
  Fuzzer(fs::path work, unsigned seed) : work_(std::move(work)), random_(seed) {}

  bool prepare() {
    auto connection = history::open(work_ / "history.db");
    if (!connection) return report("open library: " + connection.error());
    db_ = std::make_unique<history::HistoryDb>(std::move(*connection));
    if (!common::create_dirs(work_ / "media")) return report("media folder");
    media_ = std::string(4096, 'm');
    if (!common::write_file_atomic(work_ / "media" / "clip.wav", media_)) return report("media file");
    // Two segments and one speaker are the least the damage needs: write_mutated_manifest()
    // indexes segments 0 and 1 and speaker 0.
    const std::vector<common::Segment> segments{{0, 1000, "one two", 1}, {1000, 2500, "three", std::nullopt}};
    {
      // The lock lives in a block of its own so that it is released before export_murmz() is given
      // the whole database.
      auto lock = db_->lock();
      if (!history::save_transcript(lock.connection(), {.id = "clip",
                                                        .file_path = (work_ / "media" / "clip.wav").string(),
                                                        .file_name = "clip.wav",
                                                        .model = "base",
                                                        .language = "en",
                                                        .segments = segments})) {
        return report("save transcript");
      }
      if (!history::apply_auto_speakers(lock.connection(), "clip", {"Ann"}, {0, std::nullopt})) {
        return report("speakers");
      }
    }
    if (auto exported = exporter::murmz::export_murmz(*db_, "clip", work_ / "base.murmz", "1.0.0"); !exported) {
      return report("export: " + exported.error());
    }
    base_ = *common::read_file(work_ / "base.murmz");
    auto manifest = read_base_manifest();
    if (!manifest) return report("base manifest: " + manifest.error());
    manifest_ = std::move(*manifest);
    return true;
  }

  bool run(int iterations) {
    for (int i = 0; i < iterations; ++i) {
      // Even cases damage the archive's bytes and odd ones the manifest, so both kinds get an
      // equal share whatever the seed.
      const bool archive_level = i % 2 == 0;
      const fs::path bundle = work_ / "case.murmz";
      if (archive_level) {
        if (!common::write_file_atomic(bundle, mutate_bytes(base_))) return report("write case");
      } else if (!write_mutated_manifest(bundle)) {
        return report("write case");
      }
      if (!import_and_check(bundle, i)) return false;
    }
    std::printf("%d damaged bundles imported: %d accepted, %d refused\n", iterations, accepted_,
                iterations - accepted_);
    for (const auto& [prefix, count] : refusals_) std::printf("  %6d  %s\n", count, prefix.c_str());
    return true;
  }

 private:
  bool report(const std::string& what) {
    std::fprintf(stderr, "murmz_mutation: %s\n", what.c_str());
    return false;
  }

  // The distribution includes both its ends, hence the minus one: pick(6) gives 0 to 5. The
  // argument must be at least 1, because 0 would wrap round to the largest size.
  std::size_t pick(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_); }

  std::string mutate_bytes(std::string bytes) {
    // Between one and six damages are piled on the same copy. A cut at position 0 leaves nothing,
    // and the emptiness test then ends the loop before pick() is asked for a position in an empty
    // string.
    for (std::size_t n = 1 + pick(6); n > 0 && !bytes.empty(); --n) {
      const std::size_t at = pick(bytes.size());
      switch (pick(6)) {
        case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8))); break;
        case 1: bytes[at] = static_cast<char>(pick(256)); break;
        case 2: bytes.resize(at); break;
        // Repeats 1 to 64 bytes taken from elsewhere in the archive, which shifts what follows.
        // substr stops at the end of the string: from byte 95 of 100, a length of 64 gives 5
        // bytes.
        case 3: bytes.insert(at, bytes.substr(pick(bytes.size()), 1 + pick(64))); break;
        case 4: bytes.erase(at, 1 + pick(16)); break;
        default:  // a size or offset field set to something large
          for (std::size_t k = at; k < std::min(bytes.size(), at + 4); ++k) bytes[k] = static_cast<char>(0xff);
      }
    }
    return bytes;
  }

  // A manifest with one field changed to a hostile value, zipped with a matching media entry.
  bool write_mutated_manifest(const fs::path& bundle) {
    static const char* const kNames[] = {"../../escape.wav", "/etc/passwd",  "a/../../b.wav", "..", ".", "", "dir/",
                                         "media/clip.wav",   "x\\..\\y.wav", "%2e%2e/z.wav"};
    common::Json manifest = manifest_;
    auto& transcript = manifest["transcript"];
    std::string media_name = "clip.wav";
    switch (pick(6)) {
      case 0: media_name = kNames[pick(std::size(kNames))]; break;
      case 1: media_name = std::string(100 + pick(300), 'n'); break;
      // The cast comes before the subtraction because pick() is unsigned and would wrap below
      // zero. The result runs from -2500 to 2499, so a start can be negative or lie after its
      // segment's end: a pick of 4000 gives 1500, while the first segment ends at 1000.
      case 2: transcript["segments"][pick(2)]["startMs"] = static_cast<std::int64_t>(pick(5000)) - 2500; break;
      case 3: transcript["speakers"][0]["color"] = std::string(pick(9), '#'); break;
      case 4:
        // Drops one transcript field at random, so the reader meets a manifest with a missing key,
        // be it a list, a name or a number.
        transcript.erase(std::next(transcript.begin(), static_cast<std::ptrdiff_t>(pick(transcript.size()))));
        break;
      default: manifest["version"] = pick(3); break;
    }
    // The field may just have been erased, and assigning without this test would put it back.
    // Otherwise it gets the same name as the media entry below, so a hostile name is judged for
    // itself and not for a mismatch.
    if (transcript.contains("originalMediaFileName")) transcript["originalMediaFileName"] = media_name;
    std::string text = common::dump_pretty(manifest);
    // One case in four also has a single character overwritten, which can break the JSON syntax on
    // top of the changed field.
    if (pick(4) == 0 && !text.empty()) text[pick(text.size())] = static_cast<char>(pick(128));
    auto writer = exporter::zip::Writer::create(bundle);
    // A false from here stops the whole run as "write case", so the writer has to accept the
    // hostile names as they are; judging them is left to the import.
    if (!writer) return false;
    return writer->begin_entry("manifest.json") && writer->write(text) && writer->begin_entry("media/" + media_name) &&
           writer->write(media_) && writer->finish();
  }

  // The manifest of the base bundle, read back through the archive reader.
  common::Result<common::Json> read_base_manifest() {
    MU_TRY(exporter::zip::Reader reader, exporter::zip::Reader::open(work_ / "base.murmz"));
    MU_CHECK(reader.find("manifest.json"));
    MU_CHECK(reader.open_entry());
    // The manifest is taken in one read of at most 65536 bytes. The base bundle has two short
    // segments, which keeps it far below that.
    std::string text(1 << 16, '\0');
    MU_TRY(const std::size_t length, reader.read(text.data(), text.size()));
    text.resize(length);
    return common::parse_json(text);
  }

  bool import_and_check(const fs::path& bundle, int iteration) {
    const fs::path data = work_ / "data";
    const auto id = exporter::murmz::import_murmz(*db_, bundle, [&]() -> common::Result<fs::path> { return data; });
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(work_, error); !error && it != fs::end(it); it.increment(error)) {
      if (!it->is_directory()) files.push_back(it->path());
    }
    std::size_t imported_files = 0;
    for (const fs::path& file : files) {
      // The parent folder must be equal to data/imports, so a file in a subfolder of it does not
      // count as imported media and is reported as left behind.
      const bool in_imports = file.parent_path() == data / "imports" && file.filename().string().starts_with("murmz_");
      const bool known = file.parent_path() == work_ || file == work_ / "media" / "clip.wav";
      if (in_imports) ++imported_files;
      if (!in_imports && !known) return report("case " + std::to_string(iteration) + " left " + file.string());
    }
    if (!id) {
      // Refusals are counted by the words before the first colon, which groups messages that
      // differ in their details. Without a colon, find() gives npos and the whole message is the
      // key.
      ++refusals_[id.error().substr(0, id.error().find(':'))];
      if (imported_files != 0) return report("case " + std::to_string(iteration) + " failed but left its media");
      return true;
    }
    ++accepted_;
    if (imported_files != 1) return report("case " + std::to_string(iteration) + " imported without one media file");
    if (!history::get_transcript(*db_, *id)) return report("case " + std::to_string(iteration) + " not readable");
    (void)history::delete_transcript(*db_, *id, data / history::kImportsFolder);
    // The next case must start with no imported files, or its count would include this one's and
    // fail the check for exactly one.
    fs::remove_all(data / "imports", error);
    return true;
  }

  fs::path work_;
  // One generator feeds every choice, so a case depends on the draws of those before it. To see
  // case 57 again, run the same build with the same seed from the start; an added or removed draw
  // changes the later cases.
  std::mt19937_64 random_;
  std::unique_ptr<history::HistoryDb> db_;
  std::string media_;
  // Passed to mutate_bytes() by value, so damage does not build up from case to case.
  std::string base_;
  common::Json manifest_;  // of the base bundle
  int accepted_ = 0;
  std::map<std::string, int> refusals_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  char pattern[] = "/tmp/murmz-mutation-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  bool passed = false;
  {
    // The block destroys the fuzzer, and with it the open library, before the work folder is
    // deleted.
    Fuzzer fuzzer(work, options.seed);
    passed = fuzzer.prepare() && fuzzer.run(options.iterations);
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return passed ? 0 : 1;
}
