/*
 * Produces mono 16 kHz float samples from a media file. decode_to_mono_16k checks and opens the
 * path, then picks a route by extension. The helper route works out a cache name, fills that file
 * if it is absent or empty, and reads the samples back from it. The ffmpeg route streams raw bytes
 * into a RawSampleCollector and converts them once the child has finished. Errors from the cache
 * and WAV steps get a prefix naming the step.
 */
#include "audio/decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "audio/derived_media.h"
#include "audio/media_cache_key.h"
#include "audio/media_tools.h"
#include "audio/sample_memory.h"
#include "audio/wav_reader.h"
#include "common/files.h"
#include "common/scoped_temp_file.h"
#include "lib/data_root.h"

namespace audio {

namespace fs = std::filesystem;
using common::check_no_nul;
using common::fail;
using common::Result;
using common::Status;

namespace {

// Part of the cache file's name, so changing it leaves the files already cached unused.
constexpr const char* kDecodeSuffix = ".decode.16k.mono.wav";

// Keeps ffmpeg's raw output in fixed blocks and moves it block by block into the sample vector,
// freeing each block as it goes: the whole decode never sits in memory twice.
class RawSampleCollector {
 public:
  // Chunks may have any length and may cut a float in two; packing the bytes without gaps puts it
  // together again. With 2 bytes free in the block, a chunk of 10 puts 2 there and 8 into a new
  // block.
  void append(std::string_view bytes) {
    while (!bytes.empty()) {
      // last_used_ describes the last block alone, as the ones before it are full. It starts at 0,
      // so the first block needs the separate empty test.
      if (blocks_.empty() || last_used_ == kBlockBytes) {
        blocks_.push_back(allocate_block(kBlockBytes));
        last_used_ = 0;
      }
      const std::size_t taken = std::min(bytes.size(), kBlockBytes - last_used_);
      std::memcpy(blocks_.back().get() + last_used_, bytes.data(), taken);
      last_used_ += taken;
      total_ += taken;
      bytes.remove_prefix(taken);
    }
  }

  std::uint64_t total_bytes() const { return total_; }

  // Every 4 bytes, in order, as one little-endian float. Needs a multiple of 4 bytes.
  std::vector<float> take_samples() {
    static_assert(std::endian::native == std::endian::little, "samples are copied in memory order");
    std::vector<float> samples = reserve_samples(total_ / 4);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      // For 8 MiB plus 4,000 bytes, the first block adds 2,097,152 samples and the second 1,000.
      const std::size_t bytes = i + 1 == blocks_.size() ? last_used_ : kBlockBytes;
      const std::size_t start = samples.size();
      samples.resize(start + bytes / 4);
      std::memcpy(samples.data() + start, blocks_[i].get(), bytes);
      blocks_[i].reset();
    }
    // last_used_ may keep its old value, because append starts a new block whenever blocks_ is
    // empty.
    blocks_.clear();
    total_ = 0;
    return samples;
  }

 private:
  static constexpr std::size_t kBlockBytes = 8 << 20;  // a multiple of 4: samples never straddle blocks
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_used_ = 0;
  std::uint64_t total_ = 0;
};

Result<std::vector<float>> decode_with_ffmpeg(const MediaInput& input, const common::CancelFlag& cancel) {
  RawSampleCollector collector;
  MU_CHECK(run_ffmpeg(
      input, [&collector](std::string_view chunk) { collector.append(chunk); }, cancel));
  const std::uint64_t bytes = collector.total_bytes();
  // take_samples sizes its vector in whole floats but copies every byte, so a stray remainder has
  // to be refused before it is called.
  if (bytes % 4 != 0) return fail("ffmpeg produced " + std::to_string(bytes) + " bytes, not a multiple of 4 (f32)");
  if (bytes == 0) return fail("ffmpeg produced zero samples");
  return collector.take_samples();
}

// The cache file of the opened file: named by the path and the facts of what was opened.
Result<fs::path> decode_cache_file(const MediaInput& input) {
  auto root = lib::app_data_dir();
  if (!root) return fail("decode app dir: " + root.error());
  const fs::path folder = *root / kDecodeCacheFolder;
  if (auto made = common::create_dirs(folder); !made) return fail("decode mkdir: " + made.error());
  return folder / (media_cache_key(input.path, file_stamp(input.file.facts)) + kDecodeSuffix);
}

Result<std::vector<float>> read_decoded_wav(const fs::path& cache_file) {
  auto reader = WavReader::open(cache_file);
  if (!reader) return fail("open wav: " + reader.error());
  auto samples = reader->read_all_samples();
  if (!samples) return fail("read wav samples: " + samples.error());
  // A WAV file with a header and no samples passes the non-empty file test, so emptiness is
  // checked again on the samples.
  if (samples->empty()) return fail("decoded wav produced zero samples");
  return samples;
}

Result<std::vector<float>> decode_with_helper(const MediaInput& input, const common::CancelFlag& cancel) {
  MU_TRY(const fs::path cache_file, decode_cache_file(input));
  // Being present and non-empty is enough to reuse the file, because
  // ensure_native_decode_cache_sync gives it this name only after a successful decode.
  if (!has_nonempty_file(cache_file)) MU_CHECK(ensure_native_decode_cache_sync(input, cache_file, cancel));
  return read_decoded_wav(cache_file);
}

// Changes A to Z whatever the locale and leaves other bytes alone, so multi-byte UTF-8 characters
// stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool has_nonempty_file(const fs::path& path) { return common::has_nonempty_file(path); }

// Looks at the last path component alone, so a full stop in a folder name does not count:
// "a.mp4/clip" is false. "Talk.M4A" is true, ".mp4" is false because its stop leads the name, and
// "clip.mp4.txt" is judged by txt.
bool prefers_native_avfoundation_decode(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  std::transform(extension.begin(), extension.end(), extension.begin(), ascii_lower);
  static constexpr std::array<std::string_view, 7> kNative{"aac", "aif", "aiff", "caf", "m4a", "mov", "mp4"};
  return std::find(kNative.begin(), kNative.end(), extension) != kNative.end();
}

Status ensure_native_decode_cache_sync(const MediaInput& input, const fs::path& cache_file,
                                       const common::CancelFlag& cancel) {
  // The temporary file sits in the cache file's own folder, so placing it is a rename within one
  // file system rather than a copy.
  auto temp = common::ScopedTempFile::beside(cache_file);
  MU_CHECK(run_native_decode_to_file(input, temp.path(), 16000, 1, cancel));
  // Must come before commit: a file placed under the cache name would be seen by later decodes.
  if (!has_nonempty_file(temp.path())) return fail("native decode output was empty");
  if (auto placed = temp.commit(); !placed) return fail("decode cache: " + placed.error());
  return {};
}

Result<std::vector<float>> decode_to_mono_16k(const std::string& path, const common::CancelFlag& cancel) {
  if (!is_valid_utf8(path)) return fail("non-utf8 input path");
  MU_CHECK(check_no_nul(path));
  MU_TRY(const MediaInput input, open_media(path));
  // The name decides, not the content: MP4 data in a file called clip.webm goes to ffmpeg.
  return prefers_native_avfoundation_decode(path) ? decode_with_helper(input, cancel)
                                                  : decode_with_ffmpeg(input, cancel);
}

}  // namespace audio
