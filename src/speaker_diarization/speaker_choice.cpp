/*
 * Settles on one diarizer id for each transcript segment and renumbers such ids for storage. Turns
 * are clipped to the segment, close slices of one speaker are joined, and short interruptions are
 * absorbed before a choice is made. Word timings have the first say, then the helper's own
 * assignment if no slice is left, then the time each speaker holds. The functions keep no state
 * between calls, and ties are broken by fixed rules, so equal input gives equal labels.
 */
#include "speaker_diarization/speaker_choice.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace speaker_diarization {

namespace {

constexpr std::int64_t kMergeGapMs = 150;
constexpr std::int64_t kMicroTurnMs = 1200;
// A share of the summed slice time, not of the segment's length, so silence between slices does
// not count.
constexpr double kClearShare = 0.6;
constexpr std::int64_t kRunnerUpMs = 900;
constexpr std::int64_t kCloseRaceMs = 1500;

// Keeps the order of the turns. For a segment from 1000 to 3000, a turn from 500 to 1500 gives the
// slice 1000 to 1500, and one that ends at exactly 1000 gives none.
std::vector<SpeakerSlice> clip_turns(const std::vector<DiarizationTurn>& turns, const common::Segment& segment) {
  std::vector<SpeakerSlice> slices;
  for (const auto& turn : turns) {
    const std::int64_t start = std::max(turn.start_ms, segment.start_ms);
    const std::int64_t end = std::min(turn.end_ms, segment.end_ms);
    if (start < end) slices.push_back({start, end, turn.speaker});
  }
  return slices;
}

struct WordTally {
  std::uint64_t votes = 0;
  std::int64_t time_ms = 0;
};

// Each word votes for the speaker of the slice it overlaps most (the earlier slice on a tie).
std::map<std::uint64_t, WordTally> word_votes(const std::vector<common::WordSpan>& words,
                                              const std::vector<SpeakerSlice>& slices) {
  std::map<std::uint64_t, WordTally> tallies;
  for (const auto& word : words) {
    const SpeakerSlice* best = nullptr;
    // Starting at zero with a strict comparison below shuts out slices that merely touch the word
    // or lie apart from it, whose overlap is zero or negative.
    std::int64_t best_overlap = 0;
    for (const auto& slice : slices) {
      const std::int64_t overlap = std::min(slice.end_ms, word.end_ms) - std::max(slice.start_ms, word.start_ms);
      if (overlap > best_overlap) best = &slice, best_overlap = overlap;
    }
    if (!best) continue;
    auto& tally = tallies[best->speaker];
    ++tally.votes;
    // Adds the word's full length, not the overlap; the sum serves to break a tie in votes.
    tally.time_ms += word.end_ms - word.start_ms;
  }
  return tallies;
}

// Needs at least one tally, since it reads the first entry at once. Equal votes go to the longer
// word time, and if that is equal too, to the lowest id, because the map is ordered by id.
std::uint64_t most_voted(const std::map<std::uint64_t, WordTally>& tallies) {
  auto best = tallies.begin();
  for (auto it = tallies.begin(); it != tallies.end(); ++it) {
    const bool more_votes = it->second.votes > best->second.votes;
    const bool same_votes_longer = it->second.votes == best->second.votes && it->second.time_ms > best->second.time_ms;
    if (more_votes || same_votes_longer) best = it;
  }
  return best->first;
}

std::optional<std::uint64_t> by_slice_time(const std::vector<SpeakerSlice>& slices,
                                           std::optional<std::uint64_t> helper_speaker) {
  std::map<std::uint64_t, std::int64_t> totals;
  for (const auto& slice : slices) totals[slice.speaker] += slice.end_ms - slice.start_ms;
  std::vector<std::pair<std::uint64_t, std::int64_t>> ranked(totals.begin(), totals.end());
  // The list comes from a map ordered by id and the sort is stable, so speakers with equal time
  // stay in id order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Must come before the runner-up is read, as a single speaker has none.
  if (ranked.size() == 1) return ranked.front().first;
  std::int64_t all = 0;
  for (const auto& [speaker, total] : ranked) all += total;
  const std::int64_t top = ranked[0].second, runner_up = ranked[1].second;
  if (static_cast<double>(top) / static_cast<double>(all) >= kClearShare) return ranked.front().first;
  // With totals of 5000 and 4000 ms the leader's share is about 0.56, the runner-up is above 900
  // and the lead of 1000 is below 1500, so the helper's speaker is taken. With 6000 and 4000 the
  // share reaches 0.6 and the line above has already answered.
  if (runner_up > kRunnerUpMs && top - runner_up < kCloseRaceMs && helper_speaker) return helper_speaker;
  return ranked.front().first;
}

}  // namespace

