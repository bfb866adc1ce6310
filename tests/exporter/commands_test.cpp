// The seven export commands through the real dispatcher, with the program's own font folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/process.h"
#include "export_fixture.h"
#include "support/fake_app.h"
#include "support/fifo.h"
#include "support/path_flipper.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

// Runs the export and import commands by name with JSON arguments, as the app's front end would,
// and checks the answer text together with the files on disk. The fixture registers the library
// with a fake app, points the data home into the temporary folder and saves one transcript with a
// media file of its own. Successful answers and errors both come back from one helper as a string,
// so a test can compare either directly. Several tests prove a refusal by showing that the folder
// and the database are unchanged.
class ExportCommands : public exporter_testing::ExportTest {
 protected:
  // The library has to be registered before a command is called, since the commands reach it
  // through the app's state.
  void SetUp() override {
    ExportTest::SetUp();
    // The program's folder, where the build put the fonts.
    const char* bin = std::getenv("MURMELO_BIN_DIR");
    // The environment variable wins over the folder compiled into the test, so the tests can run
    // against binaries placed elsewhere.
    common::set_program_dir_override(fs::path(bin != nullptr ? bin : MURMELO_TEST_BIN_DIR));
    app_.state().manage(db_);
    testing_support::write_text(dir_ / "clip.wav", "media");
    save("clip", dir_ / "clip.wav", {{0, 1000, "Hello world.", std::nullopt}}, {"Ann"});
  }
  // The override applies to the whole process and would carry over into later tests if it were not
  // cleared.
  void TearDown() override {
    common::set_program_dir_override(std::nullopt);
    ExportTest::TearDown();
  }

  // Answers are dumped as JSON, so a command without a result gives null and an id comes back
  // inside quotes. The "error: " prefix keeps failures apart from both.
  std::string call(const std::string& name, const Json& args) {
    const auto answer = app_.invoke(name, args);
    return answer ? common::dump_compact(*answer) : "error: " + answer.error();
  }

  // Declared before the app, so the variable is already set when the app is constructed and is
  // restored only after the app is gone.
  testing_support::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  testing_support::FakeApp app_;
};

TEST_F(ExportCommands, EachCommandWritesItsFileAndAnswersNull) {
  // Mixes null with real values: null stands for an option not given, and the header still appears
  // in the text file. The French locale shows up in its labels.
  const Json options = {{"transcriptId", "clip"}, {"includeHeader", nullptr},   {"includeTimestamps", false},
                        {"noteMode", nullptr},    {"includeSha256", true},      {"locale", "fr"},
                        {"description", nullptr}, {"referenceDateTime", "hier"}};
  for (const char* format : {"txt", "md", "pdf"}) {
    Json args = options;
    // The folder "out" is created by the first export, as nothing here makes it beforehand.
    args["dest"] = (dir_ / "out" / (std::string("clip.") + format)).string();
    EXPECT_EQ(call(std::string("export_") + format, args), "null") << format;
  }
  for (const char* format : {"srt", "vtt", "murmz"}) {
    const Json args = {{"transcriptId", "clip"}, {"dest", (dir_ / "out" / (std::string("clip.") + format)).string()}};
    EXPECT_EQ(call(std::string("export_") + format, args), "null") << format;
  }
  // The figures come from the fixture: "media" is 5 bytes, and "Hello world." has two words.
  // Switching timestamps off leaves only the speaker's name above the text.
  EXPECT_EQ(exporter_testing::read_bytes(dir_ / "out" / "clip.txt"),
            "# clip.wav\n# Durée: 00:00:01 \u00b7 Modèle: small \u00b7 Langue: auto \u00b7 2 mots\n\n"
            "# Date/heure de référence: hier\n# Taille du fichier: 5 B\n"
            "# SHA-256: 721c9525ade2ea8903d343ef25cf68b9bf4ab0aad56bb7b01fbe48d09bc7fcf4\n\nAnn:\nHello world.\n");
  // Only the PDF signature is checked here, not the page content.
  EXPECT_EQ(exporter_testing::read_bytes(dir_ / "out" / "clip.pdf").substr(0, 5), "%PDF-");

  const std::string id = call("import_murmz", {{"path", (dir_ / "out" / "clip.murmz").string()}});
  EXPECT_EQ(id, "\"murmz_1700000000123\"");
  // Shows that the command derives its data root from XDG_DATA_HOME plus the program's folder
  // name.
  EXPECT_TRUE(fs::exists(dir_ / "xdg" / "Murmelo" / "imports" / "murmz_1700000000123__clip.wav"));
}

