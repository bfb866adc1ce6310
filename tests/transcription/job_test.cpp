/*
 * Runs whole transcription jobs against a small test model and checks each one from four sides:
 * the command's answer, the events sent, the transcript in the library and the files left on disk.
 * Tests that need real speech make a clip, while those about cancelling and job ids replace the
 * decoder with a generated tone, so that length and timing are under their control. A job should
 * leave the table of running jobs when it ends, which several tests check last. The rules for
 * sensitivity, GPU mode, titles and prompt length are tested at the end as plain functions,
 * without an app.
 */
#include "transcription/job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "commands/command_table.h"
#include "history/db.h"
#include "history/transcripts.h"
#include "lib/dispatcher.h"
#include "media_support/media_fixtures.h"
#include "model_manager/catalogue.h"
#include "support/path_flipper.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/audio_source.h"
#include "transcription/commands.h"
#include "transcription/job_fixture.h"
#include "transcription/media_fixtures.h"
#include "transcription/prompt.h"

namespace {

namespace fs = std::filesystem;
using common::Json;
using testing_support::Answer;

std::vector<float> tone(std::size_t seconds) {
  std::vector<float> samples(seconds * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * std::sin(static_cast<float>(i) * 0.37f);
  return samples;
}

using Jobs = testing_support::TranscriptionJobs;

TEST_F(Jobs, AFileGoesFromStartToDoneAndIntoTheLibrary) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Good morning. The weather is fine today.");
  // The optional arguments are given in their emptiest forms here: an empty prompt and a null GPU
  // mode must both be accepted.
  const auto answer = app.invoke("start_transcription", Json{{"jobId", "job_a"},
                                                             {"path", clip.string()},
                                                             {"model", "tiny"},
                                                             {"language", "auto"},
                                                             {"initialPrompt", ""},
                                                             {"sensitivity", "high"},
                                                             {"gpuMode", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  const auto events = app.events();
  // The first and last events are looked at separately, so there must be at least two: the opening
  // progress event and the ending.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(common::dump_compact(events.front().payload), R"({"jobId":"job_a","percent":0})");
  EXPECT_EQ(events.back().name, "transcription:done");
  ASSERT_EQ(endings("job_a").size(), 1u);
  const Json done = events.back().payload;
  // The keys are collected in the order they are sent, so the comparison also fails if that order
  // changes or a key is added.
  std::vector<std::string> keys;
  for (const auto& item : done.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"jobId", "segments", "detectedLanguage"}));
  // The request said "auto", so the event has to name a language that the run found.
  EXPECT_FALSE(done["detectedLanguage"].get<std::string>().empty());

  const auto stored = history::get_transcript(*db, "job_a");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->summary.file_path, clip.string());
  EXPECT_EQ(stored->summary.file_name, "speech.wav");
  EXPECT_EQ(stored->summary.model, "tiny");
  EXPECT_EQ(stored->summary.language, "auto") << "the requested language is stored, not the detected one";
  EXPECT_FALSE(stored->initial_prompt) << "an empty prompt counts as none";
  EXPECT_EQ(stored->summary.source_type, "file");
  // The stored segments are turned back into the event's JSON form, so anything lost on the way
  // into or out of the database shows up here.
  EXPECT_EQ(transcription::segments_json(stored->segments), done["segments"]);
  // The finished job must have left the table, or its id would still count as running.
  EXPECT_TRUE(state->jobs.empty());
  EXPECT_TRUE(fs::exists(clip));
}

TEST_F(Jobs, JobsThatCannotRunFailOnceWithTheRejectionText) {
  const fs::path media = data.path() / "talk.wav";
  // This is text, not audio, so a job that gets as far as decoding fails with ffmpeg's message.
  // The jobs turned down for their model or path show other messages because they stop before
  // that.
  testing_support::write_text(media, "not looked at");
  // Empty files at the expected paths are enough for this model to count as downloaded, which lets
  // its job pass that check and fail in the decoder instead.
  for (const auto& file : model_manager::parakeet_files(model_manager::ParakeetVariant::V0_6bV3)) {
    testing_support::write_text(models() / "parakeet" / "parakeet-tdt-0.6b-v3" / file.relative_path, "");
  }
  // `extra` holds what sets a case apart and is laid over the arguments that the cases share.
  struct Case {
    std::string job_id;
    Json extra;
    std::string message;
  };
  // Model names are matched exactly: "Tiny" is unknown although "tiny" is installed. "small" is a
  // known name without a file, which gives a different message.
  const std::vector<Case> cases = {
      {"job_unknown", {{"model", "tiny.en"}}, "Unknown model: tiny.en"},
      {"job_caps", {{"model", "Tiny"}}, "Unknown model: Tiny"},
      {"job_absent", {{"model", "small"}}, "Model small not downloaded"},
      {"job_parakeet_unavailable",
       {{"model", "parakeet-tdt-1.1b"}},
       "parakeet-tdt-1.1b cannot run on Linux yet: there is no model file of it for whisper.cpp's Parakeet engine"},
      {"job_parakeet_decode",
       {{"model", "parakeet-tdt-0.6b-v3"}},
       "ffmpeg exited with status 1. stderr: " + media.string() + ": Invalid data found when processing input"},
      {"job_decode",
       {{"model", "tiny"}},
       "ffmpeg exited with status 1. stderr: " + media.string() + ": Invalid data found when processing input"},
      {"job_relative", {{"model", "tiny"}, {"path", "media/speech.wav"}}, "path must be an absolute path"},
  };
  for (const auto& c : cases) {
    Json args{{"jobId", c.job_id}, {"path", media.string()}, {"language", "en"}};
    // `update` replaces keys that are already there, which is how the last case swaps the absolute
    // path for a relative one.
    args.update(c.extra);
    // Unlike badly formed arguments, these rejections belong to a job, so each must also send
    // exactly one error event with the same text.
    expect_failed_with(c.job_id, app.invoke("start_transcription", args), c.message);
  }
  EXPECT_TRUE(library().empty());
  EXPECT_TRUE(fs::exists(media));
  EXPECT_TRUE(state->jobs.empty());
}

TEST_F(Jobs, BadArgumentsAreRejectedWithoutAnyEvent) {
  // Each case has a single mistake, so the message can only be about that one. 300 is refused
  // because a u8 ends at 255, and "File" because the variants are matched with their case.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"path", "a.wav"}, {"model", "tiny"}, {"language", "en"}},
       "invalid args `jobId` for command `start_transcription`: command start_transcription missing required key "
       "jobId"},
      {{{"jobId", "j"}, {"path", "a.wav"}, {"model", "tiny"}, {"language", "en"}, {"expectedSpeakers", 300}},
       "invalid args `expectedSpeakers` for command `start_transcription`: invalid value: integer `300`, expected u8"},
      {{{"jobId", "j"}, {"path", "a.wav"}, {"model", "tiny"}, {"language", "en"}, {"ephemeral", "yes"}},
       "invalid args `ephemeral` for command `start_transcription`: invalid type: string \"yes\", expected a boolean"},
      {{{"jobId", "j"}, {"path", "a.wav"}, {"model", "tiny"}, {"language", "en"}, {"sourceType", "File"}},
       "invalid args `sourceType` for command `start_transcription`: unknown variant `File`, expected one of `file`, "
       "`url`, `microphone`, `system`"},
  };
  for (const auto& [args, message] : cases) {
    const auto answer = app.invoke("start_transcription", args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), message);
  }
  // The arguments are refused before there is a job, so there is nothing whose ending could be
  // announced.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Jobs, ThePageCannotMakeAJobEphemeral) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Keep this file.");
  // The flag is a valid boolean and is accepted, but it has no effect: the clip stays and the
  // transcript is saved, as for an ordinary job.
  const auto answer = app.invoke(
      "start_transcription",
      Json{{"jobId", "job_keep"}, {"path", clip.string()}, {"model", "tiny"}, {"language", "en"}, {"ephemeral", true}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(fs::exists(clip)) << "the page named a file; it must not be deleted";
  EXPECT_EQ(library().size(), 1u);
}

TEST_F(Jobs, AVoiceNoteAskingForSpeakersIsSavedWithoutThem) {
  const auto note = testing_support::make_speech_clip(data.path(), "A note to self.", "voice-note-1.wav");
  // A job from the microphone skips speaker detection even when it is asked for, and succeeds
  // without it.
  const auto answer = app.invoke("start_transcription", Json{{"jobId", "job_note"},
                                                             {"path", note.string()},
                                                             {"model", "tiny"},
                                                             {"language", "en"},
                                                             {"sourceType", "microphone"},
                                                             {"autoDetectSpeakers", true},
                                                             {"expectedSpeakers", 2}});
  ASSERT_TRUE(answer) << answer.error();
  const auto stored = history::get_transcript(*db, "job_note");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->summary.source_type, "microphone");
  EXPECT_TRUE(stored->speakers.empty());
  const auto done = app.events_named("transcription:done");  // kept: a range-for would not keep it alive
  ASSERT_EQ(done.size(), 1u);
  // The speakers must be missing from the segments as well as from the stored list, with the key
  // present and null.
  for (const auto& segment : done.front().payload["segments"]) {
    EXPECT_TRUE(segment["speakerId"].is_null());
  }
}

