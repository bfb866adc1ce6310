/*
 * Filters the helper's words and gathers them in one pass into a growing group, which
 * flush_segment() turns into a segment and its word list.
 */
#include "parakeet/word_grouping.h"

#include <string_view>

#include "common/unicode.h"

namespace parakeet {

namespace {

constexpr std::int64_t kMaxPauseMs = 2500;
constexpr std::size_t kMaxWords = 32;
constexpr std::int64_t kMaxSegmentMs = 15000;

bool ends_sentence(const std::string& text) { return text.find_first_of(".!?") != std::string::npos; }

// Looks at a single byte only: "." joins the word before it, while "..." gets a space.
bool attaches_to_previous(const std::string& text) {
  return text.size() == 1 && std::string_view("!),.:;?").find(text[0]) != std::string_view::npos;
}

// The group must not be empty. Limits are exact: a pause of 2500 ms stays together and 2501 ms
// cuts. Overlapping words give a negative pause, which never cuts.
bool starts_new_segment(const std::vector<common::WordSpan>& group, const common::WordSpan& next) {
  return next.start_ms - group.back().end_ms > kMaxPauseMs || group.size() >= kMaxWords ||
         next.end_ms - group.front().start_ms > kMaxSegmentMs;
}

}  // namespace

std::vector<common::WordSpan> usable_words(const std::vector<HelperWordSpan>& words) {
  std::vector<common::WordSpan> kept;
  for (const HelperWordSpan& word : words) {
    const std::string_view text = common::trim_unicode(word.text);
    if (word.start_ms < word.end_ms && !text.empty()) kept.push_back({std::string(text), word.start_ms, word.end_ms});
  }
  return kept;
}

void flush_segment(std::vector<common::WordSpan>& group, GroupedWords& grouped) {
  if (group.empty()) return;
  std::string text;
  for (const common::WordSpan& word : group) {
    if (!text.empty() && !attaches_to_previous(word.text)) text += ' ';
    text += word.text;
  }
  grouped.segments.push_back(
      {group.front().start_ms, group.back().end_ms, std::string(common::trim_unicode(text)), std::nullopt});
  // The list is moved last, after the text and times were read from it. clear() then makes the
  // moved-from group reusable.
  grouped.word_lists.push_back(std::move(group));
  group.clear();
}

GroupedWords group_words_into_segments(const std::vector<common::WordSpan>& words) {
  GroupedWords grouped;
  std::vector<common::WordSpan> group;
  for (std::size_t i = 0; i < words.size(); ++i) {
    group.push_back(words[i]);
    // "Hi" (0 to 400) and "." (400 to 450) close here as "Hi.", 0 to 450. The group is then empty,
    // hence the check before the next word is compared with it.
    if (ends_sentence(words[i].text)) flush_segment(group, grouped);
    if (i + 1 == words.size()) break;
    if (!group.empty() && starts_new_segment(group, words[i + 1])) flush_segment(group, grouped);
  }
  // Closes a last group without an end mark; otherwise it does nothing.
  flush_segment(group, grouped);
  return grouped;
}

}  // namespace parakeet
