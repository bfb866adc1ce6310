/*
 * Walks a whisper model file from its first byte to its last and refuses it at the first thing
 * that does not fit. One Reader goes through the magic, hyper-parameters, mel filters, vocabulary
 * and tensors in file order, and each step leaves it at the byte where the next begins, so the
 * steps cannot be reordered. The hyper-parameters are range-checked first because the later steps
 * take their expected sizes from them. Weight data is skipped by computed size, not read.
 */
#include "transcription/model_check.h"

#include <cstdio>
#include <map>
#include <memory>

#include "common/os_error.h"
#include "transcription/whisper_library.h"

namespace transcription {

using common::fail;
using common::Result;
using common::Status;

namespace {

// Limits well above every published model, low enough that no count can make a loader allocate
// without bound.
constexpr std::int32_t kMinVocab = 51864;  // the English-only vocabulary with its special tokens
constexpr std::int32_t kMaxVocab = 51866;  // the multilingual vocabulary with 100 languages
constexpr std::int32_t kMaxAudioCtx = 1500;
constexpr std::int32_t kMaxTextCtx = 448;
constexpr std::int32_t kMaxState = 8192;
constexpr std::int32_t kMaxLayers = 128;
constexpr std::int32_t kMaxMels = 256;
constexpr std::uint32_t kMaxTokenBytes = 1024;
// Checked before the name's buffer is allocated, so a damaged length cannot ask for a huge string.
constexpr std::int32_t kMaxNameBytes = 256;

// Closes the file on every return path of check_model_file; unique_ptr does not call it for a null
// pointer.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Sequential reads that know how much of the file is left.
class Reader {
 public:
  // `size` must count the bytes from the file's current position to its end, since left_ is only
  // ever counted down from it.
  Reader(std::FILE* file, std::int64_t size) : file_(file), left_(size) {}

  std::int64_t left() const { return left_; }

  // Callers pass at least 1 byte. left_ changes only after a full read, and `where` names the
  // section in the error.
  Status read(void* out, std::int64_t bytes, const char* where) {
    if (bytes > left_ ||
        std::fread(out, 1, static_cast<std::size_t>(bytes), file_) != static_cast<std::size_t>(bytes)) {
      return fail(std::string("truncated in the ") + where);
    }
    left_ -= bytes;
    return {};
  }

  // Copies the bytes as they lie in the file, so T must be a plain number type and the host must
  // share the file's byte order.
  template <class T>
  Result<T> value(const char* where) {
    T out{};
    MU_CHECK(read(&out, sizeof out, where));
    return out;
  }

  Status skip(std::int64_t bytes, const char* where) {
    // Seeking past the end of a file succeeds, so the comparison with left_ is what detects
    // truncation: with 100 bytes left, a skip of 160 fails here.
    if (bytes < 0 || bytes > left_ || fseeko(file_, bytes, SEEK_CUR) != 0) {
      return fail(std::string("truncated in the ") + where);
    }
    left_ -= bytes;
    return {};
  }