// A model run and a detection, on a machine that may be running many other tests.
constexpr std::chrono::minutes kLongJob{8};

TEST_F(Jobs, SpeakerDetectionLabelsTheSegmentsAndStoresTheSpeakers) {
  const auto dialogue = media_testing::two_voice_dialogue();
  const auto answer = app.invoke("start_transcription",
                                 Json{{"jobId", "job_speakers"},
                                      {"path", dialogue.string()},
                                      {"model", "tiny"},
                                      {"language", "en"},
                                      {"autoDetectSpeakers", true},
                                      {"expectedSpeakers", 2}},
                                 kLongJob);
  ASSERT_TRUE(answer) << answer.error();
  const auto stored = history::get_transcript(*db, "job_speakers");
  ASSERT_TRUE(stored) << stored.error();
  // An ASSERT, because the lines below index both speakers.
  ASSERT_EQ(stored->speakers.size(), 2u);
  EXPECT_EQ(stored->speakers[0].name, "Speaker 1");
  EXPECT_EQ(stored->speakers[0].color, "#F5A623");
  EXPECT_EQ(stored->speakers[1].name, "Speaker 2");
  EXPECT_EQ(stored->speakers[1].color, "#4ADE80");

  const auto done = app.events_named("transcription:done");
  ASSERT_EQ(done.size(), 1u);
  // A copy, taken after the size check, so that the segments can be used without going through the
  // event list again.
  const Json segments = done.front().payload["segments"];
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments[0]["speakerId"], stored->speakers[0].id) << "the first voice heard is Speaker 1";
  EXPECT_EQ(transcription::segments_json(stored->segments), segments) << "the library and the event agree";
}