std::vector<SpeakerSlice> merge_adjacent_slices(const std::vector<SpeakerSlice>& slices) {
  std::vector<SpeakerSlice> merged;
  for (const auto& slice : slices) {
    // Compares with the last kept slice alone, so the slices should come in time order. An overlap
    // makes the gap negative and passes the test.
    if (!merged.empty() && merged.back().speaker == slice.speaker &&
        slice.start_ms - merged.back().end_ms <= kMergeGapMs) {
      // The larger end is kept because a slice lying inside the previous one would otherwise
      // shorten it.
      merged.back().end_ms = std::max(merged.back().end_ms, slice.end_ms);
    } else {
      merged.push_back(slice);
    }
  }
  return merged;
}

std::vector<SpeakerSlice> suppress_micro_turns(std::vector<SpeakerSlice> slices) {
  if (slices.size() <= 2) return slices;
  // The first and last slices lack a neighbour on one side and keep their speaker. Changes count
  // at once for the next step: for A B A B A at 1000 ms each, the first B becomes A, so the middle
  // A no longer sits between two Bs and stays, and the second B becomes A as well.
  for (std::size_t i = 1; i + 1 < slices.size(); ++i) {
    const SpeakerSlice& before = slices[i - 1];
    const SpeakerSlice& after = slices[i + 1];
    SpeakerSlice& middle = slices[i];
    if (middle.end_ms - middle.start_ms <= kMicroTurnMs && before.speaker == after.speaker &&
        before.speaker != middle.speaker) {
      middle.speaker = before.speaker;
    }
  }
  return merge_adjacent_slices(slices);
}

std::optional<std::uint64_t> choose_segment_speaker(const std::vector<common::WordSpan>& words,
                                                    const std::vector<SpeakerSlice>& slices,
                                                    std::optional<std::uint64_t> helper_speaker) {
  if (!words.empty() && !slices.empty()) {
    const auto tallies = word_votes(words, slices);
    // The tallies are empty when no word overlaps a slice; the choice then falls to the slices'
    // durations.
    if (!tallies.empty()) return most_voted(tallies);
  }
  if (slices.empty()) return helper_speaker;
  return by_slice_time(slices, helper_speaker);
}

std::vector<AutoLabeledSegment> auto_label_segments(const std::vector<common::Segment>& segments,
                                                    const std::vector<std::vector<common::WordSpan>>& words,
                                                    const DiarizationResult& result) {
  static const std::vector<common::WordSpan> kNoWords;
  std::vector<AutoLabeledSegment> labeled;
  labeled.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    // Merging first lets a turn be measured whole: pieces of 800 and 600 ms with a 100 ms gap
    // become one of 1500 ms, too long to be absorbed as an interruption.
    const auto slices = suppress_micro_turns(merge_adjacent_slices(clip_turns(result.speaker_turns, segment)));
    const auto helper_speaker = i < result.segment_speakers.size() ? result.segment_speakers[i] : std::nullopt;
    // The shared empty list lets both branches yield a reference, so no word list is copied.
    const auto& segment_words = i < words.size() ? words[i] : kNoWords;
    labeled.push_back({segment.speaker_id, segment.text, segment.start_ms, segment.end_ms,
                       choose_segment_speaker(segment_words, slices, helper_speaker)});
  }
  return labeled;
}

std::pair<std::uint64_t, std::vector<std::optional<std::size_t>>> remap_dense(
    const std::vector<std::optional<std::uint64_t>>& labels) {
  std::unordered_map<std::uint64_t, std::size_t> dense;
  std::vector<std::optional<std::size_t>> remapped;
  remapped.reserve(labels.size());
  for (const auto& label : labels) {
    if (!label) {
      remapped.push_back(std::nullopt);
      continue;
    }
    // The map's size before the insertion is the next free number, and a known label keeps its
    // own. Labels 7, none, 3, 7 become 0, none, 1, 0, with a count of 2.
    remapped.push_back(dense.try_emplace(*label, dense.size()).first->second);
  }
  return {dense.size(), std::move(remapped)};
}

// Names count from 1 while dense labels count from 0, so the label 0 finds "Speaker 1" at index 0.
std::vector<std::string> speaker_names(std::uint64_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (std::uint64_t i = 1; i <= n; ++i) names.push_back("Speaker " + std::to_string(i));
  return names;
}

}  // namespace speaker_diarization
