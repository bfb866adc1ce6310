/*
 * Turns a scripted conversation into one WAV file and a list of when each voice speaks. Every
 * sentence is spoken by espeak-ng into a temporary file, then converted, altered and padded by sox
 * into a piece whose length is measured. The measured lengths add up to the running position from
 * which the segment times are taken. Sox joins the pieces only at the end, so they must all stay
 * on disk until then.
 */
#include "conversation.h"

#include "audio/wav_reader.h"
#include "common/scoped_temp_file.h"
#include "tool_run.h"

namespace spoken_dialogue {

namespace {

// Plain sentences of ten to fifteen words, about three to four seconds each.
constexpr const char* kSentences[] = {
    "The morning train was late again, so everyone waited on the cold platform.",
    "She opened the window and listened to the birds singing in the garden.",
    "Our team finished the report just before the meeting started.",
    "The museum keeps a collection of old maps drawn by sailors.",
    "He always drinks two cups of coffee before he starts working.",
    "The river flooded the fields after three days of heavy rain.",
    "Please remember to lock the door when you leave the office tonight.",
    "The children built a small castle out of sand near the water.",
    "A quiet street runs behind the bakery and the old library.",
    "The engineers tested the bridge with heavy trucks for a whole week.",
    "My grandmother grew tomatoes, beans and tall sunflowers every summer.",
    "The concert was cancelled because the singer had lost her voice.",
    "We walked along the cliffs and watched the waves break below us.",
    "The new software update fixed several problems with the printer.",
    "In winter the lake freezes and people skate on it for weeks.",
    "The doctor said that a short walk every day would help a lot.",
    "They painted the kitchen yellow and bought a large wooden table.",
    "The pilot announced that we would land twenty minutes early.",
    "A small dog followed us all the way home from the park.",
    "The students argued about the meaning of the last chapter.",
    "Fresh bread from the market tastes better than anything from a shop.",
    "The storm knocked down two trees and cut the power for hours.",
    "He keeps his old letters in a box under the bed.",
    "The farmers sold apples and honey at the weekend fair.",
    "Our neighbours are moving to a smaller house near the sea.",
    "The clock in the tower has not worked for many years.",
    "She learned to play the piano when she was only six.",
    "The hotel room had a view of the mountains and the valley.",
    "A letter arrived this morning with a stamp from a faraway country.",
    "The workers repaired the road while the traffic waited patiently.",
    "We found an old photograph of the town from a hundred years ago.",
    "The cat slept all afternoon in a patch of warm sunlight.",
    "The company plans to open three new shops next spring.",
    "Every evening the fishermen return with their boats full of fish.",
    "The teacher wrote the answers on the board in bright blue chalk.",
    "I could hear music coming from the house across the street.",
    "The garden needs water because it has not rained for weeks.",
    "They climbed the hill early to see the sun rise over the town.",
    "The kettle whistled and she poured the tea into two cups.",
    "The library will stay open late during the examination weeks.",
};
// Kept as an int so that the modulo in speak() stays in signed arithmetic with the sentence index.
constexpr int kSentenceCount = static_cast<int>(std::size(kSentences));

// Speaks one sentence into `piece`: 16 kHz mono 16-bit, the voice's effects applied, then the
// pause. Answers how many milliseconds of it are speech.
common::Result<std::int64_t> speak_sentence(const Voice& voice, const std::string& sentence,
                                            const std::filesystem::path& spoken, const std::filesystem::path& piece) {
  MU_CHECK(run_tool("/usr/bin/espeak-ng", {"-v", voice.name, "-p", std::to_string(voice.pitch), "-s",
                                           std::to_string(voice.words_per_minute), "-w", spoken.string(), sentence}));
  // Sox ties format options to the file name that follows them, so the rate, channel and bit
  // options describe the piece, not the input.
  std::vector<std::string> arguments{spoken.string(), "-r", "16000", "-c", "1", "-b", "16", piece.string()};
  // Whatever follows the output name is read as effects, applied in the order given.
  arguments.insert(arguments.end(), voice.sox_effects.begin(), voice.sox_effects.end());
  // A little headroom, so that effects which raise peaks do not clip.
  arguments.insert(arguments.end(), {"gain", "-n", "-3", "pad", "0", std::to_string(kPauseMs / 1000.0)});
  MU_CHECK(run_tool("/usr/bin/sox", arguments));
  // The finished piece is measured because the speaking rate and the effects both change its
  // length.
  MU_TRY(const audio::WavReader reader, audio::WavReader::open(piece));
  // At 16000 samples a second, 64000 samples are 4000 ms, of which 4000 - 600 = 3400 ms are
  // speech. The rate must match the one given to sox above.
  return static_cast<std::int64_t>(reader.sample_count() * 1000 / 16000) - kPauseMs;
}

}  // namespace

common::Result<std::vector<SpokenSegment>> speak(const Conversation& conversation, const std::filesystem::path& path) {
  // The pieces go on every way out; their names keep ".wav", by which sox picks the format.
  std::vector<common::ScopedTempFile> pieces;
  // The argument list of the final sox run: the pieces in spoken order, then the output.
  std::vector<std::string> joined;
  std::vector<SpokenSegment> segments;
  std::int64_t at_ms = 0;
  // Runs on across turns and wraps at the end of the stock: a start of 36 with 12 sentences uses
  // 36 to 39, then 0 to 7.
  int sentence = conversation.first_sentence;
  for (const auto& turn : conversation.turns) {
    for (int i = 0; i < turn.sentences; ++i, ++sentence) {
      // Needed only until the piece is made, so it goes at the end of each pass, unlike the piece.
      const common::ScopedTempFile spoken = common::ScopedTempFile::beside(path.string() + ".spoken.wav");
      // The reference is good only within this pass, as the next emplace_back() may move the
      // elements.
      const auto& piece = pieces.emplace_back(common::ScopedTempFile::beside(path.string() + ".piece.wav"));
      MU_TRY(const std::int64_t speech_ms,
             speak_sentence(conversation.voices.at(turn.voice), kSentences[sentence % kSentenceCount], spoken.path(),
                            piece.path()));
      // The segment ends before the pause, and the next one starts after it: with 3400 ms of
      // speech, this one covers 0 to 3400 and the next begins at 4000.
      segments.push_back({turn.voice, at_ms, at_ms + speech_ms});
      at_ms += speech_ms + kPauseMs;
      joined.push_back(piece.path().string());
    }
  }
  // Reached with no turns, or with turns of zero sentences. Sox would otherwise be given an output
  // and no input.
  if (joined.empty()) return common::fail("a conversation needs at least one sentence");
  joined.push_back(path.string());
  MU_CHECK(run_tool("/usr/bin/sox", joined));
  return segments;
}

}  // namespace spoken_dialogue
