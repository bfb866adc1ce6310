/*
 * Runs chosen tests of this binary again in a child process whose environment preloads the
 * refusing library. The parent side sets that environment, starts the child and judges its exit
 * status and printed result. Inside the child, a test takes the library's counters before a move
 * and hands them to expect_the_fallback_was_taken() afterwards. One environment variable tells
 * both the library and links_refused() whether hard links are refused.
 */
#include "support/rename_refusal.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/process.h"
#include "support/temp_dir.h"

namespace testing_support {

namespace {

constexpr const char* kRefuseLinks = "MURMELO_TEST_REFUSE_LINK";

using CountsFunction = void (*)(int*, int*, int*);

// The AddressSanitizer runtime this program loaded, if any: it must stay first in the child's
// library list, ahead of the preloaded one.
std::string sanitizer_runtime() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("libasan.so") == std::string_view::npos) return 0;
        *static_cast<std::string*>(data) = std::string(name);
        // A nonzero answer ends the walk over the loaded objects, so the first match is kept.
        return 1;
      },
      &found);
  return found;
}

std::string preload_list() {
  const std::string runtime = sanitizer_runtime();
  return runtime.empty() ? MURMELO_RENAME_REFUSAL_LIBRARY : runtime + ":" + MURMELO_RENAME_REFUSAL_LIBRARY;
}

}  // namespace

std::optional<RenameRefusalCounts> rename_refusal_counts() {
  // Looked up at run time, so this program needs no link to the library; a null result means an
  // ordinary run.
  const auto counts = reinterpret_cast<CountsFunction>(::dlsym(RTLD_DEFAULT, "murmelo_rename_refusal_counts"));
  if (counts == nullptr) return std::nullopt;
  RenameRefusalCounts result;
  counts(&result.refused_renames, &result.refused_links, &result.links_made);
  return result;
}

bool links_refused() { return std::getenv(kRefuseLinks) != nullptr; }

::testing::AssertionResult pass_under_rename_refusal(const std::string& gtest_filter, bool refuse_links) {
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  // Both variables change in this process for the child to inherit, and get their earlier values
  // back on return.
  ScopedEnv preload("LD_PRELOAD", preload_list());
  ScopedEnv links(kRefuseLinks, refuse_links ? std::optional<std::string>("1") : std::nullopt);
  const auto run = common::run_process(program, {"--gtest_filter=" + gtest_filter});
  if (!run) return ::testing::AssertionFailure() << "the child did not start: " << run.error();
  const std::string& output = run->standard_output;
  // The exit status is not enough: GoogleTest also reports success when the filter matches nothing
  // or a test skips itself.
  const bool ran = output.find("[  PASSED  ] 0 tests") == std::string::npos;
  const bool skipped = output.find("[  SKIPPED ]") != std::string::npos;
  if (run->succeeded() && ran && !skipped) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child run of " << gtest_filter << " ended with "
                                       << common::exit_status_text(*run) << ":\n"
                                       << output << run->standard_error;
}

void expect_the_fallback_was_taken(const RenameRefusalCounts& before) {
  // Call this only in a process running under the library, since the optional is dereferenced
  // unchecked.
  const auto after = *rename_refusal_counts();
  EXPECT_GT(after.refused_renames, before.refused_renames);
  if (links_refused()) {
    EXPECT_GT(after.refused_links, before.refused_links) << "the copy path was not taken";
  } else {
    EXPECT_GT(after.links_made, before.links_made) << "the link path was not taken";
  }
}

}  // namespace testing_support