TEST_F(Jobs, AFailedDetectionFailsTheJobAndSavesNothing) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Who is speaking here?");
  // One speaker fits the argument's type, so the command accepts it. It is the detection itself
  // that refuses fewer than two, which makes this a failure in the middle of a job.
  const Json args{{"jobId", "job_one_speaker"}, {"path", clip.string()},      {"model", "tiny"},
                  {"language", "en"},           {"autoDetectSpeakers", true}, {"expectedSpeakers", 1}};
  expect_failed_with("job_one_speaker", app.invoke("start_transcription", args, kLongJob),
                     "local speaker detection failed: expected speakers must be 2 or greater");
  // The detection's failure fails the whole job, so no transcript without speakers is kept.
  EXPECT_TRUE(library().empty());
  EXPECT_TRUE(fs::exists(clip));
  // Collects what the detection left in its working folder. Only the cache may remain; any other
  // entry would be a leftover of the failed run.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(data.path() / "Murmelo" / "speaker-diarization")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"cache"});
}

TEST_F(Jobs, DictationsEphemeralJobDeletesItsTakeAndSavesNothing) {
  const auto take = testing_support::make_speech_clip(data.path(), "Dictated words.", "dictation-1.wav");
  // Built by hand, since the command does not let its caller ask for an ephemeral job.
  transcription::TranscriptionJob job;
  job.job_id = "dict_1700000000000";
  job.path = take.string();
  job.model = "tiny";
  job.language = "auto";
  job.source_type = common::SourceType::Microphone;
  // Set to show that a microphone take gets no speaker labels even here, where no command has
  // handled the arguments.
  job.auto_detect_speakers = true;
  job.ephemeral = true;
  // Run here rather than on the runtime: a task left running after a failed wait would write
  // into this finished frame.
  const auto completed = transcription::run_transcription_job(app, *state, *db, job);
  ASSERT_TRUE(completed) << completed.error();
  EXPECT_EQ(completed->job_id, "dict_1700000000000");
  for (const auto& segment : completed->segments) EXPECT_FALSE(segment.speaker_id);
  // An ephemeral job owns its recording and deletes it, in contrast to a file that the page named.
  EXPECT_FALSE(fs::exists(take));
  EXPECT_TRUE(library().empty());
  // The caller learns the outcome from the returned value, so neither terminal event is sent.
  // Progress events still are, under the job's id.
  EXPECT_TRUE(app.events_named("transcription:done").empty());
  EXPECT_TRUE(app.events_named("transcription:error").empty());
  EXPECT_EQ(app.events_named("transcription:progress").front().payload["jobId"], "dict_1700000000000");
}

