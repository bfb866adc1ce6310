// Built twice: into host_tests (with the test hooks) and alone without them, as the program is
// built for users.
#include "host/automation_argument.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

#ifdef MURMELO_TEST_HOOKS
constexpr bool kBuildHasHooks = true;
#else
constexpr bool kBuildHasHooks = false;
#endif

bool requested(std::vector<const char*> argv) {
  return host::automation_requested(static_cast<int>(argv.size()), argv.data());
}

TEST(AutomationArgument, AcceptedOnlyByABuildWithTheTestHooks) {
  EXPECT_EQ(requested({"murmelo", "--automation"}), kBuildHasHooks);
  EXPECT_EQ(requested({"murmelo", "--autostart", "--automation", "other"}), kBuildHasHooks);
}

TEST(AutomationArgument, NoOtherSpellingAndNotTheProgramPath) {
  EXPECT_FALSE(requested({"murmelo"}));
  EXPECT_FALSE(requested({"--automation"}));
  EXPECT_FALSE(requested({"murmelo", "--automationX", "-automation", "--AUTOMATION", "--autostart"}));
}

}  // namespace
