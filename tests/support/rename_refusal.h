#pragma once
// Tests on a file system that refuses the no-replace rename flag (NFS, eCryptfs and others): the
// test program runs chosen tests of its own again in a child, with a library preloaded that refuses
// the flag, and hard links too when asked. Such a child test skips itself in an ordinary run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testing_support {

struct RenameRefusalCounts {
  int refused_renames = 0;
  int refused_links = 0;
  int links_made = 0;
};

// The preloaded library's counts so far; nothing when this process does not run under it.
std::optional<RenameRefusalCounts> rename_refusal_counts();

// True in a child that was asked to refuse hard links as well.
bool links_refused();

// Expects that, since `before`, the preloaded library refused a rename and the move then took the
// road that was left to it: a hard link, or a copy when links were refused too.
void expect_the_fallback_was_taken(const RenameRefusalCounts& before);

// Runs the tests of this program that `gtest_filter` selects in a child under the library;
// successful when at least one ran and every one passed (the child's output tells otherwise).
::testing::AssertionResult pass_under_rename_refusal(const std::string& gtest_filter, bool refuse_links);

}  // namespace testing_support