TEST_F(Jobs, AFailedSaveStillEndsWithDone) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Twice the same id.");
  const Json args{{"jobId", "job_twice"}, {"path", clip.string()}, {"model", "tiny"}, {"language", "auto"}};
  ASSERT_TRUE(app.invoke("start_transcription", args));
  // The first job has ended, so its id is free to run again, but the library already holds a
  // transcript under it. The second run adds no other, yet it answers with success and announces
  // "done".
  const auto again = app.invoke("start_transcription", args);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(library().size(), 1u);
  const auto ends = endings("job_twice");
  // One ending for each run; the second is the one of interest.
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1].name, "transcription:done");
}

TEST_F(Jobs, ACancelDuringTheRunFailsTheJobAndSavesNothing) {
  // With the decoder replaced, "long.wav" needs no file behind it. Five minutes of tone keep the
  // model busy long enough for the cancel to find it at work.
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(transcription::AudioDecoderOverride{
      [](lib::App&, const fs::path&) -> common::Result<std::vector<float>> { return tone(300); }}));
  // Cancelling an id that is not running is no error and answers null, like any other cancel.
  const auto unknown = app.invoke("cancel_transcription", Json{{"jobId", "job_nobody"}});
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->is_null());

  const auto answer = start(Json{{"jobId", "job_long"}, {"path", "long.wav"}, {"model", "tiny"}, {"language", "en"}});
  // Ten ticker events: the model is open and whisper.cpp runs, even on a starved machine.
  ASSERT_TRUE(app.wait_for_events("transcription:progress", 11));
  ASSERT_TRUE(app.invoke("cancel_transcription", Json{{"jobId", "job_long"}}));
  // The answer arrives only while the app is pumped, so the cancel has to be sent before this
  // wait.
  const auto result = finish(answer);
  // Inside whisper.cpp's run as a rule, which then answers an error code of its own.
  expect_failed_with("job_long", result, "cancelled");
  EXPECT_TRUE(library().empty());
  // A cancelled job must leave the table just as a finished one does.
  EXPECT_TRUE(state->jobs.empty());
}

// A second job under the id of a running one is refused; the running one keeps its cancel.
TEST_F(Jobs, AJobIdThatIsRunningIsRefusedAndItsJobStaysCancellable) {
  // The decoder announces itself with an event of the test's own, which shows when the first job
  // is under way and how many jobs got as far as decoding.
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(
      transcription::AudioDecoderOverride{[](lib::App& owner, const fs::path&) -> common::Result<std::vector<float>> {
        owner.emit("test:decoding", nullptr);
        return tone(300);
      }}));
  const Json args{{"jobId", "same_id"}, {"path", "/m/first.wav"}, {"model", "tiny"}, {"language", "en"}};
  const auto first = start(args);
  // From here on the first job is known to be running, so the refusal below cannot depend on which
  // of the two began first.
  ASSERT_TRUE(app.wait_for_events("test:decoding", 1));
  const auto second = app.invoke("start_transcription", args);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a job with this id is already running");
  // Both jobs share one id, so an error event for the refused one would look to the page like the
  // end of the running one.
  EXPECT_TRUE(endings("same_id").empty()) << "the refusal is no ending of the running job";

  // The refused start must not have replaced or removed the running job's entry, or this cancel
  // would miss it.
  ASSERT_TRUE(app.invoke("cancel_transcription", Json{{"jobId", "same_id"}}));
  expect_failed_with("same_id", finish(first), "cancelled");
  EXPECT_TRUE(library().empty());
  EXPECT_EQ(app.events_named("test:decoding").size(), 1u) << "the second job never ran";
}

