/*
 * Walks a model file from front to back and stops at the first thing that does not fit. A single
 * Reader carries the position through every step, so the checks must run in the order the sections
 * lie in the file. Three header values are kept because later sections are sized by them; the
 * tensors then run to the end of the file. Errors travel up as text through std::expected.
 */
#include "model_file_check.h"

#include <ggml.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <vector>

namespace parakeet_helper {

namespace {

using Check = std::expected<void, std::string>;

// Each count in the header is bounded far above any real model, so a damaged one is refused
// before it can size anything.
constexpr std::int64_t kMaxDimension = 1 << 24;
// Bounds both vocabulary tokens and tensor names, in bytes.
constexpr std::int32_t kMaxNameLength = 1024;

// Keeps position_ at or below size_: each read or skip compares its length with left() before
// moving, so the subtraction in left() cannot wrap.
class Reader {
 public:
  Reader(std::ifstream& file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t left() const { return size_ - position_; }
  bool at_end() const { return position_ == size_; }

  std::expected<std::int32_t, std::string> i32(const char* where) {
    if (left() < 4) return truncated(where);
    unsigned char bytes[4];
    file_.read(reinterpret_cast<char*>(bytes), 4);
    if (!file_) return truncated(where);
    position_ += 4;
    // Puts the bytes together as little-endian whatever the host's order. The top byte is widened
    // to unsigned first, so shifting it by 24 never reaches the sign bit of an int.
    return static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
  }

  std::expected<std::string, std::string> text(std::uint64_t length, const char* where) {
    // Tested before the string is allocated, so a length beyond the end of the file costs no
    // memory.
    if (left() < length) return truncated(where);
    std::string bytes(length, '\0');
    file_.read(bytes.data(), static_cast<std::streamsize>(length));
    if (!file_) return truncated(where);
    position_ += length;
    return bytes;
  }

  Check skip(std::uint64_t bytes, const char* where) {
    // This comparison is what finds missing data: seeking a file stream past its end does not fail
    // by itself.
    if (left() < bytes) return truncated(where);
    position_ += bytes;
    file_.seekg(static_cast<std::streamoff>(position_));
    if (!file_) return truncated(where);
    return {};
  }

 private:
  static std::unexpected<std::string> truncated(const char* where) {
    return std::unexpected(std::string("truncated in ") + where);
  }

  std::ifstream& file_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

std::unexpected<std::string> damaged(const std::string& what) { return std::unexpected(what); }

// Unwraps a result into a constant `var`, or returns its error from the enclosing function. It
// expands to several statements, so it needs a braced block around it.
#define CHECK_TRY(var, expr)                                              \
  auto var##_read = (expr);                                               \
  if (!var##_read) return std::unexpected(std::move(var##_read).error()); \
  const auto var = *var##_read

bool in_range(std::int64_t value, std::int64_t low) { return value >= low && value <= kMaxDimension; }

struct Hyperparameters {
  std::int32_t n_mels = 0;
  std::int32_t n_fft = 0;
  std::int32_t n_tdt_durations = 0;
};

// Reads all the values before judging any. The order of `names` is the order in the file, and the
// fixed indexes below rely on it: 2 and 3 are the state width and head count, 5 n_mels, 6 ftype, 7
// n_fft, 13 n_tdt_durations.
Check check_hyperparameters(Reader& reader, Hyperparameters& kept) {
  const char* names[] = {
      "n_vocab",       "n_audio_ctx", "n_audio_state", "n_audio_head",       "n_audio_layer",
      "n_mels",        "ftype",       "n_fft",         "subsampling_factor", "n_subsampling_channels",
      "n_conv_kernel", "n_pred_dim",  "n_pred_layers", "n_tdt_durations",    "n_max_tokens"};
  std::int32_t values[std::size(names)];
  for (std::size_t i = 0; i < std::size(names); ++i) {
    CHECK_TRY(value, reader.i32("the hyper-parameters"));
    values[i] = value;
  }
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (std::strcmp(names[i], "ftype") == 0) continue;
    if (!in_range(values[i], 1)) return damaged(std::string("bad hyper-parameter ") + names[i]);
  }
  // ggml packs a quantization version into ftype as a multiple of this factor, so the remainder is
  // the type itself. This is also why the range loop passes over ftype.
  const std::int32_t ftype = values[6] % GGML_QNT_VERSION_FACTOR;
  if (ftype < 0 || ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype)) == GGML_TYPE_COUNT) {
    return damaged("bad weight type");
  }
  // The range loop has already refused a head count below 1, so this cannot divide by zero.
  if (values[2] % values[3] != 0) return damaged("the attention heads do not divide the model width");
  kept = {values[5], values[7], values[13]};
  return {};
}

// A table of floats after its sizes, which must be `expected`: the engine trusts them to match.
Check check_float_table(Reader& reader, const char* where, std::initializer_list<std::int32_t> expected) {
  std::int64_t count = 1;
  for (const std::int32_t wanted : expected) {
    CHECK_TRY(size, reader.i32(where));
    if (size != wanted) return damaged(std::string("sizes in ") + where + " do not match the hyper-parameters");
    // With 80 mels and an n_fft of 512 the sizes must be 80 and 257, giving 20560 floats or 82240
    // bytes to skip. The header limits keep the product well within 64 bits.
    count *= size;
  }
  return reader.skip(static_cast<std::uint64_t>(count) * sizeof(float), where);
}

// The analysis window: at most one FFT long (the engine pads a shorter one).
Check check_window(Reader& reader, std::int32_t n_fft) {
  CHECK_TRY(length, reader.i32("the window"));
  if (length < 1 || length > n_fft) return damaged("bad window length");
  return reader.skip(static_cast<std::uint64_t>(length) * sizeof(float), "the window");
}

Check check_vocabulary(Reader& reader) {
  CHECK_TRY(count, reader.i32("the vocabulary"));
  if (!in_range(count, 1)) return damaged("bad vocabulary size");
  for (std::int32_t i = 0; i < count; ++i) {
    CHECK_TRY(length, reader.i32("the vocabulary"));
    // An empty token is allowed; only a negative or overlong length is refused.
    if (length < 0 || length > kMaxNameLength) return damaged("bad token length in the vocabulary");
    if (auto skipped = reader.skip(static_cast<std::uint64_t>(length), "the vocabulary"); !skipped) return skipped;
  }
  return {};
}

// Checks one tensor: three counts, the sizes, the name, then the data directly after it. `names`
// is shared by all calls so that a repeated name is caught.
Check check_tensor(Reader& reader, std::set<std::string>& names) {
  CHECK_TRY(dimensions, reader.i32("a tensor header"));
  CHECK_TRY(name_length, reader.i32("a tensor header"));
  CHECK_TRY(type, reader.i32("a tensor header"));
  if (dimensions < 1 || dimensions > 4) return damaged("a tensor with a bad number of dimensions");
  if (name_length < 1 || name_length > kMaxNameLength) return damaged("a tensor with a bad name length");
  // A block size of zero marks a type ggml no longer supports; refusing it here also protects the
  // division by `block` below.
  if (type < 0 || type >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(type)) == 0) {
    return damaged("a tensor of an unknown type");
  }
  std::int64_t elements = 1;
  for (std::int32_t i = 0; i < dimensions; ++i) {
    CHECK_TRY(size, reader.i32("a tensor header"));
    if (!in_range(size, 1)) return damaged("a tensor with a bad size");
    // Cannot overflow: the running product is at most INT32_MAX before each step and a size at
    // most 2^24, so the result stays below 2^55.
    elements *= size;
    // The engine counts elements in 32 bits.
    if (elements > INT32_MAX) return damaged("a tensor too large");
  }
  CHECK_TRY(name, reader.text(static_cast<std::uint64_t>(name_length), "a tensor header"));
  if (!names.insert(name).second) return damaged("tensor " + name + " given twice");
  const auto block = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
  if (static_cast<std::uint64_t>(elements) % block != 0) return damaged("tensor " + name + " splits a block");
  // Quantized types store whole blocks: 64 elements of Q8_0, at 32 elements and 34 bytes a block,
  // take 2 blocks or 68 bytes.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(elements) / block * ggml_type_size(static_cast<ggml_type>(type));
  return reader.skip(bytes, "the data of a tensor");
}

}  // namespace