TEST_F(ExportCommands, ArgumentsAndFailuresAreRejectedWithTheirTexts) {
  // Leaves out a required key; the answer must name both the argument and the command.
  EXPECT_EQ(call("export_txt", {{"transcriptId", "clip"}}),
            "error: invalid args `dest` for command `export_txt`: command export_txt missing required key dest");
  EXPECT_EQ(
      call("export_pdf", {{"transcriptId", "clip"}, {"dest", (dir_ / "x.pdf").string()}, {"noteMode", "yes"}}),
      "error: invalid args `noteMode` for command `export_pdf`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(call("export_srt", {{"transcriptId", "nope"}, {"dest", (dir_ / "x.srt").string()}}),
            "error: transcript not found");
  EXPECT_EQ(call("import_murmz", {{"path", (dir_ / "none.murmz").string()}}),
            "error: open murmz: No such file or directory (os error 2)");
  // The unknown transcript must be noticed before the destination is opened, or an empty file
  // would remain.
  EXPECT_FALSE(fs::exists(dir_ / "x.srt"));
}

TEST_F(ExportCommands, ImportRefusesAFifoInsteadOfWaitingOnIt) {
  const testing_support::Fifo fifo(dir_ / "pipe.murmz");
  // Opening a FIFO for reading normally blocks until a writer appears, so the call runs under a
  // helper that does not let the test hang.
  const std::string answer = testing_support::answer_without_hanging<std::string>(fifo, [&] {
    return call("import_murmz", {{"path", fifo.path().string()}});
  });
  EXPECT_EQ(answer, "error: Not a file");
}

TEST_F(ExportCommands, APathWithANulByteOrARelativeDestinationIsRefusedBeforeAnythingIsWritten) {
  // This is the file a system call would open if the import path were cut at its NUL, so the
  // refusal cannot be explained by a missing file.
  testing_support::write_text(dir_ / "a.m4a", "not a bundle");
  // The explicit length keeps the NUL; built from the literal alone, the string would be empty.
  const std::string nul("\0", 1);
  // System calls end a path at its first NUL, so "t-new.txt", NUL, ".pdf" would pass as a PDF by
  // its ending but be written as t-new.txt.
  const struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"export_txt",
       {{"transcriptId", "clip"}, {"dest", (dir_ / "t-new.txt").string() + nul + ".pdf"}},
       "error: path contains a NUL byte"},
      {"export_murmz",
       {{"transcriptId", "clip"}, {"dest", (dir_ / "b.murmz").string() + nul + ".x"}},
       "error: path contains a NUL byte"},
      {"export_srt",
       {{"transcriptId", "clip"}, {"dest", (dir_ / "s").string() + nul + "/../x.srt"}},
       "error: path contains a NUL byte"},
      {"import_murmz", {{"path", (dir_ / "a.m4a").string() + nul + ".murmz"}}, "error: path contains a NUL byte"},
      {"export_vtt",
       {{"transcriptId", "clip"}, {"dest", "relative.vtt"}},
       "error: destination must be an absolute path"},
      {"export_pdf",
       {{"transcriptId", "clip"}, {"dest", "out/clip.pdf"}},
       "error: destination must be an absolute path"},
  };
  // Counts the entries in the whole temporary folder, so a file created under an unexpected name
  // is noticed too.
  const auto before = std::distance(fs::recursive_directory_iterator(dir_.path()), fs::recursive_directory_iterator());
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.error) << c.command;
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_.path()), fs::recursive_directory_iterator()), before);
  // Relative destinations would land in the working directory, which the count above does not
  // cover.
  EXPECT_FALSE(fs::exists("relative.vtt"));
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(ExportCommands, NoExportReplacesTheLibrarysDatabaseOrAMediaFileItHolds) {
  const fs::path db = dir_ / "history.db";
  fs::create_directories(dir_ / "sub");
  // The alias points back at the temporary folder, giving the database and the media file a second
  // path with different text.
  fs::create_directory_symlink(dir_.path(), dir_ / "alias");
  fs::create_symlink(db, dir_ / "link-to-library.txt");
  // A hard link has no target to resolve, so only comparing the identity of the files reveals that
  // this is the database.
  fs::create_hard_link(db, dir_ / "hard-link.txt");
  const std::string database = "error: cannot export over the library's database; choose another file";
  const std::string media =
      "error: cannot export over the media file of a transcript in the library; choose another file";
  const struct {
    // The error is held by reference, which is why both message strings are named variables that
    // live as long as the table.
    fs::path dest;
    const std::string& error;
  } cases[] = {
      {db, database},
      {dir_ / "sub" / ".." / "history.db", database},
      {dir_ / "alias" / "history.db", database},
      {dir_ / "link-to-library.txt", database},
      {dir_ / "hard-link.txt", database},
      {dir_ / "history.db-journal", database},  // not there now: SQLite would take it for its own
      {dir_ / "alias" / "history.db-wal", database},
      {dir_ / "history.db-shm", database},
      {dir_ / "clip.wav", media},
      {dir_ / "alias" / "clip.wav", media},
  };
  const std::string library_before = exporter_testing::read_bytes(db);
  for (const auto& c : cases) {
    // Ten destinations times six formats gives 60 calls, so a single command that skips the check
    // is found.
    for (const char* format : {"txt", "md", "pdf", "srt", "vtt", "murmz"}) {
      const Json args = {{"transcriptId", "clip"}, {"dest", c.dest.string()}};
      EXPECT_EQ(call(std::string("export_") + format, args), c.error) << format << " to " << c.dest;
    }
  }
  // Comparing the bytes also catches an export that truncates or changes the file before it
  // reports the error.
  EXPECT_EQ(exporter_testing::read_bytes(db), library_before);
  EXPECT_EQ(exporter_testing::read_bytes(dir_ / "clip.wav"), "media");
  // Refusing these names must not create them either, since SQLite would treat such a file as
  // belonging to the database.
  for (const char* journal : {"history.db-journal", "history.db-wal", "history.db-shm"}) {
    EXPECT_FALSE(fs::exists(dir_ / journal)) << journal;
  }
  // The first 12 characters are exactly the opening brace and the id pair, enough to show that the
  // library can still be read.
  EXPECT_EQ(call("get_transcript", {{"id", "clip"}}).substr(0, 12), R"({"id":"clip")");

  // A file of the same name elsewhere is an ordinary destination.
  EXPECT_EQ(call("export_txt", {{"transcriptId", "clip"}, {"dest", (dir_ / "sub" / "history.db").string()}}), "null");
}

