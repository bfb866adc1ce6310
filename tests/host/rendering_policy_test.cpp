#include "host/rendering_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct DeviceFolderCase {
  const char* name;
  std::optional<std::vector<std::string>> nodes;  // none: the folder does not exist
  // Empty means the function must return no policy at all, which differs from returning any WebKit
  // value.
  std::optional<WebKitHardwareAccelerationPolicy> policy;
};

TEST(RenderingPolicy, CompositingOnlyWhereAGpuRenderNodeExists) {
  const std::vector<DeviceFolderCase> cases{
      {"no device folder", std::nullopt, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"empty device folder", std::vector<std::string>{}, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"a display card without a render node", std::vector<std::string>{"card0", "by-path"},
       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"a render node", std::vector<std::string>{"card0", "renderD128"}, std::nullopt},
  };
  for (const auto& [name, nodes, policy] : cases) {
    TempDir temp;
    const auto folder = temp / "dri";
    if (nodes) {
      std::filesystem::create_directory(folder);
      // The nodes are empty ordinary files, so the names decide: card0 alone gives NEVER, while
      // card0 beside renderD128 gives no policy.
      for (const auto& node : *nodes) testing_support::write_text(folder / node, "");
    }
    EXPECT_EQ(host::hardware_acceleration_policy(folder), policy) << name;
  }
}

}  // namespace
