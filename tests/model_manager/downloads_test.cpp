/*
 * Drives the model commands of an app against a local hub server and a temporary data folder, then
 * compares the answers, the progress events and the files left on disk. A test usually places a
 * body at the path of a model's URL, invokes the command and looks at all three. The cancel test
 * starts its download without waiting, so that other commands can run during it. The Parakeet
 * fixture adds helpers for models that have a folder and a completion marker of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "model_manager/catalogue.h"
#include "model_manager/download.h"
#include "model_manager/hub_server.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"

namespace {

namespace fs = std::filesystem;
using common::Json;
using model_manager::ModelSize;
using model_manager::ParakeetVariant;
using testing_support::HubFile;

using testing_support::Answer;

class Downloads : public ::testing::Test {
 protected:
  // Runs after all members are built, so hub_settings already holds the address of the running hub
  // and downloads go there.
  Downloads() { app.state().manage(std::make_shared<model_manager::DownloadState>(hub_settings)); }

  fs::path models() const { return data.path() / "Murmelo" / "models"; }
  fs::path parakeet(ParakeetVariant variant) const {
    return models() / "parakeet" / std::string(model_manager::parakeet_id(variant));
  }

  std::string path_of(const std::string& url) const { return url.substr(hub.base_url().size()); }
  void serve_whisper(ModelSize size, HubFile file) {
    hub.serve(path_of(model_manager::whisper_url(hub_settings, size)), file);
  }
  std::string url_of(const model_manager::ParakeetModelFile& file) const {
    return model_manager::parakeet_file_url(hub_settings, file);
  }

  // Starts a command without waiting for its answer.
  Answer start(const std::string& name, const Json& args) { return app.start(name, args); }
  // Pumps the app until the answer of start() arrives. On a timeout the expectation records the
  // failure and the caller gets an error, so an empty answer is never dereferenced.
  common::Result<Json> finish(const Answer& answer) {
    EXPECT_TRUE(app.pump_until([&] { return answer->has_value(); }));
    return answer->value_or(common::fail("no answer"));
  }

  // Holds the events of all downloads of this app so far, in order, so a test that fetches several
  // models has to filter by model.
  std::vector<Json> progress() const {
    std::vector<Json> payloads;
    for (const auto& event : app.events_named("model:progress")) payloads.push_back(event.payload);
    return payloads;
  }

  // Gives null when no row has this id. A field of null equals neither true nor false, so a
  // missing row fails the comparisons made on it.
  Json list_row(const std::string& model) {
    const auto rows = app.invoke("list_models");
    EXPECT_TRUE(rows) << rows.error();
    for (const auto& row : *rows) {
      if (row["model"] == model) return row;
    }
    return nullptr;
  }

  // The order of these members matters: data_home needs the folder, hub_settings needs the hub's
  // address, and the app comes last so that the environment is set before it is built. Destruction
  // runs the other way, so the app goes before the hub and the folder.
  testing_support::TempDir data;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  testing_support::HubServer hub;
  const model_manager::HubSettings hub_settings{.base_url = hub.base_url()};
  testing_support::WatchedApp app;
};

TEST_F(Downloads, ListingAnEmptyDataRootGivesSevenAbsentModelsAndMakesTheFolders) {
  const auto rows = app.invoke("list_models");
  ASSERT_TRUE(rows) << rows.error();
  // The whole answer is compared as text, which also fixes the order of the rows, the order of the
  // keys and a null size for an absent model.
  std::string expected = "[";
  for (const auto id : model_manager::kModelIds) {
    expected += std::string(expected.size() > 1 ? "," : "") + R"({"model":")" + std::string(id) +
                R"(","downloaded":false,"sizeBytes":null,"downloading":false})";
  }
  EXPECT_EQ(common::dump_compact(*rows), expected + "]");
  // Listing alone creates these folders; no download has run.
  EXPECT_TRUE(fs::is_directory(parakeet(ParakeetVariant::V0_6bV3)));
  EXPECT_TRUE(fs::is_directory(parakeet(ParakeetVariant::V1_1b)));
}

TEST_F(Downloads, AWhisperModelIsStreamedWithThrottledProgressThenListed) {
  // 3 * 262144 + 100 = 786532 bytes. Each step needs at least 262145 bytes, so at most three fit
  // (786435) and the final event makes four. Larger reads can leave only two steps: reads of 16384
  // bytes would report at 278528 and 557056.
  const std::string body(3 * 262144 + 100, 'w');
  serve_whisper(ModelSize::Tiny, {body});
  const auto answer = app.invoke("download_model", Json{{"model", "tiny"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  const auto events = progress();
  ASSERT_GE(events.size(), 3u) << "steps of more than 256 KiB, then the final event";
  ASSERT_LE(events.size(), 4u);
  std::uint64_t last = 0;
  // Leaves out the last event, which is checked as a whole below. Writing i + 1 avoids subtracting
  // from an unsigned size.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["done"], false);
    EXPECT_EQ(events[i]["total"], body.size());
    EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last + 262144) << "throttled";
    last = events[i]["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(common::dump_compact(events.back()), R"({"model":"tiny","downloaded":786532,"total":786532,"done":true})");
  EXPECT_EQ(testing_support::read_text(models() / "ggml-tiny.bin"), body);
  // The partial name must be gone once the body stands under its final name.
  EXPECT_FALSE(fs::exists(models() / "ggml-tiny.partial"));
  EXPECT_EQ(common::dump_compact(list_row("tiny")),
            R"({"model":"tiny","downloaded":true,"sizeBytes":786532,"downloading":false})");
}

TEST_F(Downloads, ProgressIsSentOnlyAfterMoreThan256KiB) {
  struct Case {
    ModelSize size;
    std::size_t bytes;
    std::size_t intermediate;
  };
  // Exactly 262144 bytes give no intermediate event, one byte more gives one. Each case takes its
  // own model, because a model that is already present would not be fetched again.
  for (const auto& c : {Case{ModelSize::Tiny, 262144, 0}, Case{ModelSize::Base, 262145, 1}}) {
    serve_whisper(c.size, {std::string(c.bytes, 'x')});
    const std::string model(model_manager::model_size_id(c.size));
    ASSERT_TRUE(app.invoke("download_model", Json{{"model", model}}));
    std::size_t intermediate = 0;
    for (const auto& event : progress()) {
      // Events of the previous case are still in the list, hence the filter on the model.
      if (event["model"] == model && event["done"] == false) ++intermediate;
    }
    EXPECT_EQ(intermediate, c.intermediate) << c.bytes;
  }
}

TEST_F(Downloads, WithoutContentLengthTheTotalIsZeroUntilTheEnd) {
  HubFile file{std::string(600000, 'c')};
  // The client is not told a size, so intermediate events carry 0 and the final one takes the
  // number of bytes received.
  file.send_length = false;
  serve_whisper(ModelSize::Small, file);
  ASSERT_TRUE(app.invoke("download_model", Json{{"model", "small"}}));
  const auto events = progress();
  // 600000 bytes pass the 262144 threshold at least once, so the first event is an intermediate
  // one.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["total"], 0);
  EXPECT_EQ(common::dump_compact(events.back()), R"({"model":"small","downloaded":600000,"total":600000,"done":true})");
}

TEST_F(Downloads, FailuresRejectWithoutADoneEvent) {
  // "base" gets no file at all, so the hub's 404 is the first case. This one answers 503 with an
  // empty body.
  serve_whisper(ModelSize::Medium, {"", 503});
  HubFile short_body{std::string(1000, 's')};
  // The announced length stays 1000 while 500 bytes are sent, which is where both numbers of the
  // expected message come from.
  short_body.cut_after = 500;
  serve_whisper(ModelSize::Large, short_body);
  struct Case {
    const char* model;
    const char* message;
    const char* partial;
  };
  for (const auto& c : {Case{"base", "HTTP 404 Not Found", "ggml-base.partial"},
                        Case{"medium", "HTTP 503 Service Unavailable", "ggml-medium.partial"},
                        Case{"large", "Incomplete download for ggml-large-v3.bin: expected 1000 bytes, got 500",
                             "ggml-large-v3.partial"}}) {
    const auto answer = app.invoke("download_model", Json{{"model", c.model}});
    ASSERT_FALSE(answer) << c.model;
    EXPECT_EQ(answer.error(), c.message);
    EXPECT_FALSE(fs::exists(models() / c.partial)) << "a short body must not be kept: " << c.model;
    // The listing must agree with the disk after a failure, not only the answer.
    EXPECT_EQ(list_row(c.model)["downloaded"], false);
  }
  // Also holds when there are no events, so this only rules out that a failed download reports its
  // end.
  for (const auto& event : progress()) EXPECT_EQ(event["done"], false);
}

TEST_F(Downloads, AChunkedBodyCutShortIsANetworkErrorNotAModel) {
  HubFile cut{std::string(400000, 'c')};
  // With no announced length there is no byte count to compare, so the cut has to be noticed from
  // the broken transfer itself. Otherwise 200000 of 400000 bytes would pass for a whole model.
  cut.send_length = false;
  cut.cut_after = 200000;
  serve_whisper(ModelSize::Small, cut);
  const auto answer = app.invoke("download_model", Json{{"model", "small"}});
  ASSERT_FALSE(answer);
  // Only the prefix is compared; the detail after it is left open.
  EXPECT_TRUE(answer.error().starts_with("Network error: ")) << answer.error();
  EXPECT_FALSE(fs::exists(models() / "ggml-small.bin"));
  EXPECT_EQ(list_row("small")["downloaded"], false);
}

TEST_F(Downloads, ACancelStopsAStalledDownloadAndRemovesItsPartialFile) {
  HubFile stalling{std::string(1 << 20, 'p')};
  // 300000 is above the 262144 threshold, so one progress event goes out before the stall, and the
  // test can wait for it to know that the download is under way.
  stalling.stall_after = 300000;
  serve_whisper(ModelSize::Medium, stalling);
  // start() is needed here: the download cannot answer while the hub stalls, and the commands
  // below have to run meanwhile.
  const auto download = start("download_model", Json{{"model", "medium"}});
  ASSERT_TRUE(app.wait_for_events("model:progress", 1)) << "the first 256 KiB arrive before the stall";
  EXPECT_EQ(list_row("medium")["downloading"], true);

  // The refused second request must leave the first one running, which the cancel below shows by
  // succeeding.
  const auto second = app.invoke("download_model", Json{{"model", "medium"}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Already downloading");

  ASSERT_TRUE(app.invoke("cancel_model_download", Json{{"model", "medium"}}));
  // Two answers belong to a cancel: the command's own success and the error of the download.
  // Waiting for the second puts the checks of the partial file and the listing after the
  // download's end.
  const auto answer = finish(download);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Cancelled");
  const auto last = progress().back();
  // Unlike the other failures, a cancel does send a done event, marked as cancelled. Its total is
  // still the announced 1048576 bytes.
  EXPECT_EQ(last["done"], true);
  EXPECT_EQ(last["cancelled"], true);
  EXPECT_EQ(last["total"], 1 << 20);
  EXPECT_FALSE(fs::exists(models() / "ggml-medium.partial"));
  EXPECT_EQ(list_row("medium")["downloading"], false);

  // The finished cancel has cleared the running entry, so the same request now has nothing to
  // stop.
  const auto again = app.invoke("cancel_model_download", Json{{"model", "medium"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Not downloading: medium");
}

TEST_F(Downloads, AStalledConnectionEndsWithANetworkError) {
  // A second app with its own download state, because the one of the fixture was built without the
  // one-second stall limit. Both use the same hub and data folder.
  testing_support::WatchedApp impatient;
  impatient.state().manage(std::make_shared<model_manager::DownloadState>(
      model_manager::HubSettings{.base_url = hub.base_url(), .stall_secs = 1}));
  HubFile stalling{std::string(1000, 'p')};
  // Ten bytes stay far below the progress threshold, so the download ends without any event.
  stalling.stall_after = 10;
  serve_whisper(ModelSize::Base, stalling);
  const auto answer = impatient.invoke("download_model", Json{{"model", "base"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Network error: ")) << answer.error();
  EXPECT_TRUE(impatient.events_named("model:progress").empty());
}

TEST_F(Downloads, APresentModelIsNotFetchedAgain) {
  // The content is no real model: a file with bytes in it under the final name is enough to count
  // as present here. The command then succeeds without a request and without even a final event.
  testing_support::write_text(models() / "ggml-small.bin", "already here");
  const auto answer = app.invoke("download_model", Json{{"model", "small"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(progress().empty());
}

TEST_F(Downloads, UnknownModelsAreRefusedByEveryCommand) {
  for (const char* command : {"download_model", "delete_model"}) {
    // The id differs from a known one only by its capital letter, and it is quoted back unchanged.
    const auto answer = app.invoke(command, Json{{"model", "Tiny"}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "Unknown model: Tiny") << command;
  }
  // A huge argument is quoted by its first 200 characters only.
  const std::string quoted = std::string(200, 'x') + "\u2026";
  // Cancel words its refusal differently: an unknown id is reported as not downloading, just like
  // a known one that is idle.
  for (const auto& [command, error] :
       {std::pair{"download_model", "Unknown model: " + quoted}, std::pair{"delete_model", "Unknown model: " + quoted},
        std::pair{"cancel_model_download", "Not downloading: " + quoted}}) {
    // The argument has 1048576 characters, so an answer that quoted it whole would carry all of it
    // back.
    const auto answer = app.invoke(command, Json{{"model", std::string(1 << 20, 'x')}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), error) << command;
  }
  // A missing key is refused while the arguments are read, so the message names the key and not an
  // unknown model.
  const auto missing_arg = app.invoke("download_model", Json::object());
  ASSERT_FALSE(missing_arg);
  EXPECT_EQ(missing_arg.error(),
            "invalid args `model` for command `download_model`: command download_model missing required key model");
}

TEST_F(Downloads, DeletingRemovesTheModelButNeverFailsOnAbsence) {
  // Nothing has been written yet, so this is the delete of an absent model, and it must succeed.
  ASSERT_TRUE(app.invoke("delete_model", Json{{"model", "large"}}));
  testing_support::write_text(models() / "ggml-large-v3.bin", "model");
  testing_support::write_text(models() / "ggml-large-v3.partial", "half");
  ASSERT_TRUE(app.invoke("delete_model", Json{{"model", "large"}}));
  EXPECT_FALSE(fs::exists(models() / "ggml-large-v3.bin"));
  EXPECT_TRUE(fs::exists(models() / "ggml-large-v3.partial")) << "a partial download is not the model";

  // A Parakeet model is removed with its whole folder, so the partial file in it goes too, unlike
  // the Whisper partial above.
  testing_support::write_text(parakeet(ParakeetVariant::V1_1b) / "vocab.json.partial", "x");
  ASSERT_TRUE(app.invoke("delete_model", Json{{"model", "parakeet-tdt-1.1b"}}));
  EXPECT_FALSE(fs::exists(parakeet(ParakeetVariant::V1_1b)));
}

// Adds helpers that cover every file a variant lists, on the hub or on disk, so tests do not
// depend on the number of files.
class ParakeetDownloads : public Downloads {
 protected:
  void serve_all(ParakeetVariant variant, std::size_t bytes) {
    for (const auto& file : model_manager::parakeet_files(variant)) {
      hub.serve(path_of(url_of(file)), {std::string(bytes, 'k')});
    }
  }
  // Writes no marker, which leaves the state of a download whose files are complete but which was
  // not finished.
  void write_all(ParakeetVariant variant, const std::string& content) {
    for (const auto& file : model_manager::parakeet_files(variant)) {
      testing_support::write_text(parakeet(variant) / file.relative_path, content);
    }
  }
};

TEST_F(ParakeetDownloads, AllFilesPresentWithoutMarkerOnlyWritesTheMarker) {
  write_all(ParakeetVariant::V0_6bV3, "12345");
  // The files alone do not count as a model; the marker is required as well.
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["downloaded"], false);
  ASSERT_TRUE(app.invoke("download_model", Json{{"model", "parakeet-tdt-0.6b-v3"}}));
  EXPECT_TRUE(hub.requests().empty());
  // The single event is the final one, and its 5 bytes are the size of "12345" already on disk,
  // since nothing was fetched.
  ASSERT_EQ(progress().size(), 1u);
  EXPECT_EQ(common::dump_compact(progress().front()),
            R"({"model":"parakeet-tdt-0.6b-v3","downloaded":5,"total":5,"done":true})");
  EXPECT_EQ(testing_support::read_text(parakeet(ParakeetVariant::V0_6bV3) / ".download-complete"), "ok");
  EXPECT_EQ(common::dump_compact(list_row("parakeet-tdt-0.6b-v3")),
            R"({"model":"parakeet-tdt-0.6b-v3","downloaded":true,"sizeBytes":5,"downloading":false})");
}

TEST_F(ParakeetDownloads, TheModelFileIsTheGgmlFileOfTheParakeetEngine) {
  const auto files = model_manager::parakeet_files(ParakeetVariant::V0_6bV3);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].relative_path, "parakeet-tdt-0.6b-v3-f16.bin");
  serve_all(ParakeetVariant::V0_6bV3, 600000);
  ASSERT_TRUE(app.invoke("download_model", Json{{"model", "parakeet-tdt-0.6b-v3"}}));
  // Comparing the whole request list shows that one request was made and that it went to this
  // file.
  EXPECT_EQ(hub.requests(), std::vector<std::string>{path_of(url_of(files[0]))});
  EXPECT_EQ(fs::file_size(parakeet(ParakeetVariant::V0_6bV3) / files[0].relative_path), 600000u);
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["sizeBytes"], 600000);
  EXPECT_EQ(common::dump_compact(progress().back()),
            R"({"model":"parakeet-tdt-0.6b-v3","downloaded":600000,"total":600000,"done":true})");
}

TEST_F(ParakeetDownloads, AModelTheEngineCannotRunIsListedButNeverFetched) {
  // Puts any file the variant lists on the hub, so the refusal cannot come from a missing file
  // there.
  serve_all(ParakeetVariant::V1_1b, 100);
  const auto answer = app.invoke("download_model", Json{{"model", "parakeet-tdt-1.1b"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(
      answer.error(),
      "parakeet-tdt-1.1b cannot run on Linux yet: there is no model file of it for whisper.cpp's Parakeet engine");
  // The refusal comes before any request or event, while the row stays in the listing as an absent
  // model.
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(common::dump_compact(list_row("parakeet-tdt-1.1b")),
            R"({"model":"parakeet-tdt-1.1b","downloaded":false,"sizeBytes":null,"downloading":false})");
}

TEST_F(ParakeetDownloads, AMarkerWithAnEmptyRequiredFileIsNotDownloaded) {
  write_all(ParakeetVariant::V0_6bV3, "data");
  testing_support::write_text(parakeet(ParakeetVariant::V0_6bV3) / ".download-complete", "ok");
  // Confirms that marker and content together count as downloaded, so the change below is due to
  // the emptied file alone.
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["downloaded"], true);
  const auto files = model_manager::parakeet_files(ParakeetVariant::V0_6bV3);
  // The marker stays in place here; an empty file must outweigh it.
  testing_support::write_text(parakeet(ParakeetVariant::V0_6bV3) / files[0].relative_path, "");
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["downloaded"], false);
}

TEST_F(ParakeetDownloads, AnEmptyFileLeftByAnEarlierRunIsFetchedAgain) {
  const auto variant = ParakeetVariant::V0_6bV3;
  const auto files = model_manager::parakeet_files(variant);
  serve_all(variant, 1000);
  // An existing file of 0 bytes must not be skipped as if it were present.
  testing_support::write_text(parakeet(variant) / files[0].relative_path, "");

  ASSERT_TRUE(app.invoke("download_model", Json{{"model", "parakeet-tdt-0.6b-v3"}}));
  EXPECT_EQ(hub.requests(), std::vector<std::string>{path_of(url_of(files[0]))});
  const auto events = progress();
  // 1000 bytes are far below the 256 KiB step, so the first event marks the end of a file, not a
  // throttled step. A Whisper download of this size sends only its final event.
  ASSERT_EQ(events.size(), 2u) << "one for the fetched file, then the final one";
  EXPECT_EQ(common::dump_compact(events.front()),
            R"({"model":"parakeet-tdt-0.6b-v3","downloaded":1000,"total":1000,"done":false})");
  EXPECT_EQ(common::dump_compact(events.back()),
            R"({"model":"parakeet-tdt-0.6b-v3","downloaded":1000,"total":1000,"done":true})");
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["sizeBytes"], 1000);
}

TEST_F(ParakeetDownloads, FailuresNameTheFileAndLeaveNoCompleteModel) {
  const auto variant = ParakeetVariant::V0_6bV3;
  const auto files = model_manager::parakeet_files(variant);
  hub.serve(path_of(url_of(files[0])), {"", 404});
  auto answer = app.invoke("download_model", Json{{"model", "parakeet-tdt-0.6b-v3"}});
  ASSERT_FALSE(answer);
  // The file name is part of the message here, while a Whisper model reports the status alone.
  EXPECT_EQ(answer.error(), "HTTP 404 Not Found while downloading " + files[0].relative_path);
  EXPECT_FALSE(fs::exists(parakeet(variant) / ".download-complete"));

  HubFile cut{std::string(100, 'z')};
  cut.cut_after = 40;
  // Replaces the 404 at the same path. The second attempt also shows that the failed one did not
  // stay registered as running, which would answer "Already downloading".
  hub.serve(path_of(url_of(files[0])), cut);
  answer = app.invoke("download_model", Json{{"model", "parakeet-tdt-0.6b-v3"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Incomplete download for " + files[0].relative_path + ": expected 100 bytes, got 40");
  // The 40 bytes received may stay under neither name: a later run would take a non-empty file for
  // a complete one.
  EXPECT_FALSE(fs::exists(parakeet(variant) / (files[0].relative_path + ".partial")));
  EXPECT_FALSE(fs::exists(parakeet(variant) / files[0].relative_path));
  for (const auto& event : progress()) EXPECT_EQ(event["done"], false);
  EXPECT_EQ(list_row("parakeet-tdt-0.6b-v3")["downloaded"], false);
}

}  // namespace
