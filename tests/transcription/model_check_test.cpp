/*
 * Damages copies of the generated whisper model at known byte offsets, writes them to a temporary
 * folder and expects the checker to refuse each with its exact reason. The same model, cut at many
 * lengths, also goes through the real open, which must answer with one general error. Both routes
 * accept the intact model too, so a refusal cannot be put down to the setup. The override of the
 * program folder has to be alive while a model is checked or opened.
 */
#include "transcription/model_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/temp_dir.h"
#include "transcription/media_fixtures.h"
#include "transcription/whisper_context.h"

namespace {

using testing_support::TempDir;

std::string model_bytes() {
  std::ifstream in(testing_support::test_whisper_model(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put_i32(std::string& bytes, std::size_t offset, std::int32_t value) {
  // The replacement has the same length, so every later offset stays valid. The value is stored in
  // the machine's own byte order.
  bytes.replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
}

std::filesystem::path write_model(const TempDir& dir, const std::string& bytes, const std::string& name = "model.bin") {
  const auto path = dir / name;
  // The temporary stream closes at the end of this statement, so the data is flushed before the
  // path is returned. An earlier file of the same name is overwritten.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Offsets in the generated model: magic, eleven hyper-parameters, then the mel filters.
constexpr std::size_t kVocabOffset = 4 + 11 * 4 + 8 + 80 * 201 * 4;

std::size_t first_tensor_name(const std::string& bytes) { return bytes.find("encoder.positional_embedding"); }

TEST(ModelCheck, TheGeneratedModelPasses) {
  const testing_support::BuiltProgramDir programs;  // whisper.cpp's ggml, which sizes the tensors, loads from there
  const auto checked = transcription::check_model_file(testing_support::test_whisper_model());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->n_vocab, 51865);
  EXPECT_EQ(checked->n_mels, 80);
}

TEST(ModelCheck, DamagedFilesAreRefusedWithTheirReason) {
  const testing_support::BuiltProgramDir programs;
  const std::string good = model_bytes();
  const std::size_t name_at = first_tensor_name(good);
  // Later offsets are computed from this position, so a model without the tensor must stop the
  // test here.
  ASSERT_NE(name_at, std::string::npos);
  // Five four-byte fields stand right before the name, so the header starts 20 bytes earlier:
  // n_dims at +0, name length at +4, type at +8, dimensions at +12 and +16.
  const std::size_t tensor_at = name_at - 4 * 5;  // n_dims, name length, type, two dimensions

  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty file", [](std::string) { return std::string(); }, "truncated in the header"},
      {"wrong magic",
       [](std::string b) {
         b[0] = 'x';
         return b;
       },
       "not a whisper model (bad magic)"},
      {"cut in the hyper-parameters", [](std::string b) { return b.substr(0, 20); },
       "truncated in the hyper-parameters"},
      {"vocabulary size too small",
       [](std::string b) {
         // Parameter i, counted from 0, lies at 4 + 4 * i, behind the magic: byte 4 here, 20 for
         // the layer count, 28 for the text width and 44 for the weight type.
         put_i32(b, 4, 100);
         return b;
       },
       "hyper-parameters out of range"},
      {"negative layer count",
       [](std::string b) {
         put_i32(b, 4 + 4 * 4, -1);
         return b;
       },
       "hyper-parameters out of range"},
      {"text and audio widths differ",
       [](std::string b) {
         put_i32(b, 4 + 6 * 4, 64);
         return b;
       },
       "inconsistent hyper-parameters"},
      {"unknown weight type",
       [](std::string b) {
         put_i32(b, 4 + 10 * 4, 99);
         return b;
       },
       "unsupported weight type 99"},
      {"mel filter width",
       [](std::string b) {
         // Bytes 48 to 55 hold the two filter dimensions, 80 and 201 in the good model; this
         // overwrites the second.
         put_i32(b, 52, 300);
         return b;
       },
       "mel filters do not match the model"},
      {"cut in the mel filters", [](std::string b) { return b.substr(0, 1000); }, "truncated in the mel filters"},
      {"vocabulary count too large",
       [](std::string b) {
         // The header still declares 51865 entries, so this count exceeds it.
         put_i32(b, kVocabOffset, 60000);
         return b;
       },
       "vocabulary size out of range"},
      {"huge token length",
       [](std::string b) {
         // The length claims 1 GiB, yet the expected reason is the limit and not truncation: the
         // length has to be judged before that many bytes are read.
         put_i32(b, kVocabOffset + 4, 1 << 30);
         return b;
       },
       "vocabulary entry too long"},
      {"cut in the vocabulary", [](std::string b) { return b.substr(0, kVocabOffset + 5000); },
       "truncated in the vocabulary"},
      {"cut in a tensor header", [&](std::string b) { return b.substr(0, tensor_at + 6); },
       "truncated in the tensor headers"},
      {"cut in tensor data", [&](std::string b) { return b.substr(0, name_at + 28 + 1000); },
       "truncated in the tensor data"},
      {"cut after the vocabulary", [&](std::string b) { return b.substr(0, tensor_at); },
       "truncated: 50 tensors missing"},
      {"renamed tensor",
       [&](std::string b) {
         // One letter changes and the name keeps its length, so the header still parses and only
         // the lookup by name can fail.
         b[name_at] = 'X';
         return b;
       },
       "unexpected or repeated tensor 'Xncoder.positional_embedding'"},
      {"wrong tensor shape",
       [&](std::string b) {
         put_i32(b, tensor_at + 12, 33);
         return b;
       },
       "tensor 'encoder.positional_embedding' has the wrong shape or type"},
      {"wrong tensor type",
       [&](std::string b) {
         put_i32(b, tensor_at + 8, 1);
         return b;
       },
       "tensor 'encoder.positional_embedding' has the wrong shape or type"},
      {"malformed tensor header",
       [&](std::string b) {
         put_i32(b, tensor_at, 9);
         return b;
       },
       "malformed tensor header"},
      {"no blank token",
       [](std::string b) {
         // Token 220 is the lone space whisper.cpp suppresses at the start of every window.
         std::size_t at = kVocabOffset + 4;
         // Each entry is a four-byte length followed by its text, so 220 steps from the first
         // entry reach token 220. Only the lowest length byte is read, which is enough while the
         // skipped tokens are shorter than 128 bytes.
         for (int i = 0; i < 220; ++i) at += 4 + static_cast<std::uint32_t>(b[at]);
         b[at + 4] = 'x';
         return b;
       },
       "vocabulary has no blank token"},
      {"trailing bytes", [](std::string b) { return b + std::string(12, '\0'); },
       "unexpected data after the last tensor"},
      {"last tensor cut short",
       [](std::string b) {
         b.pop_back();
         return b;
       },
       "truncated in the tensor data"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The damage function gets its own copy, so the good bytes stay intact for the next case.
    const auto path = write_model(dir, c.damage(good));
    const auto checked = transcription::check_model_file(path);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.message) << c.name;
  }
}

TEST(ModelCheck, AMissingFileGivesTheSystemText) {
  const auto checked = transcription::check_model_file("/nonexistent/ggml-tiny.bin");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "No such file or directory (os error 2)");
}

// whisper.cpp itself accepts many of these files and then aborts or runs on garbage; the open
// must refuse every one of them and leave the process running.
TEST(ModelCheck, EveryTruncationFailsToOpenWithoutTakingTheProcessDown) {
  const std::string good = model_bytes();
  TempDir dir;
  const testing_support::BuiltProgramDir programs;
  // These cuts fall on or beside the borders of the format: 3 and 4 around the end of the magic,
  // 47 and 48 around the end of the hyper-parameters, 60 just inside the mel filter values.
  std::vector<std::size_t> cuts = {0, 3, 4, 47, 48, 60, kVocabOffset, kVocabOffset + 4, first_tensor_name(good)};
  // Adds 39 evenly spaced cuts, from one fortieth of the file to thirty-nine fortieths, so that
  // places inside the tensors are covered as well.
  for (std::size_t step = 1; step < 40; ++step) cuts.push_back(good.size() * step / 40);
  cuts.push_back(good.size() - 1);
  for (const std::size_t cut : cuts) {
    const auto path = write_model(dir, good.substr(0, cut));
    const auto context = transcription::open_context_with(path.string(), false);
    ASSERT_FALSE(context) << "cut at " << cut;
    EXPECT_EQ(context.error(), "model load failed") << "cut at " << cut;
  }
  // Opening the whole file last, in the same process, shows that the failures came from the cuts
  // and left the loader usable.
  const auto whole = transcription::open_context_with(write_model(dir, good).string(), false);
  EXPECT_TRUE(whole) << "the untouched model still opens";
}

}  // namespace