// Contrasts two deletions: the copy an import made in the data folder goes with its transcript,
// while a file that was merely transcribed stays where the user keeps it.
TEST_F(ExportCommands, DeletingAnImportedTranscriptRemovesItsMediaFile) {
  ASSERT_EQ(call("export_murmz", {{"transcriptId", "clip"}, {"dest", (dir_ / "clip.murmz").string()}}), "null");
  const std::string id = call("import_murmz", {{"path", (dir_ / "clip.murmz").string()}});
  ASSERT_EQ(id, "\"murmz_1700000000123\"");
  const fs::path imported = dir_ / "xdg" / "Murmelo" / "imports" / "murmz_1700000000123__clip.wav";
  ASSERT_TRUE(fs::exists(imported));

  EXPECT_EQ(call("delete_transcript", {{"id", "murmz_1700000000123"}}), "null");
  EXPECT_FALSE(fs::exists(imported));
  EXPECT_EQ(call("delete_transcript", {{"id", "clip"}}), "null");
  EXPECT_EQ(exporter_testing::read_bytes(dir_ / "clip.wav"), "media") << "the user's own file stays";
}

// Another program turns the bundle's path into a FIFO and back while it is imported: each import
// answers, with a new transcript or a refusal, and none waits on the FIFO.
TEST_F(ExportCommands, AnImportOfAPathThatTurnsIntoAFifoAlwaysAnswers) {
  ASSERT_EQ(call("export_murmz", {{"transcriptId", "clip"}, {"dest", (dir_ / "clip.murmz").string()}}), "null");
  // Gets the bytes of a valid bundle, so an import that meets the regular file can succeed.
  const testing_support::PathFlipper flipper(dir_ / "race.murmz", exporter_testing::read_bytes(dir_ / "clip.murmz"));
  // Fewer calls than the 32 names one millisecond gives an imported media file.
  const auto import = [&] {
    const std::string answer = call("import_murmz", {{"path", flipper.path().string()}});
    // Ids differ from call to call, so successes are reduced to one word; other answers pass
    // through unchanged for comparison with the permitted refusals.
    return answer.starts_with("\"murmz_") ? "imported" : answer;
  };
  // Two refusals are permitted because the path can change before or after the first look at it;
  // the one with "open murmz" comes from the opening step. At least one success is required, or
  // the race would prove nothing.
  EXPECT_GT(flipper.successes(30, import, "imported", {"error: Not a file", "error: open murmz: Not a file"}), 0u);
  // The import also insists on an absolute path, with a message of its own that differs from the
  // one for export destinations.
  EXPECT_EQ(call("import_murmz", {{"path", "clip.murmz"}}), "error: open murmz: path must be an absolute path");
}

}  // namespace
