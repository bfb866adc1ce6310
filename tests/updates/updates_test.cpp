/*
 * Pins down the rules of the update check without any network: where manifests are looked for,
 * which version counts as newer, how a download address is formed, which manifests are accepted
 * and what the final answer looks like. Most tests walk a table of inputs and expected results.
 * The last one runs the rules together, since update_check_result() trims the version, compares it
 * and resolves the download address in one call.
 */
#include "updates/updates.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kBase = "https://feed.test/murmelo";

TEST(UpdateRules, ManifestAddressesFollowThePlatformKey) {
  EXPECT_EQ(updates::platform_key(), "linux-x86_64");
  // The full key comes first and the bare system name second, which is the order the addresses are
  // tried in.
  EXPECT_EQ(updates::fallback_manifest_urls(kBase, "linux-x86_64"),
            (std::vector<std::string>{"https://feed.test/murmelo/linux-x86_64/latest.json",
                                      "https://feed.test/murmelo/linux/latest.json"}));
  // The fallback for "darwin" is spelled "macos", so the second address is not always a plain
  // prefix of the key.
  EXPECT_EQ(updates::fallback_manifest_urls(kBase, "darwin-aarch64").back(),
            "https://feed.test/murmelo/macos/latest.json");
  // A key without a dash has no shorter form, so there is only one address.
  EXPECT_EQ(updates::fallback_manifest_urls(kBase, "plain"),
            (std::vector<std::string>{"https://feed.test/murmelo/plain/latest.json"}));
}

TEST(UpdateRules, VersionComparison) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers, so 1.10.0 beats 1.9.9, and missing parts count as zero, so 1.26.14
  // equals 1.26.14.0. A numeric suffix raises the version, while "beta" does not. A leading "v" or
  // a number beyond 64 bits makes a candidate not newer. The last pair differs by one at the very
  // top of the unsigned 64-bit range, where floating point would see two equal values.
  const Case cases[] = {
      {"1.27.0", "1.26.14", true},
      {"1.26.14", "1.26.14", false},
      {"1.26.14", "1.26.14.0", false},
      {"1.26.14.1", "1.26.14", true},
      {"2.0.0-beta", "2.0.0", false},
      {"2.0.0-1", "2.0.0", true},
      {"v2.0.0", "1.0.0", false},
      {"1.10.0", "1.9.9", true},
      {"+2.0", "1.9", true},
      {"1..5", "1.0.4", true},
      {"99999999999999999999", "1", false},
      {"18446744073709551615", "18446744073709551614", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updates::is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  }
}

TEST(UpdateRules, DownloadAddressResolution) {
  const std::string manifest_url = "https://feed.test/murmelo/linux-x86_64/latest.json";
  struct Case {
    std::optional<std::string> url, path;
    std::optional<std::string> expected;
  };
  // A url that is set wins over the path. A relative path loses its leading slashes and is put
  // into the manifest's directory. The scheme is matched in lower case only, so "HTTPS:" is
  // treated as a relative path.
  const Case cases[] = {
      {"", "x.deb", ""},
      {"https://dl.test/a.deb", "x.deb", "https://dl.test/a.deb"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "https://dl.test/b.deb", "https://dl.test/b.deb"},
      {std::nullopt, "x.deb", "https://feed.test/murmelo/linux-x86_64/x.deb"},
      {std::nullopt, "//files/app.deb", "https://feed.test/murmelo/linux-x86_64/files/app.deb"},
      {std::nullopt, "HTTPS://dl.test/c.deb", "https://feed.test/murmelo/linux-x86_64/HTTPS://dl.test/c.deb"},
  };
  for (const auto& c : cases) {
    updates::UpdateManifest manifest{"1.0.0", {}, {}, c.url, c.path};
    EXPECT_EQ(updates::resolve_download_url(manifest_url, manifest, kBase), c.expected);
  }
  updates::UpdateManifest relative{"1.0.0", {}, {}, {}, "y.deb"};
  // A manifest address without a slash has no directory to build on, so the base takes its place.
  EXPECT_EQ(updates::resolve_download_url("no-slash", relative, kBase), "https://feed.test/murmelo/y.deb");
}

TEST(UpdateRules, ManifestShapeIsChecked) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: valid
  };
  // Unknown fields are skipped with whatever they hold, even a repeated key inside "platforms".
  // "url" and "downloadUrl" fill the same field, so giving both is a duplicate.
  const Case cases[] = {
      {R"({"version":"1.0.0","notes":null,"extra":5})", nullptr},
      {R"({"version":"1.0.0","platforms":{"linux":{"url":"a","url":"b"}}})", nullptr},
      {R"({"version":"1.0.0","version":"2.0.0"})", "duplicate field `version`"},
      {R"({"version":"1.0.0","url":"a","downloadUrl":"b"})", "duplicate field `downloadUrl`"},
      {R"({"notes":"x"})", "missing field `version`"},
      {R"({"version":2})", "invalid type: integer `2`, expected a string"},
      {R"({"version":"1","downloadPath":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["1.0.0"])", "invalid type: sequence, expected struct UpdateManifest"},
  };
  for (const auto& c : cases) {
    const auto manifest = updates::parse_manifest(c.body);
    if (c.error == nullptr) {
      EXPECT_TRUE(manifest) << c.body;
    } else {
      ASSERT_FALSE(manifest) << c.body;
      EXPECT_EQ(manifest.error(), c.error);
    }
  }
  EXPECT_EQ(updates::parse_manifest(R"({"version":"1","url":"u"})")->download_url, "u");
}

TEST(UpdateRules, CheckResultHasItsKeysInOrder) {
  // The version is trimmed, the notes keep their spaces, and a blank publication date turns into
  // null.
  updates::UpdateManifest manifest{" 1.30.0 ", " a note ", "   ", std::nullopt, "pkg/murmelo.deb"};
  const auto check =
      updates::update_check_result("1.26.14", "https://feed.test/murmelo/linux/latest.json", manifest, kBase);
  ASSERT_TRUE(check);
  // Comparing the dumped text also fixes the order of the keys. The last literal needs the
  // delimiter x, because the text after "x86-64" contains a parenthesis and a quote that would end
  // a plain raw string.
  EXPECT_EQ(
      common::dump_compact(*check),
      R"({"currentVersion":"1.26.14","latestVersion":"1.30.0","updateAvailable":true,)"
      R"("downloadUrl":"https://feed.test/murmelo/linux/pkg/murmelo.deb","notes":" a note ","publishedAt":null,)"
      R"x("platform":"Linux (x86-64)","packageKind":"deb","manifestUrl":"https://feed.test/murmelo/linux/latest.json"})x");
  manifest.version = " ";
  EXPECT_EQ(updates::update_check_result("1.26.14", "u", manifest, kBase).error(),
            "invalid update manifest: missing version");
}

}  // namespace