// The page cancels in the same tick as it starts: the cancel reaches the job, however late its
// task begins.
TEST_F(Jobs, ACancelSentRightAfterTheStartHolds) {
  // The tone is short, so a cancel that got lost would let the job finish and show up as a "done".
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(transcription::AudioDecoderOverride{
      [](lib::App&, const fs::path&) -> common::Result<std::vector<float>> { return tone(2); }}));
  // When the job's task begins differs from run to run, so the race is tried many times, each
  // under an id of its own.
  for (int round = 0; round < 20; ++round) {
    const std::string job_id = "job_tick_" + std::to_string(round);
    const auto answer = start(Json{{"jobId", job_id}, {"path", "/m/talk.wav"}, {"model", "tiny"}, {"language", "en"}});
    // Sent without pumping the app in between, as close behind the start as the test can get.
    const auto cancelled = app.start("cancel_transcription", Json{{"jobId", job_id}});
    // The first condition says that the answer is already there without any waiting, the second
    // that it is not an error.
    ASSERT_TRUE(cancelled->has_value() && cancelled->value()) << "a cancel answers at once";
    expect_failed_with(job_id, finish(answer), "cancelled");
  }
  EXPECT_TRUE(library().empty());
  EXPECT_TRUE(state->jobs.empty());
}

// Prompts far longer than the model uses: each job ends as usual, with the prompt's end kept.
TEST_F(Jobs, AnyLengthOfPromptEndsInATranscript) {
  const auto clip = testing_support::make_speech_clip(data.path(), "A short clip for long prompts.");
  // The three prompts differ in where they can be cut: one word without a space, a space at every
  // second byte (1500000 * 2 = 3000000 bytes), and three-byte characters without spaces (1000000 *
  // 3 = 3000000 bytes).
  std::string spaced;
  for (int i = 0; i < 1500000; ++i) spaced += "a ";
  std::string euros;
  for (int i = 0; i < 1000000; ++i) euros += "\u20AC";
  const std::vector<std::pair<std::string, std::string>> prompts{
      {"job_prompt_word", std::string(30000, 'a')}, {"job_prompt_spaced", spaced}, {"job_prompt_euros", euros}};
  for (const auto& [job_id, prompt] : prompts) {
    // Adds the job's id to any failure in this round, as the checks below do not print it.
    SCOPED_TRACE(job_id);
    const auto answer = app.invoke("start_transcription",
                                   Json{{"jobId", job_id},
                                        {"path", clip.string()},
                                        {"model", "tiny"},
                                        {"language", "en"},
                                        {"initialPrompt", prompt}},
                                   kLongJob);
    ASSERT_TRUE(answer) << answer.error();
    const auto stored = history::get_transcript(*db, job_id);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(stored->initial_prompt);
    // The expected text comes from `prompt_end` itself; whether that function cuts correctly is
    // tested on its own at the end of the file.
    EXPECT_EQ(*stored->initial_prompt, transcription::prompt_end(prompt)) << "the end the model was given is stored";
  }
}

// Another program turns the media path into a FIFO and back while jobs start: each job ends,
// with its transcript or with "Not a file", and none waits on the FIFO.
TEST_F(Jobs, AMediaPathThatTurnsIntoAFifoNeverHoldsAJob) {
  const auto clip = testing_support::make_speech_clip(data.path(), "Racing the path.");
  // The flipped path gets the clip's own bytes, so a job that finds a regular file there has real
  // speech to transcribe.
  const testing_support::PathFlipper flipper(data.path() / "race.wav", testing_support::read_text(clip));
  int round = 0;
  const auto transcribe = [&]() -> std::string {
    // A new id for each attempt, so that no attempt meets a transcript or an event of an earlier
    // one.
    const std::string job_id = "job_race_" + std::to_string(round++);
    const auto answer =
        app.invoke("start_transcription",
                   Json{{"jobId", job_id}, {"path", flipper.path().string()}, {"model", "tiny"}, {"language", "en"}},
                   std::chrono::minutes(30));
    // Checked inside the attempt, so it holds for those that fail as well as for those that
    // succeed.
    EXPECT_EQ(endings(job_id).size(), 1u) << job_id;
    // Reduces an attempt to one string: "done", or the error's text, to be compared with the
    // outcomes given below.
    return answer ? "done" : answer.error();
  };
  flipper.successes(6, transcribe, "done", {"Not a file"}, kLongJob);
}

