/*
 * Builds a set of synthetic conversations for trying out a speaker diarizer and scores the answer
 * it gives for one. Cases with one, two and three voices are listed separately and joined into the
 * full battery, from which the quick one is filtered by a flag on each case. Scoring pairs the
 * spoken segments with the diarizer's ids by position. The ids are arbitrary labels, so it looks
 * for the naming of ids by voices that gets the most segments right.
 */
#include "voice_battery.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace spoken_dialogue {

namespace {

// All the sentences form a single turn of voice 0.
Conversation monologue(const std::string& name, Voice voice, int sentences, int first_sentence) {
  return {name, {std::move(voice)}, {{0, sentences}}, first_sentence};
}

// Ten turns taking in order, every third of two sentences.
Conversation pair(const std::string& name, Voice first, Voice second, int first_sentence) {
  Conversation conversation{name, {std::move(first), std::move(second)}, {}, first_sentence};
  // Turns 0, 3, 6 and 9 have two sentences, which makes 14 in all and seven for each voice.
  for (std::size_t turn = 0; turn < 10; ++turn) conversation.turns.push_back({turn % 2, turn % 3 == 0 ? 2 : 1});
  return conversation;
}

// Twelve one-sentence turns in an order that is not a plain rotation.
Conversation trio(const std::string& name, Voice first, Voice second, Voice third, int first_sentence) {
  Conversation conversation{name, {std::move(first), std::move(second), std::move(third)}, {}, first_sentence};
  // Each voice gets four turns and none follows itself, so every turn boundary is a change of
  // speaker.
  for (const std::size_t voice : {0, 1, 2, 0, 2, 1, 0, 1, 2, 1, 0, 2}) conversation.turns.push_back({voice, 1});
  return conversation;
}

std::vector<BatteryCase> singles() {
  // The common starting point of the cases that differ only in their sox effects. Sox takes pitch
  // in hundredths of a semitone, so "-300" is three semitones down.
  const Voice shifted{"en+m2", 50, 175, {}};
  auto with = [&](std::vector<std::string> effects) {
    Voice voice = shifted;
    voice.sox_effects = std::move(effects);
    return voice;
  };
  // A closing true puts a case into the quick battery as well. Voices given without a speaking
  // rate use the default of 175 words per minute. The last number of each monologue is its first
  // sentence, varied so that the cases do not all speak the same text.
  return {
      {monologue("en+m1 pitch 40", {"en+m1", 40}, 10, 0), VoiceMix::Single},
      {monologue("en+f1 pitch 70", {"en+f1", 70}, 10, 3), VoiceMix::Single},
      {monologue("en-us+m2 pitch 35", {"en-us+m2", 35}, 10, 6), VoiceMix::Single},
      {monologue("en-us+f2 pitch 75", {"en-us+f2", 75}, 10, 9), VoiceMix::Single},
      {monologue("en+m3 pitch 25, 3 sentences", {"en+m3", 25}, 3, 12), VoiceMix::Single, true},
      {monologue("en+m1 pitch 40, 3 sentences", {"en+m1", 40}, 3, 20), VoiceMix::Single},
      {monologue("en+m3 pitch 25, 2 minutes", {"en+m3", 25}, 35, 0), VoiceMix::Single},
      {monologue("en+f4 pitch 85, fast", {"en+f4", 85, 230}, 12, 15), VoiceMix::Single},
      {monologue("en+m7 pitch 50, slow", {"en+m7", 50, 130}, 12, 18), VoiceMix::Single},
      {monologue("en-gb-x-rp pitch 50", {"en-gb-x-rp", 50, 160}, 20, 21), VoiceMix::Single},
      {monologue("en+f3 pitch 60", {"en+f3", 60}, 25, 24), VoiceMix::Single},
      {monologue("en+croak pitch 45", {"en+croak", 45}, 12, 27), VoiceMix::Single},
      {monologue("en+klatt pitch 50", {"en+klatt", 50, 170}, 10, 30), VoiceMix::Single},
      {monologue("en+whisper, no pitch at all", {"en+whisper", 50}, 10, 8), VoiceMix::Single, true},
      {monologue("en+m2 three semitones down", with({"pitch", "-300"}), 12, 33), VoiceMix::Single},
      {monologue("en+m2 four semitones up", with({"pitch", "400"}), 12, 36), VoiceMix::Single, true},
      {monologue("en+m2 tempo 1.3", with({"tempo", "1.3"}), 15, 2), VoiceMix::Single},
      {monologue("en+m2 tempo 0.8", with({"tempo", "0.8"}), 6, 5), VoiceMix::Single},
  };
}

// Two of the pairs use one espeak-ng variant twice and differ in pitch alone, 20 against 60 and 20
// against 55. The case of four turns is written out because pair() always makes ten.
std::vector<BatteryCase> pairs() {
  return {
      {pair("en+m3 25 / en+f4 85", {"en+m3", 25}, {"en+f4", 85}, 0), VoiceMix::Distinct},
      {pair("en+m1 40 / en+f2 75", {"en+m1", 40}, {"en+f2", 75}, 4), VoiceMix::Distinct},
      {pair("en+m2 20 / en+m2 60", {"en+m2", 20}, {"en+m2", 60}, 8), VoiceMix::Distinct, true},
      {pair("en-us+m1 30 / en-us+f1 70", {"en-us+m1", 30}, {"en-us+f1", 70}, 12), VoiceMix::Distinct},
      {pair("en-gb-x-rp 40 / en+f3 75", {"en-gb-x-rp", 40, 165}, {"en+f3", 75, 180}, 16), VoiceMix::Distinct},
      {pair("en+m7 35 / en+f5 80", {"en+m7", 35, 150}, {"en+f5", 80, 190}, 20), VoiceMix::Distinct},
      {pair("en+m4 30 / en+m6 70", {"en+m4", 30}, {"en+m6", 70}, 24), VoiceMix::Distinct},
      {pair("en-gb-scotland+m3 30 / en-us+f4 80", {"en-gb-scotland+m3", 30}, {"en-us+f4", 80}, 28), VoiceMix::Distinct},
      {pair("en+klatt 40 / en+f1 80", {"en+klatt", 40}, {"en+f1", 80}, 32), VoiceMix::Distinct},
      {pair("en+croak 40 / en+f2 85", {"en+croak", 40}, {"en+f2", 85}, 36), VoiceMix::Distinct},
      {pair("en+m3 20 / en+m3 55", {"en+m3", 20}, {"en+m3", 55}, 1), VoiceMix::Distinct},
      {{"en+m1 40 / en+f2 75, four turns", {{"en+m1", 40}, {"en+f2", 75}}, {{0, 1}, {1, 1}, {0, 1}, {1, 1}}, 3},
       VoiceMix::Distinct,
       true},
      {pair("en+m1 40 / en+m3 45", {"en+m1", 40}, {"en+m3", 45}, 5), VoiceMix::Similar},
  };
}

// None of these is marked quick, so the quick battery has no case with three voices.
std::vector<BatteryCase> trios() {
  return {
      {trio("en+m3 20 / en+f4 85 / en+m1 55", {"en+m3", 20}, {"en+f4", 85}, {"en+m1", 55, 200}, 0), VoiceMix::Distinct},
      {trio("en+m7 30 / en+f2 70 / en-us+f5 95", {"en+m7", 30, 160}, {"en+f2", 70}, {"en-us+f5", 95, 190}, 10),
       VoiceMix::Distinct},
      {trio("en-us+m2 25 / en+f1 60 / en+klatt 90", {"en-us+m2", 25}, {"en+f1", 60}, {"en+klatt", 90}, 20),
       VoiceMix::Distinct},
  };
}

}  // namespace

