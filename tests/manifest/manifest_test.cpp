/*
 * Checks the manifest built into the program and the permission rules it carries: identity, window
 * sizes, which window may call which plugin operation, and which links may be opened. Tests of the
 * real content share one manifest, loaded by embedded() on first use. The tests of broken text,
 * refusal wording and wildcards call the manifest functions directly with input of their own.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

namespace {

const manifest::ApplicationManifest& embedded() {
  // Loaded once per process and kept until it ends, so references and window pointers taken from
  // it stay valid across tests.
  static const auto loaded = manifest::load_embedded_manifest();
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(loaded) << loaded.error();
  return *loaded;
}

TEST(Manifest, IdentityAndVersionComeFromTheBuild) {
  const auto& app = embedded();
  EXPECT_EQ(app.product_name, "Murmelo");
  EXPECT_EQ(app.identifier, "com.murmelo.app");
  EXPECT_EQ(app.version, "1.26.14");
  // Compared with both a literal and the build's macro, so raising the version means changing the
  // literal here as well.
  EXPECT_EQ(app.version, MURMELO_VERSION);
  EXPECT_EQ(app.description, "Murmelo — local audio/video transcription");
  EXPECT_EQ(app.asset_scope, std::vector<std::string>{"**"});
  EXPECT_EQ(app.shipped_programs.size(), 5u);
}

TEST(Manifest, MainWindowSizes) {
  const auto* main = embedded().window("main");
  // Stops the test before the pointer is used, since window() answers null for a label that the
  // manifest does not list.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->title, "");
  EXPECT_EQ(main->width, 1080);
  EXPECT_EQ(main->height, 720);
  EXPECT_EQ(main->min_width, 880);
  EXPECT_EQ(main->min_height, 580);
  EXPECT_EQ(embedded().window("murmelo-dictation-hud"), nullptr);  // made at run time
}

TEST(Manifest, BrokenTextIsAnError) {
  EXPECT_FALSE(manifest::parse_manifest("{", "{}"));
  // This text is well-formed JSON. It is refused for the window width of 0, so parsing also checks
  // values.
  EXPECT_FALSE(manifest::parse_manifest(R"({"productName":"M","identifier":"i","version":"1",
      "windows":[{"label":"main","width":0,"height":1,"minWidth":1,"minHeight":1}]})",
                                        "{}"));
}

// The window with this label is not listed in the manifest, yet the manifest grants it permissions
// of its own.
constexpr const char* kHud = "murmelo-dictation-hud";

TEST(Permissions, WhatThePageCallsIsGrantedToTheRightWindow) {
  const auto& permissions = embedded().permissions;
  // The grants of the two windows differ in both directions: set_focusable belongs only to the HUD
  // and start_dragging only to the main window. A label without grants gets nothing, and a plugin
  // name without an operation after the bar is refused even for the main window.
  const struct {
    const char* window;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "plugin:event|listen", true},
      {"main", "plugin:event|unlisten", true},
      {"main", "plugin:event|emit", true},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:window|toggle_maximize", true},
      {"main", "plugin:window|get_all_windows", true},
      {"main", "plugin:window|hide", true},
      {"main", "plugin:app|version", true},
      {"main", "plugin:app|set_dock_visibility", true},
      {"main", "plugin:autostart|is_enabled", true},
      {"main", "plugin:autostart|enable", true},
      {"main", "plugin:autostart|disable", true},
      {"main", "plugin:opener|open_url", true},
      {"main", "plugin:opener|open_path", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:dialog|save", true},
      {"main", "plugin:shell|execute", true},
      {"main", "plugin:fs|read_file", true},
      {"main", "plugin:window|set_focusable", false},
      {"main", "plugin:window|set_visible_on_all_workspaces", false},
      {"main", "plugin:shell|spawn", false},
      {"main", "plugin:fs|write_file", false},
      {kHud, "plugin:event|listen", true},
      {kHud, "plugin:window|hide", true},
      {kHud, "plugin:window|show", true},
      {kHud, "plugin:window|set_size", true},
      {kHud, "plugin:window|set_focusable", true},
      {kHud, "plugin:window|set_visible_on_all_workspaces", true},
      {kHud, "plugin:window|start_dragging", false},
      {kHud, "plugin:dialog|open", false},
      {kHud, "plugin:opener|open_url", false},
      {kHud, "plugin:app|set_dock_visibility", false},
      {"other", "plugin:event|listen", false},
      {"main", "plugin:event", false},
      {"main", "plugin:", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permissions.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
  }
}

TEST(Permissions, CoreCommandsAreOpenAndOtherOriginsGetNothing) {
  const auto& permissions = embedded().permissions;
  EXPECT_TRUE(permissions.allows(kHud, "list_transcripts"));
  // A name without the "plugin:" prefix is let through without asking whether such a command
  // exists.
  EXPECT_TRUE(permissions.allows("main", "no_such_command"));
  // The third argument says whether the call comes from the application's own page. False
  // overrides a grant that the main window otherwise has, as the table above shows for this
  // operation.
  EXPECT_FALSE(permissions.allows("main", "plugin:event|listen", false));
  EXPECT_FALSE(permissions.allows("main", "plugin:app|version", false));
}

TEST(Permissions, RefusalTextNamesTheFullOperation) {
  EXPECT_EQ(manifest::not_allowed_text("plugin:window|set_focusable"),
            "Command plugin:window|set_focusable not allowed by ACL");
}

TEST(Permissions, OpenerScopeAdmitsOnlyWebMailAndPhoneLinks) {
  // The scope is looked up without the "plugin:" prefix that allows() expects.
  const auto scope = embedded().permissions.scope("main", "opener|open_url");
  auto admitted = [&](const std::string& url) {
    // One matching pattern is enough, and an empty scope admits nothing.
    for (const auto& pattern : scope) {
      if (manifest::matches_pattern(pattern, url)) return true;
    }
    return false;
  };
  EXPECT_TRUE(admitted("https://example.org/download"));
  EXPECT_TRUE(admitted("http://example.org"));
  EXPECT_TRUE(admitted("mailto:someone@example.org"));
  EXPECT_TRUE(admitted("tel:+4912345"));
  EXPECT_FALSE(admitted("file:///etc/passwd"));
  EXPECT_FALSE(admitted("javascript:alert(1)"));
  // Patterns are compared with regard to case, so a scheme in capitals is not admitted.
  EXPECT_FALSE(admitted("HTTPS://example.org"));
  EXPECT_TRUE(embedded().permissions.scope(kHud, "opener|open_url").empty());
}

TEST(Permissions, WildcardMatching) {
  // A star stands for any run of characters, also an empty one, and the pattern must cover the
  // whole text: "a*c" fails on "abcd" because of the final d. In "axxbyc" the first star takes
  // "xx" and the second "y". "**" shows that slashes are matched as well.
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"a*c", "abc", true},
      {"a*c", "abcd", false},
      {"a*b*c", "axxbyc", true},
      {"mailto:*", "mailto:", true},
      {"http://*", "https://x", false},
      {"", "", true},
      {"", "x", false},
      {"**", "/a/b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifest::matches_pattern(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

}  // namespace