 private:
  std::FILE* file_;
  std::int64_t left_;
};

bool in_range(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// The ranges come first: they make both head counts at least 1 before the remainders below divide
// by them.
Status check_hparams(const WhisperHparams& h) {
  const bool sane = in_range(h.n_vocab, kMinVocab, kMaxVocab) && in_range(h.n_audio_ctx, 1, kMaxAudioCtx) &&
                    in_range(h.n_audio_state, 1, kMaxState) && in_range(h.n_audio_head, 1, kMaxState) &&
                    in_range(h.n_audio_layer, 1, kMaxLayers) && in_range(h.n_text_ctx, 8, kMaxTextCtx) &&
                    in_range(h.n_text_state, 1, kMaxState) && in_range(h.n_text_head, 1, kMaxState) &&
                    in_range(h.n_text_layer, 1, kMaxLayers) && in_range(h.n_mels, 1, kMaxMels) && h.ftype >= 0;
  if (!sane) return fail("hyper-parameters out of range");
  // Each head takes an equal share of the width: 384 over 6 heads gives 64, while 7 heads would
  // leave a remainder of 6 and be refused.
  if (h.n_audio_state != h.n_text_state || h.n_audio_state % h.n_audio_head != 0 ||
      h.n_text_state % h.n_text_head != 0) {
    return fail("inconsistent hyper-parameters");
  }
  // Refusing an unknown type here lets check_tensors use weight_type_for_ftype without handling
  // -1.
  if (weight_type_for_ftype(h.ftype) < 0) return fail("unsupported weight type " + std::to_string(h.ftype));
  return {};
}

Result<WhisperHparams> read_hparams(Reader& in) {
  WhisperHparams h;
  // The array's order is the order of the numbers in the file; moving an entry would load values
  // into the wrong fields.
  std::int32_t* fields[] = {&h.n_vocab,       &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head,
                            &h.n_audio_layer, &h.n_text_ctx,  &h.n_text_state,  &h.n_text_head,
                            &h.n_text_layer,  &h.n_mels,      &h.ftype};
  for (std::int32_t* field : fields) {
    MU_TRY(*field, in.value<std::int32_t>("hyper-parameters"));
  }
  MU_CHECK(check_hparams(h));
  return h;
}

Status check_mel_filters(Reader& in, const WhisperHparams& h) {
  MU_TRY(const auto n_mel, in.value<std::int32_t>("mel filters"));
  MU_TRY(const auto n_fft, in.value<std::int32_t>("mel filters"));
  if (n_mel != h.n_mels || n_fft != kMelFftBins) return fail("mel filters do not match the model");
  // Four bytes for each filter weight, so 80 mels take 80 * 201 * 4 = 64320 bytes.
  return in.skip(std::int64_t{n_mel} * n_fft * 4, "mel filters");
}

Status check_vocabulary(Reader& in, const WhisperHparams& h) {
  MU_TRY(const auto count, in.value<std::int32_t>("vocabulary"));
  // The file may list fewer entries than n_vocab, but not more. A count of 0 passes here and fails
  // at the blank check.
  if (count < 0 || count > h.n_vocab) return fail("vocabulary size out of range");
  bool has_blank = false;
  for (std::int32_t i = 0; i < count; ++i) {
    MU_TRY(const auto length, in.value<std::uint32_t>("vocabulary"));
    if (length > kMaxTokenBytes) return fail("vocabulary entry too long");
    // Only a one-byte entry can be the lone space, so others are skipped unread; an empty entry
    // skips 0 bytes.
    if (length == 1) {
      MU_TRY(const auto byte, in.value<char>("vocabulary"));
      has_blank |= byte == ' ';
    } else {
      MU_CHECK(in.skip(length, "vocabulary"));
    }
  }
  // whisper.cpp looks the lone space up by text at the start of every window.
  if (!has_blank) return fail("vocabulary has no blank token");
  return {};
}

// The bytes a tensor of `type` with these dimensions occupies, or an error when the type cannot
// hold them (rows must fill whole blocks of a quantised type).
Result<std::int64_t> tensor_bytes(std::int32_t type, const std::vector<std::int64_t>& dims) {
  // Must come before the cast and the ggml calls, which take the type as a valid enum value.
  if (type < 0 || type >= GGML_TYPE_COUNT) return fail("unknown tensor type");
  MU_TRY(const WhisperApi* api, load_whisper());
  const auto ggml = static_cast<ggml_type>(type);
  const std::int64_t block = api->ggml.blck_size(ggml);
  // For a type with blocks of 32, a row of 384 fills 12 blocks, but a row of 100 leaves 4 over and
  // is refused.
  if (block <= 0 || api->ggml.type_size(ggml) == 0 || dims.empty() || dims[0] % block != 0) {
    return fail("unusable tensor type");
  }
  std::int64_t bytes = static_cast<std::int64_t>(api->ggml.row_size(ggml, dims[0]));
  // A Q8_0 block of 32 values takes 34 bytes, so a 384 by 1536 tensor has rows of 408 bytes and
  // 626688 bytes in all. The product is not checked for overflow; check_tensor calls this only
  // once the dimensions match a spec built from range-checked hyper-parameters.
  for (std::size_t i = 1; i < dims.size(); ++i) bytes *= dims[i];
  return bytes;
}

// Checks one record: three counts, the dimensions, the name, then the data. Records may come in
// any order, as they are found by name.
Status check_tensor(Reader& in, std::map<std::string, const TensorSpec*>& missing) {
  MU_TRY(const auto n_dims, in.value<std::int32_t>("tensor headers"));
  MU_TRY(const auto name_length, in.value<std::int32_t>("tensor headers"));
  MU_TRY(const auto type, in.value<std::int32_t>("tensor headers"));
  if (n_dims < 1 || n_dims > 4 || name_length < 1 || name_length > kMaxNameBytes) {
    return fail("malformed tensor header");
  }
  std::vector<std::int64_t> dims;
  for (std::int32_t i = 0; i < n_dims; ++i) {
    MU_TRY(const auto dim, in.value<std::int32_t>("tensor headers"));
    dims.push_back(dim);
  }
  std::string name(static_cast<std::size_t>(name_length), '\0');
  MU_CHECK(in.read(name.data(), name_length, "tensor headers"));
  const auto found = missing.find(name);
  // Accepted names are erased from the map, so a second record of the same name ends up here too.
  if (found == missing.end()) return fail("unexpected or repeated tensor '" + name + "'");
  const TensorSpec& spec = *found->second;
  if (dims != spec.dims || type != spec.type) return fail("tensor '" + name + "' has the wrong shape or type");
  MU_TRY(const std::int64_t bytes, tensor_bytes(type, dims));
  // `spec` points into the caller's vector, not into the map, but `found` is invalid from here on.
  missing.erase(found);
  return in.skip(bytes, "tensor data");
}

Status check_tensors(Reader& in, const WhisperHparams& h) {
  // `missing` keeps pointers into this vector, so it must outlive the map and not be resized.
  const std::vector<TensorSpec> specs = expected_tensors(h, weight_type_for_ftype(h.ftype));
  std::map<std::string, const TensorSpec*> missing;
  for (const TensorSpec& spec : specs) missing.emplace(spec.name, &spec);
  while (!missing.empty()) {
    if (in.left() == 0) return fail("truncated: " + std::to_string(missing.size()) + " tensors missing");
    // Each pass either erases one entry or fails, so the loop ends.
    MU_CHECK(check_tensor(in, missing));
  }
  if (in.left() != 0) return fail("unexpected data after the last tensor");
  return {};
}

}  // namespace

Result<WhisperHparams> check_model_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(common::os_error_text(errno));
  // The size is taken by seeking to the end and back, so a file that cannot seek is refused.
  if (fseeko(file.get(), 0, SEEK_END) != 0) return fail(common::os_error_text(errno));
  const std::int64_t size = ftello(file.get());
  if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) return fail(common::os_error_text(errno));

  Reader in(file.get(), size);
  MU_TRY(const auto magic, in.value<std::uint32_t>("header"));
  if (magic != kGgmlFileMagic) return fail("not a whisper model (bad magic)");
  MU_TRY(const WhisperHparams hparams, read_hparams(in));
  MU_CHECK(check_mel_filters(in, hparams));
  MU_CHECK(check_vocabulary(in, hparams));
  MU_CHECK(check_tensors(in, hparams));
  return hparams;
}

}  // namespace transcription