std::vector<BatteryCase> full_battery() {
  std::vector<BatteryCase> cases = singles();
  for (auto& group : {pairs(), trios()}) cases.insert(cases.end(), group.begin(), group.end());
  return cases;
}

std::vector<BatteryCase> quick_battery() {
  std::vector<BatteryCase> chosen = full_battery();
  // Erasing keeps the order of the cases that remain.
  std::erase_if(chosen, [](const BatteryCase& each) { return !each.quick; });
  return chosen;
}

// speakers[i] is the id given to segments[i], or empty if it got none. The speaker count is passed
// on as reported and not derived from the ids.
CaseScore score(const std::vector<SpokenSegment>& segments, const std::vector<std::optional<std::int64_t>>& speakers,
                std::size_t speaker_count) {
  CaseScore result;
  result.speakers = speaker_count;
  result.segments = segments.size();
  std::map<std::int64_t, std::size_t> id_index;
  for (const auto& speaker : speakers) {
    // The size is taken before the insertion, so new ids are numbered from 0 in order of
    // appearance and repeated ones keep their number: the ids 7, 3, 7 give 7 the index 0 and 3 the
    // index 1.
    if (speaker) id_index.try_emplace(*speaker, id_index.size());
  }
  // The highest voice index plus one, so a voice that never speaks still counts if a higher one
  // does.
  for (const auto& segment : segments) result.voices = std::max(result.voices, segment.voice + 1);
  // How many segments of each voice each id got.
  const std::size_t names = std::max(id_index.size(), result.voices);
  std::vector<std::vector<std::size_t>> together(names, std::vector<std::size_t>(names));
  // Stops at the shorter list. Segments without an id still count in the total but can never be
  // right.
  for (std::size_t i = 0; i < segments.size() && i < speakers.size(); ++i) {
    if (speakers[i]) ++together[id_index[*speakers[i]]][segments[i].voice];
  }
  // Every one-to-one naming of ids by voices, the best kept: there are only a few of either.
  std::vector<std::size_t> naming(names);
  // next_permutation() visits every order only when it starts from the ascending one.
  std::iota(naming.begin(), naming.end(), 0);
  // The number of namings grows as a factorial: 8 names take 40320 rounds, 9 would take 362880.
  // Beyond 8, the result goes back without a search for segments_right.
  if (names > 8) return result;
  do {
    std::size_t right = 0;
    // If id 0 got 0 and 3 segments of the two voices and id 1 got 4 and 1, the plain naming gives
    // 0 + 1 = 1 and the swapped one 3 + 4 = 7, which is kept.
    for (std::size_t id = 0; id < names; ++id) right += together[id][naming[id]];
    result.segments_right = std::max(result.segments_right, right);
  } while (std::next_permutation(naming.begin(), naming.end()));
  return result;
}

}  // namespace spoken_dialogue
