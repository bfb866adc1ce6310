#pragma once
// Choosing one speaker per segment from the detection's answer, and the dense labels and names
// the library stores. Pure computation; none of it can fail.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/model_run.h"
#include "common/segment.h"
#include "speaker_diarization/types.h"

namespace speaker_diarization {

// For each segment: the turns clipped to it, cleaned, and one speaker chosen from its words or its
// slices. A missing word list counts as empty.
std::vector<AutoLabeledSegment> auto_label_segments(const std::vector<common::Segment>& segments,
                                                    const std::vector<std::vector<common::WordSpan>>& words,
                                                    const DiarizationResult& result);

// Joins a slice to the last kept one when both have the same speaker and it starts at most 150 ms
// after that one ends (overlaps included).
std::vector<SpeakerSlice> merge_adjacent_slices(const std::vector<SpeakerSlice>& slices);

// A middle slice of at most 1200 ms between two slices of one other speaker takes that speaker;
// then the slices are merged again. Two slices or fewer are returned as they are.
std::vector<SpeakerSlice> suppress_micro_turns(std::vector<SpeakerSlice> slices);

// The segment's speaker: by the words' votes when any word overlaps a slice; else the helper's
// speaker when there is no slice; else by the slices' durations (the helper's speaker decides a
// close race between two long enough ones).
std::optional<std::uint64_t> choose_segment_speaker(const std::vector<common::WordSpan>& words,
                                                    const std::vector<SpeakerSlice>& slices,
                                                    std::optional<std::uint64_t> helper_speaker);

// Numbers the labels 0, 1, ... in order of first appearance; answers the count of distinct labels.
std::pair<std::uint64_t, std::vector<std::optional<std::size_t>>> remap_dense(
    const std::vector<std::optional<std::uint64_t>>& labels);

// "Speaker 1" ... "Speaker n".
std::vector<std::string> speaker_names(std::uint64_t n);

}  // namespace speaker_diarization
