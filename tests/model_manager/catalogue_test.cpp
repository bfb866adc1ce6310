/*
 * Checks how model ids are parsed and which download addresses are built from them, by comparing
 * return values only, with no server behind it.
 */
#include "model_manager/catalogue.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelCatalogue, OnlyTheExactLowerCaseIdsAreWhisperSizes) {
  EXPECT_EQ(model_manager::model_size_from_str("tiny"), model_manager::ModelSize::Tiny);
  EXPECT_EQ(model_manager::model_size_from_str("large"), model_manager::ModelSize::Large);
  // Near misses: another case, a suffix, a trailing space, nothing at all, the name used in the
  // file of the large model, and an id of the other model family.
  for (const char* other : {"Tiny", "tiny.en", "small ", "", "large-v3", "parakeet-tdt-1.1b"}) {
    EXPECT_FALSE(model_manager::model_size_from_str(other)) << other;
  }
  EXPECT_EQ(model_manager::parakeet_variant_from_str("parakeet-tdt-1.1b"), model_manager::ParakeetVariant::V1_1b);
  EXPECT_FALSE(model_manager::parakeet_variant_from_str("parakeet-tdt-0.6b"));
}

TEST(ModelCatalogue, UrlsFollowTheHubPattern) {
  const model_manager::HubSettings hub{.base_url = "http://127.0.0.1:9"};
  // The id "large" and the file name differ: the file carries "large-v3", which the parser above
  // refuses as an id.
  EXPECT_EQ(model_manager::whisper_url(hub, model_manager::ModelSize::Large),
            std::string("http://127.0.0.1:9/") + MURMELO_WHISPER_REPOSITORY + "/resolve/main/ggml-large-v3.bin");
  const auto files = model_manager::parakeet_files(model_manager::ParakeetVariant::V0_6bV3);
  // Ends the test before front() is called on an empty list.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(model_manager::parakeet_file_url(hub, files.front()), std::string("http://127.0.0.1:9/") +
                                                                      MURMELO_PARAKEET_TDT_0_6B_V3_REPOSITORY +
                                                                      "/resolve/main/parakeet-tdt-0.6b-v3-f16.bin");
  EXPECT_FALSE(model_manager::parakeet_unavailable_text(model_manager::ParakeetVariant::V0_6bV3));
  EXPECT_TRUE(model_manager::parakeet_unavailable_text(model_manager::ParakeetVariant::V1_1b));
}

}  // namespace
