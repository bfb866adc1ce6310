/*
 * Checks the decisions the host makes around its window: languages, desktop entries, the GDK
 * backend, the heap setting for child processes, bridge messages, page and link policy, and the
 * menu. Most tests hand a function its input and compare the exact result, often from a table of
 * cases. The desktop entry tests first point an XDG variable at a temporary folder, because the
 * code under test derives its path from that variable. The heap test likewise sets its variable
 * before each call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "host/application_entry.h"
#include "host/autostart.h"
#include "host/bridge_protocol.h"
#include "host/gdk_backend.h"
#include "host/languages.h"
#include "host/menu_model.h"
#include "host/web_process_heap.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Feeds the language lookup from a map, so the locale of the machine running the tests has no
// influence. A name missing from the map gives nullopt, which is distinct from a variable that is
// set but empty.
std::vector<std::string> languages(const std::map<std::string, std::string>& env) {
  return host::preferred_languages([&](const char* name) -> std::optional<std::string> {
    const auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  });
}

TEST(Languages, FromTheLocaleVariables) {
  using List = std::vector<std::string>;
  EXPECT_EQ(languages({}), List{"en"});
  EXPECT_EQ(languages({{"LANG", "C"}}), List{"en"});
  // `LANGUAGE` has no effect while the locale itself is C or POSIX.
  EXPECT_EQ(languages({{"LANG", "POSIX"}, {"LANGUAGE", "de"}}), List{"en"});
  EXPECT_EQ(languages({{"LANG", "C.UTF-8"}}), List{"en"});
  EXPECT_EQ(languages({{"LANG", "de_DE.UTF-8"}}), List{"de-DE"});
  EXPECT_EQ(languages({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "pl_PL.UTF-8"}}), List{"pl-PL"});
  // `LC_ALL` beats `LC_MESSAGES`, which beats `LANG`. The encoding and the `@` modifier are cut
  // off and the underscore becomes a hyphen, so `fr_FR@euro` gives `fr-FR`.
  EXPECT_EQ(languages({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "pl_PL"}, {"LC_ALL", "fr_FR@euro"}}), List{"fr-FR"});
  // An empty variable counts as unset, so the search goes on to `LANG`.
  EXPECT_EQ(languages({{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}), List{"de-DE"});
  // `LANGUAGE` is a list in order of preference and replaces the locale's own entry: `nl-NL` from
  // `LANG` does not appear in the result.
  EXPECT_EQ(languages({{"LANG", "nl_NL.UTF-8"}, {"LANGUAGE", "nl:en_GB:en"}}), (List{"nl", "en-GB", "en"}));
  // C in the stronger variable settles the matter; the Spanish `LANG` is not used as a fallback.
  EXPECT_EQ(languages({{"LC_ALL", "C"}, {"LANG", "es_ES.UTF-8"}}), List{"en"});
}

TEST(Autostart, EntryStartsThisProgramWithTheAutostartArgument) {
  // The argument stands outside the quotes, since inside them it would be part of the program's
  // path.
  EXPECT_EQ(host::autostart_entry_text("/opt/murmelo/murmelo"),
            "[Desktop Entry]\nType=Application\nName=Murmelo\nExec=\"/opt/murmelo/murmelo\" --autostart\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(Autostart, ExecQuotingFollowsTheDesktopEntryRules) {
  EXPECT_EQ(host::quote_exec_argument("/a b/murmelo"), "\"/a b/murmelo\"");
  // The value is unescaped twice, first as a string of the entry and then as a quoted argument. A
  // quote therefore needs one backslash for the argument, itself doubled for the string: two in
  // the file.
  EXPECT_EQ(host::quote_exec_argument("/x\"y"), "\"/x\\\\\"y\"");
  EXPECT_EQ(host::quote_exec_argument("/$HOME/`id`"), "\"/\\\\$HOME/\\\\`id\\\\`\"");
  // A backslash doubles at both levels, so one in the path becomes four in the file.
  EXPECT_EQ(host::quote_exec_argument("/back\\slash"), "\"/back\\\\\\\\slash\"");
  // A single percent sign would start a field code such as `%f`, so it is doubled.
  EXPECT_EQ(host::quote_exec_argument("/100%/m"), "\"/100%%/m\"");
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir config;
  // Must be set before the first call below, or the test would write to and delete from the real
  // autostart folder of whoever runs it.
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
  EXPECT_EQ(host::autostart_entry_path().value(), config.path() / "autostart" / "murmelo.desktop");
  // The state is read from the entry itself: with an empty folder, autostart is off.
  EXPECT_FALSE(host::autostart_is_enabled().value());
  ASSERT_TRUE(host::enable_autostart("/usr/bin/murmelo"));
  EXPECT_TRUE(host::autostart_is_enabled().value());
  EXPECT_NE(testing_support::read_text(config.path() / "autostart" / "murmelo.desktop").find("Name=Murmelo\n"),
            std::string::npos);
  ASSERT_TRUE(host::disable_autostart());
  EXPECT_FALSE(host::autostart_is_enabled().value());
  EXPECT_TRUE(host::disable_autostart());  // nothing to remove is no error
}

TEST(ApplicationEntry, IsWrittenOnceAndAgainWhenTheProgramMoves) {
  TempDir data;
  ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  const auto path = data.path() / "applications" / "murmelo.desktop";
  EXPECT_EQ(host::application_entry_path().value(), path);
  ASSERT_TRUE(host::install_application_entry("/opt/murmelo/murmelo"));
  EXPECT_EQ(testing_support::read_text(path),
            "[Desktop Entry]\nType=Application\nName=Murmelo\nExec=\"/opt/murmelo/murmelo\"\nTerminal=false\n"
            "Categories=AudioVideo;Audio;Utility;\n");
  // An entry that already says the same is left alone.
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  // Dates the file back a day so that a rewrite would show: any write would move the time to now,
  // and the comparison below would fail.
  std::filesystem::last_write_time(path, long_ago);
  EXPECT_TRUE(host::install_application_entry("/opt/murmelo/murmelo"));
  EXPECT_EQ(std::filesystem::last_write_time(path), long_ago);
  // A different program path makes the entry outdated, so it must be written again, or the desktop
  // would go on starting the old location.
  ASSERT_TRUE(host::install_application_entry("/home/u/murmelo/bin/murmelo"));
  EXPECT_NE(testing_support::read_text(path).find("Exec=\"/home/u/murmelo/bin/murmelo\"\n"), std::string::npos);
}

TEST(GdkBackend, X11IsAskedForWhereADisplayExistsUnlessTheUserChoseABackend) {
  const struct {
    const char* display;
    const char* gdk_backend;
    std::optional<std::string> backends;
  } cases[] = {
      {":0", nullptr, "x11,*"},  // X11 session, or XWayland beside Wayland
      {":1", "", "x11,*"},       // an empty choice is no choice
      {":0", "wayland", std::nullopt},
      {":0", "x11", std::nullopt},  // GDK reads the user's choice itself
      {nullptr, nullptr, std::nullopt},
      {"", nullptr, std::nullopt},  // Wayland without XWayland: GDK's own order
  };
  // `x11,*` asks GDK for X11 first and then for whatever else it supports. The answer is nullopt
  // when there is no display or the user has named a backend; in both tables of conditions an
  // empty string counts the same as an unset variable.
  for (const auto& c : cases) {
    EXPECT_EQ(host::preferred_gdk_backends({c.display, c.gdk_backend}), c.backends)
        << (c.display ? c.display : "-") << " " << (c.gdk_backend ? c.gdk_backend : "-");
  }
}

TEST(WebProcessHeap, ChildProcessesKeepLargeBlocksMappedUnlessTheUserChoseAThreshold) {
  const struct {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, host::kWebProcessMmapThreshold},
      // The user's own tuning wins.
      {"262144", "262144"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case starts from its own value and not from what the
    // previous call left behind.
    const ScopedEnv variable(host::kMmapThresholdVariable, c.before);
    // Changes this process's own environment, which child processes inherit; that is why the
    // result can be read back with `getenv`.
    host::keep_large_blocks_mapped_in_child_processes();
    const char* value = std::getenv(host::kMmapThresholdVariable);
    EXPECT_EQ(value ? std::string(value) : "-", c.after) << c.before.value_or("unset");
  }
}

TEST(BridgeProtocol, ReadsTheCommandAndItsArguments) {
  const auto message = host::parse_bridge_message(R"({"cmd":"get_transcript","args":{"id":"job_1"}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command, "get_transcript");
  EXPECT_EQ(message->args, (common::Json{{"id", "job_1"}}));
  // A command without `args` is valid and gets null arguments.
  EXPECT_TRUE(host::parse_bridge_message(R"({"cmd":"quit_app"})")->args.is_null());
  // In turn: no text, an array, an object without `cmd`, a `cmd` that is not a string, and text
  // that is not JSON.
  for (const char* bad : {"", "[]", "{}", R"({"cmd":1})", "not json"}) {
    EXPECT_FALSE(host::parse_bridge_message(bad)) << bad;
  }
}

TEST(BridgeProtocol, RefusesWhatNoCommandShouldSeeWithTheReadersOwnReason) {
  // Opens far more levels than allowed. The text before the brackets is 18 characters long and its
  // object is level 1, so the 256th bracket, at column 18 + 256 = 274, would open level 257 and is
  // refused there.
  const std::string deep = R"({"cmd":"x","args":)" + std::string(66000, '[') + std::string(66000, ']') + "}";
  const struct {
    // A `std::string` with an explicit length, because one message holds a NUL byte at which a C
    // string would end.
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"cmd":"set_native_dictation_settings","args":{"settings":{"defaultModel":"a","defaultModel":"z"}}})",
       "invalid bridge message: duplicate field `defaultModel` at line 1, column 92"},
      {R"({"cmd":"get_transcript","args":{"id":"p1","id":"n7"}})",
       "invalid bridge message: duplicate field `id` at line 1, column 46"},
      {R"({"cmd":"a","cmd":"b"})", "invalid bridge message: duplicate field `cmd` at line 1, column 16"},
      {deep, "invalid bridge message: nested too deeply (more than 256 levels) at line 1, column 274"},
      {R"({"cmd":"x","args":{"n":1e400}})",
       "invalid bridge message: [json.exception.out_of_range.406] number overflow parsing '1e400' at line 1, column "
       "29"},
      // The parser would take the NUL byte for the end and run the first command alone.
      {std::string("{\"cmd\":\"list_models\"}\0{\"cmd\":\"quit_app\"}", 40),
       "invalid bridge message: unexpected NUL byte after the value at line 1, column 22"},
      {R"({"cmd":"x","args":{"s":"\ud800"}})",
       "invalid bridge message: [json.exception.parse_error.101] parse error at line 1, column 31: syntax error while "
       "parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
       "'\"\\ud800\"'"},
      {"[1]", "invalid bridge message: expected a JSON object"},
  };
  for (const auto& c : cases) {
    const auto message = host::parse_bridge_message(c.text);
    ASSERT_FALSE(message) << c.error;
    // Compares the whole text, column included. For a duplicate field the column is that of the
    // second key's closing quote: 16 for the repeated `cmd`. Two of the errors quote the JSON
    // library's own wording, so a library update that rewords them fails here.
    EXPECT_EQ(message.error(), c.error);
  }
}

TEST(BridgeProtocol, RepliesWithOkAndValueOrError) {
  EXPECT_EQ(host::bridge_reply(common::Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  // A command with no result still sends `value`, as null.
  EXPECT_EQ(host::bridge_reply(common::Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(host::bridge_reply(common::fail("Command x not found")), R"({"ok":false,"error":"Command x not found"})");
}

TEST(BridgeProtocol, OnlyTheEmbeddedPageIsLocal) {
  EXPECT_TRUE(host::is_local_page_uri("murmelo://localhost/"));
  EXPECT_TRUE(host::is_local_page_uri("murmelo://localhost/index.html#hud"));
  // Begins with the same characters as the real address, so comparing a prefix that stops after
  // `localhost` would wrongly accept it.
  EXPECT_FALSE(host::is_local_page_uri("murmelo://localhost.evil/"));
  EXPECT_FALSE(host::is_local_page_uri("https://localhost/"));
  EXPECT_FALSE(host::is_local_page_uri("murmelo://other/"));
}

TEST(BridgeProtocol, DocumentStartScriptDefinesTheContext) {
  EXPECT_EQ(host::document_start_script("main", "http://127.0.0.1:4000/abc/"),
            R"(window.__MURMELO__ = {"windowLabel":"main","mediaBase":"http://127.0.0.1:4000/abc/"};)");
}

TEST(PagePolicy, ContentSecurityPolicyAdmitsTheMediaServerOnly) {
  // The port passed in appears in `media-src` alone. The page can play media from the server but,
  // with `connect-src 'self'`, cannot fetch from it by script.
  EXPECT_EQ(host::content_security_policy(40123),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "media-src 'self' blob: http://127.0.0.1:40123; connect-src 'self'; object-src 'none'; base-uri 'none'");
}

TEST(PagePolicy, OnlyWebMailAndPhoneLinksGoToTheDefaultApplication) {
  for (const char* uri : {"https://a.example", "http://a.example", "mailto:x@a.example", "tel:+1"}) {
    EXPECT_TRUE(host::opens_in_default_application(uri)) << uri;
  }
  // The program's own page address is among the refused ones: it is not a link to hand to another
  // application.
  for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "murmelo://localhost/", "ftp://a"}) {
    EXPECT_FALSE(host::opens_in_default_application(uri)) << uri;
  }
}

TEST(BridgeProtocol, GrantedButMissingOperationsAndOpenerScope) {
  EXPECT_EQ(host::not_available_text("plugin:fs|read_file"), "plugin:fs|read_file is not available on Linux");
  // A star at the end of a pattern stands for the rest of the address.
  const std::vector<std::string> scope{"mailto:*", "https://*"};
  EXPECT_TRUE(host::check_open_url(scope, "https://example.org"));
  EXPECT_EQ(host::check_open_url(scope, "file:///x").error(), "Not allowed to open url file:///x");
  // A huge refused URL is quoted by its first 200 characters only.
  const std::string huge = "file:///" + std::string(10 << 20, 'a');
  const std::string refusal = host::check_open_url(scope, huge).error();
  // Compared inside `EXPECT_TRUE` because `EXPECT_EQ` would print both texts in full, which is too
  // much if the shortening ever breaks.
  EXPECT_TRUE(refusal == "Not allowed to open url " + huge.substr(0, 200) + "\u2026") << refusal.substr(0, 300);
}

TEST(MenuModel, SubmenusItemsAndAccelerators) {
  const auto& menu = host::application_menu();
  std::vector<std::string> titles;
  std::map<std::string, std::pair<std::string, std::string>> items;
  for (const auto& submenu : menu) {
    titles.push_back(submenu.title);
    for (const auto& item : submenu.items) {
      // Items without an id are left out of the comparison. The map also drops the order of the
      // items and the submenu they belong to, so only the titles are checked in order.
      if (!item.id.empty()) items[item.id] = {item.label, item.accelerator};
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Murmelo", "File", "Edit", "View", "Window", "Help"}));
  const std::map<std::string, std::pair<std::string, std::string>> expected{
      {"new", {"New transcription", "CmdOrCtrl+N"}},
      {"open", {"Open file…", "CmdOrCtrl+O"}},
      {"export_txt", {"Export TXT…", "CmdOrCtrl+T"}},
      {"export_md", {"Export Markdown…", ""}},
      {"export_pdf", {"Export PDF…", "CmdOrCtrl+P"}},
      {"export_srt", {"Export SRT…", "CmdOrCtrl+R"}},
      {"export_vtt", {"Export VTT…", ""}},
      {"copy_all", {"Copy entire transcript", "CmdOrCtrl+Shift+C"}},
      {"find", {"Find in transcript", "CmdOrCtrl+F"}},
      {"view_drop", {"Drop / Workspace", "CmdOrCtrl+1"}},
      {"view_notes", {"Notes", "CmdOrCtrl+2"}},
      {"view_history", {"History", "CmdOrCtrl+3"}},
      {"view_settings", {"Settings…", "CmdOrCtrl+,"}},
      {"help_about", {"About Murmelo", ""}},
  };
  // Equality of the whole map means that a new item with an id must be added to the list above, or
  // this fails.
  EXPECT_EQ(items, expected);
}

TEST(MenuModel, EditingShortcutsAreShownButNotBound) {
  for (const auto& submenu : host::application_menu()) {
    for (const auto& item : submenu.items) {
      // Relies on the order of the enumeration: the values from `Undo` to `SelectAll` must be the
      // editing items and nothing else. A value inserted between them would be taken for one.
      const bool editing = item.standard >= host::StandardItem::Undo && item.standard <= host::StandardItem::SelectAll;
      EXPECT_EQ(item.bind_accelerator, !editing && item.standard != host::StandardItem::Separator) << item.label;
    }
  }
}

TEST(MenuModel, AcceleratorsInGtkSyntax) {
  // The letter is lowered because Shift is written as its own modifier, as the next case shows.
  EXPECT_EQ(host::gtk_accelerator("CmdOrCtrl+N"), "<Primary>n");
  EXPECT_EQ(host::gtk_accelerator("CmdOrCtrl+Shift+C"), "<Primary><Shift>c");
  // Punctuation is given by its key name, not by the character.
  EXPECT_EQ(host::gtk_accelerator("CmdOrCtrl+,"), "<Primary>comma");
  EXPECT_EQ(host::gtk_accelerator("CmdOrCtrl+2"), "<Primary>2");
  // The last plus is the key and not a separator, so splitting at every plus would lose it.
  EXPECT_EQ(host::gtk_accelerator("CmdOrCtrl++"), "<Primary>plus");
}

}  // namespace
