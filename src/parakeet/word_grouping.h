#pragma once
// From the helper's timed words to transcript segments: the usable words are kept, then grouped
// into sentences, cut also at long pauses, at 32 words and at 15 seconds.
#include <vector>

#include "common/model_run.h"
#include "parakeet/helper_reply.h"

namespace parakeet {

// Keeps, in order, each word that lasts longer than zero milliseconds and has text after trimming
// white space (which it loses). Nothing else is checked: words may overlap or stand out of order.
std::vector<common::WordSpan> usable_words(const std::vector<HelperWordSpan>& words);

struct GroupedWords {
  std::vector<common::Segment> segments;
  std::vector<std::vector<common::WordSpan>> word_lists;  // one list per segment
};

// Groups words into segments. A group ends after a word holding ".", "!" or "?" anywhere (also
// "3.5"), and before a word that starts more than 2.5 s after the group's last end, that would
// be the 33rd, or that ends more than 15 s after the group's first start.
GroupedWords group_words_into_segments(const std::vector<common::WordSpan>& words);

// Closes `group` into one segment (nothing when it is empty): from its first word's start to its
// last word's end, the texts joined by spaces except before a word that is only one of
// "!),.:;?". Leaves `group` empty.
void flush_segment(std::vector<common::WordSpan>& group, GroupedWords& grouped);

}  // namespace parakeet
