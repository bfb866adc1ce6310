// ggml's CPU backend is built once per instruction-set level beside the programs; the program
// loads the one this CPU runs best.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "transcription/media_fixtures.h"
#include "transcription/whisper_context.h"
#include <ggml-backend.h>

namespace {

namespace fs = std::filesystem;

// Finds the variants by file name alone, in whatever order the directory yields them.
std::vector<fs::path> built_cpu_variants() {
  std::vector<fs::path> variants;
  for (const auto& entry : fs::directory_iterator(MURMELO_TEST_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("libggml-cpu-") && name.ends_with(".so")) variants.push_back(entry.path());
  }
  return variants;
}

// What the variant scores on this CPU, as ggml asks it; 0 means it cannot run here.
int score_of(const fs::path& variant) {
  // RTLD_NOW makes an unresolved function fail here and not during a later call; RTLD_LOCAL keeps
  // the variants, which export the same names, from seeing each other's symbols.
  void* library = dlopen(variant.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    ADD_FAILURE() << dlerror();
    return 0;
  }
  const auto score = reinterpret_cast<int (*)()>(dlsym(library, "ggml_backend_score"));
  EXPECT_NE(score, nullptr) << variant;
  const int result = score != nullptr ? score() : 0;
  // Gives back this function's reference, so scoring a variant does not by itself keep it loaded.
  dlclose(library);
  return result;
}

// The backend registry of the variant; dlopen hands back the copy ggml already loaded, if any.
ggml_backend_reg_t registry_of(const fs::path& variant) {
  // The handle is not closed, which keeps the library mapped and the returned registry pointer
  // valid.
  void* library = dlopen(variant.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  const auto init = reinterpret_cast<ggml_backend_reg_t (*)()>(dlsym(library, "ggml_backend_init"));
  return init != nullptr ? init() : nullptr;
}

// Looks the feature list up through the registry and walks it to the entry with a null name. Only
// names are compared, not the values beside them; a registry without the list reports nothing.
bool reports_feature(ggml_backend_reg_t registry, const std::string& feature) {
  const auto features_of = reinterpret_cast<ggml_backend_get_features_t>(
      ggml_backend_reg_get_proc_address(registry, "ggml_backend_get_features"));
  if (features_of == nullptr) return false;
  for (const ggml_backend_feature* entry = features_of(registry); entry->name != nullptr; ++entry) {
    if (feature == entry->name) return true;
  }
  return false;
}

// Works out the best variant independently by scoring every one, then lets the program load its
// choice and compares the two registries by address.
TEST(WhisperBackends, TheCpuVariantThisMachineRunsBestIsTheOneLoaded) {
  const testing_support::BuiltProgramDir programs;
  const auto variants = built_cpu_variants();
  ASSERT_GE(variants.size(), 2u) << "the baseline and at least one wider variant";
  fs::path best;
  int best_score = 0;
  for (const auto& variant : variants) {
    // Starting from 0 with a strict comparison leaves out variants that cannot run here, and a tie
    // keeps the first one found.
    if (const int score = score_of(variant); score > best_score) {
      best = variant;
      best_score = score;
    }
  }
  ASSERT_GT(best_score, 0) << "the baseline runs on every x86-64 CPU";

  ASSERT_TRUE(transcription::load_whisper_backends());
  const ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  ASSERT_NE(cpu, nullptr);
  const ggml_backend_reg_t loaded = ggml_backend_dev_backend_reg(cpu);
  EXPECT_EQ(loaded, registry_of(best)) << "expected " << best.filename();
  EXPECT_EQ(ggml_backend_reg_count(), 1u) << "the CPU backend alone: no GPU driver is started";
#if defined(__x86_64__)
  // Asked at run time, so a CPU below this level skips the check and does not fail it.
  if (__builtin_cpu_supports("x86-64-v3")) {
    EXPECT_TRUE(reports_feature(loaded, "AVX2")) << "this CPU runs AVX2 code";
  }
#endif
  EXPECT_TRUE(transcription::load_whisper_backends()) << "a second call finds them loaded";
}

}  // namespace