std::expected<void, std::string> check_model_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return damaged(error.message());
  std::ifstream file(path, std::ios::binary);
  if (!file) return damaged(std::strerror(errno));
  Reader reader(file, size);

  CHECK_TRY(magic, reader.i32("the magic number"));
  if (static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC) return damaged("not a ggml model file");
  Hyperparameters hparams;
  if (auto checked = check_hyperparameters(reader, hparams); !checked) return checked;
  if (auto checked = check_float_table(reader, "the mel filters", {hparams.n_mels, hparams.n_fft / 2 + 1}); !checked) {
    return checked;
  }
  if (auto checked = check_window(reader, hparams.n_fft); !checked) return checked;
  if (auto skipped = reader.skip(static_cast<std::uint64_t>(hparams.n_tdt_durations) * 4, "the durations"); !skipped) {
    return skipped;
  }
  if (auto checked = check_vocabulary(reader); !checked) return checked;
  // The engine runs a file without tensors as an empty test model; a real download always has them.
  if (reader.at_end()) return damaged("no tensors");
  std::set<std::string> names;
  // Ends only when a tensor's data stops exactly at the end of the file. Stray bytes after the
  // last tensor are read as another header, so two of them give "truncated in a tensor header".
  while (!reader.at_end()) {
    if (auto checked = check_tensor(reader, names); !checked) return checked;
  }
  return {};
}

}  // namespace parakeet_helper
