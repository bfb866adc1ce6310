// The diarizer's parameters file in the model folder: written from the built-in copy, used as it
// is when present, downloaded whole (through a ".partial" name) when a repository is configured.
#include "parameters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using speaker_helper::kParametersFileName;
using speaker_helper::load_parameters;
using speaker_helper::ParameterSource;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

TEST(DiarizerParameters, TheBuiltInCopyIsWrittenOnceAndATunedFileIsUsed) {
  TempDir folder;
  // Neither of these two folders exists yet, so loading has to create both levels.
  const fs::path cache = folder / "speaker-diarization" / "cache";
  const auto first = load_parameters(ParameterSource{cache, "", ""});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_text(cache / kParametersFileName), speaker_helper::builtin_parameters_text());
  EXPECT_EQ(first->split_separation, speaker_helper::DiarizerParameters{}.split_separation);

  // This replaces the file the first load wrote. The second load must take its two known keys,
  // pass over the unknown one, and fill in the rest from the defaults.
  write_text(cache / kParametersFileName, R"({"splitSeparation":0.9,"windowMs":2000,"unknown":1})");
  const auto tuned = load_parameters(ParameterSource{cache, "", ""});
  ASSERT_TRUE(tuned) << tuned.error();
  EXPECT_EQ(tuned->split_separation, 0.9);
  EXPECT_EQ(tuned->window_ms, 2000);
  EXPECT_EQ(tuned->mel_bands, speaker_helper::DiarizerParameters{}.mel_bands) << "a missing key keeps its value";
}

TEST(DiarizerParameters, BadFilesAreRefused) {
  // Each text is paired with its complete message: a wrong type, a number out of range, a boolean
  // where a number belongs, and valid JSON that is not an object.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"windowMs":"long"})", "diarizer parameters: windowMs: invalid type: string \"long\", expected i64"},
      {R"({"windowMs":5})", "diarizer parameters: windowMs must be from 100 to 30000"},
      {R"({"splitSeparation":true})",
       "diarizer parameters: splitSeparation: invalid type: boolean `true`, expected a number"},
      {R"([1])", "diarizer parameters: expected a JSON object"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = speaker_helper::parse_parameters(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message);
  }
  // What follows the prefix is the JSON library's own wording, so only the beginning is compared.
  EXPECT_TRUE(speaker_helper::parse_parameters("{").error().starts_with("diarizer parameters: [json.exception"));
}

// Each test gets its own server, folder and list of paths. Members are destroyed in reverse order,
// so the server goes before `paths_`, which its handler writes to.
class ParameterDownload : public ::testing::Test {
 protected:
  fs::path cache() const { return folder_ / "cache"; }
  std::vector<std::string> paths_;
  TempDir folder_;
  testing_support::LoopbackServer hub_;
};

TEST_F(ParameterDownload, FetchesTheFileFromTheRepositoryOnce) {
  // The handler answers every path, so a wrongly built address shows up in `paths_` instead of as
  // a 404.
  hub_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    paths_.push_back(request.path);
    response.set_content(R"({"splitSeparation":0.8})", "application/json");
  });
  hub_.start();
  const ParameterSource source{cache(), hub_.base_url(), "owner/diarizer"};
  const auto loaded = load_parameters(source);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->split_separation, 0.8);
  EXPECT_EQ(paths_, std::vector<std::string>{"/owner/diarizer/resolve/main/classical-diarizer-v1.json"});
  EXPECT_FALSE(fs::exists(cache() / (std::string(kParametersFileName) + ".partial")));
  // The same source is loaded again with the server still running, so a second fetch would be
  // recorded as a second path.
  ASSERT_TRUE(load_parameters(source));
  EXPECT_EQ(paths_.size(), 1u) << "a file in the cache is not fetched again";
}

TEST_F(ParameterDownload, AFailedDownloadLeavesNothingBehind) {
  hub_.server().Get(R"(/missing/.*)",
                    [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  // This download succeeds as a transfer but carries JSON that is cut off, so it can only fail
  // once the text is parsed.
  hub_.server().Get(R"(/broken/.*)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"windowMs\":", "application/json");
  });
  hub_.start();
  const std::string url = hub_.base_url() + "/missing/resolve/main/classical-diarizer-v1.json";
  const auto missing = load_parameters(ParameterSource{cache(), hub_.base_url(), "missing"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "download " + url + ": 404 Not Found");
  const auto broken = load_parameters(ParameterSource{cache(), hub_.base_url(), "broken"});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().find("diarizer parameters: ") != std::string::npos) << broken.error();
  // A text that does not parse must therefore not stay in the cache, where the next load would
  // find it. The check also needs the folder to exist, as is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(cache())) << "neither a file nor a .partial is left";
}

TEST_F(ParameterDownload, OfflineTheFirstRunFailsWithOneLine) {
  // Starting the server yields a real address, and stopping it leaves nothing listening there, so
  // the connection fails without leaving the machine.
  hub_.start();
  const std::string closed = hub_.base_url();
  hub_.server().stop();
  const auto offline = load_parameters(ParameterSource{cache(), closed, "owner/diarizer"});
  ASSERT_FALSE(offline);
  // The rest of the message is the connection error, so only the part with the address is fixed,
  // along with its being a single line.
  EXPECT_TRUE(offline.error().starts_with("download " + closed + "/owner/diarizer/resolve/main/")) << offline.error();
  EXPECT_EQ(offline.error().find('\n'), std::string::npos);
  EXPECT_FALSE(common::is_regular_file(cache() / kParametersFileName));
}

}  // namespace