TEST(JobRules, SensitivityAndTitle) {
  const auto threshold = [](std::optional<std::string> name) {
    // Goes through both steps, name to sensitivity and sensitivity to threshold, as the names
    // matter only for the number they lead to.
    return transcription::no_speech_threshold(transcription::parse_sensitivity(name));
  };
  EXPECT_FLOAT_EQ(threshold("low"), 0.3f);
  EXPECT_FLOAT_EQ(threshold("high"), 0.6f);
  EXPECT_FLOAT_EQ(threshold("medium"), 0.45f);
  // Names are matched with their case, so "Low" is not "low" and gets the middle value, as does a
  // missing name.
  EXPECT_FLOAT_EQ(threshold("Low"), 0.45f);
  EXPECT_FLOAT_EQ(threshold(std::nullopt), 0.45f);
  EXPECT_EQ(transcription::parse_gpu_mode("cpu"), transcription::GpuMode::Cpu);
  // Only the exact text "cpu" turns the GPU off; anything else, even "CPU" or an empty string,
  // leaves it on.
  for (const char* other : {"metal", "CPU", ""})
    EXPECT_EQ(transcription::parse_gpu_mode(other), transcription::GpuMode::Gpu);
  EXPECT_EQ(transcription::parse_gpu_mode(std::nullopt), transcription::GpuMode::Gpu);
  EXPECT_EQ(transcription::title_of("/home/ann/talks/keynote 2024.mp4"), "keynote 2024.mp4");
  // The root has no last component to use as a title, so the path itself is the title.
  EXPECT_EQ(transcription::title_of("/"), "/");
  // A file name may hold bytes that are not valid UTF-8. The byte 0xFF becomes U+FFFD, which is EF
  // BF BD in UTF-8, so the title can still be stored and sent as text.
  EXPECT_EQ(transcription::title_of("/tmp/\xff.wav"), "\xEF\xBF\xBD.wav");
}

TEST(JobRules, APromptKeepsItsEndFromAWholeWordOrCharacter) {
  using transcription::kPromptBytes;
  using transcription::prompt_end;
  std::string words;
  // The words are numbered so that no two are alike, and together they reach at least three times
  // the bound, so the cut falls well inside the text.
  for (int i = 0; words.size() < 3 * kPromptBytes; ++i) words += "word" + std::to_string(i) + " ";
  words += "last";
  std::string euros;
  for (std::size_t i = 0; i < kPromptBytes; ++i) euros += "\u20AC";
  // The kept text may fall short of the bound so as not to split a character: with a bound of 1000
  // bytes, 1000 / 3 * 3 = 999 bytes of euro signs would stay. A text with no space near the cut is
  // cut at the bound itself. A single space at the very end is no place to start from, as only
  // that space would be left, so the letters before it are kept.
  const struct {
    const char* name;
    std::string prompt;
    std::string kept;
  } cases[] = {
      {"empty", "", ""},
      {"short", "Names: Ann, Bo.", "Names: Ann, Bo."},
      {"exactly the bound", std::string(kPromptBytes, 'x'), std::string(kPromptBytes, 'x')},
      {"one long word", std::string(3 * kPromptBytes, 'a'), std::string(kPromptBytes, 'a')},
      {"a space only at the end", std::string(3 * kPromptBytes, 'a') + " ", std::string(kPromptBytes - 1, 'a') + " "},
      {"three-byte characters", euros, euros.substr(euros.size() - (kPromptBytes / 3) * 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_end(c.prompt), c.kept) << c.name;

  // Words: the one cut in two goes, the kept text starts at the space before a whole word.
  const std::string kept = prompt_end(words);
  EXPECT_LE(kept.size(), kPromptBytes);
  // Dropping the cut word may cost at most 15 bytes, so a cut that threw away several words would
  // be noticed.
  EXPECT_GT(kept.size(), kPromptBytes - 16);
  EXPECT_TRUE(words.ends_with(kept));
  // An ASSERT, because the next check skips this character and takes what follows for the start of
  // a word.
  ASSERT_EQ(kept.front(), ' ');
  EXPECT_TRUE(kept.substr(1).starts_with("word")) << kept.substr(0, 20);
  EXPECT_TRUE(kept.ends_with(" last"));
}

}  // namespace
