// The PDF layout as data, and real documents checked with poppler's and qpdf's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "common/process.h"
#include "export_fixture.h"
#include "exporter/formatting.h"
#include "exporter/pdf_export.h"

namespace {

namespace fs = std::filesystem;
using namespace exporter::pdf;
using exporter::ExportData;
using exporter::ExportOptions;
using exporter::ExportSegment;
using exporter::ResolvedOptions;
using exporter_testing::read_bytes;

ExportSegment segment(std::int64_t start_ms, std::string text, std::optional<std::string> speaker = std::nullopt) {
  // The end is a fixed second after the start. Tests that care about the total length set
  // duration_ms on the data themselves.
  return {.start_ms = start_ms, .end_ms = start_ms + 1000, .text = std::move(text), .speaker_name = std::move(speaker)};
}

// build_lines takes the options both as given and resolved, so the two have to come from the same
// data and options.
ResolvedOptions resolved_for(const ExportData& data, const ExportOptions& options) {
  return exporter::resolve_options(data, options);
}

// Each line as "Kind text", spacers as "Spacer <mm>".
std::vector<std::string> describe(const std::vector<Line>& lines) {
  // Indexed by the numeric value of LineKind, so the names must follow the order of its
  // enumerators; a kind added in the middle would shift those after it.
  static const char* const kNames[] = {"Title",       "Subtitle", "Heading", "Meta",  "MetaIndented",
                                       "Description", "Speaker",  "Body",    "Spacer"};
  std::vector<std::string> described;
  for (const Line& line : lines) {
    std::string text = kNames[static_cast<int>(line.kind)];
    // The height is cut to whole millimetres, so a spacer of 2.5 would be described as 2.
    text += line.kind == LineKind::Spacer ? " " + std::to_string(static_cast<int>(line.height_mm)) : " " + line.text;
    described.push_back(text);
  }
  return described;
}

// The media path does not exist, so the digest reads "Unavailable" and there is no file size line.
// The expected lines also show the reference date trimmed, the singular "1 Wort" for a count of 1,
// and the empty line of the description kept as an empty Description line.
TEST(PdfLines, TheFullHeaderThenDescriptionThenSegments) {
  ExportData data;
  data.file_path = "/nonexistent/media.wav";
  data.file_name = "talk.wav";
  data.duration_ms = 61'000;
  data.word_count = 1;
  data.model = "base";
  data.language = "auto";
  data.segments = {segment(1000, "Hi.")};
  ExportOptions options;
  options.include_sha256 = true;
  options.reference_date_time = " today ";
  options.description = "line one\r\n\r\nline three";
  options.locale = "de";
  EXPECT_EQ(describe(build_lines(data, options, resolved_for(data, options))),
            (std::vector<std::string>{"Title Transkript", "Subtitle talk.wav", "Spacer 3", "Meta Dauer: 00:01:01",
                                      "Meta Sprache: Automatisch", "Meta Modell: base", "Meta Wortanzahl: 1 Wort",
                                      "Meta Referenzdatum/-uhrzeit: today", "Meta SHA-256:", "MetaIndented Unavailable",
                                      "Spacer 6", "Heading Beschreibung", "Description line one", "Description ",
                                      "Description line three", "Spacer 6", "Body [00:00:01]  Hi."}));
}

// Both note_mode and the microphone source are set, which gives the short layout: the file name as
// the title, no metadata, no description and no times. A speaker line appears only where the name
// changes, so "d" stays under B. The unnamed "b" after A gets a 2 mm gap instead of a speaker
// line.
TEST(PdfLines, NoteModeTitleAndSpeakerSpacing) {
  ExportData data;
  data.file_name = "Voice note with a rather long name that is never wrapped because it is the title";
  data.source_type = "microphone";
  data.segments = {segment(0, "a", "A"), segment(1, "b"), segment(2, "c", "B"), segment(3, "d", "B")};
  ExportOptions options;
  options.note_mode = true;
  options.description = "not shown";
  EXPECT_EQ(describe(build_lines(data, options, resolved_for(data, options))),
            (std::vector<std::string>{"Title " + data.file_name, "Spacer 4", "Speaker A", "Body a", "Spacer 2",
                                      "Body b", "Speaker B", "Body c", "Body d"}));
}

TEST(PdfLines, TimestampedTextWrapsAt76WithTwelveBlanksAfterwardsAndAt88Without) {
  ExportData data;
  std::string text;
  // Thirty words of five characters. With times they fall into lines of 12, 12 and 6 words,
  // without times into 14, 14 and 2.
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i % 10) + " ";
  data.segments = {segment(5000, text)};
  ExportOptions options;
  options.include_header = false;
  const auto with_times = build_lines(data, options, resolved_for(data, options));
  ASSERT_EQ(with_times.size(), 3U);
  EXPECT_EQ(with_times[0].text.substr(0, 12), "[00:00:05]  ");
  // A thirteenth word would need 13 * 5 + 12 = 77 characters, one too many. The 12 added here are
  // the time, "[00:00:05]", and its two blanks.
  EXPECT_EQ(with_times[0].text.size(), 12U + 71U);  // 12 words of 5 and their 11 blanks fit in 76
  // Continuation lines are indented by the width of the time prefix, so the text stays aligned
  // below the first line.
  EXPECT_EQ(with_times[1].text.substr(0, 13), std::string(12, ' ') + "w");
  options.include_timestamps = false;
  const auto without = build_lines(data, options, resolved_for(data, options));
  ASSERT_EQ(without.size(), 3U);
  // 14 * 5 + 13 = 83 characters; a fifteenth word would make 89 and pass the limit of 88.
  EXPECT_EQ(without[0].text.size(), 83U);  // 14 words
  EXPECT_EQ(without[2].text, "word8 word9");
}

// Positions are measured from the bottom of the page: text starts at 277 mm and each body line
// moves down by 5.5 mm. After 46 lines the position is 24 mm, and taking off the 6 mm spacer would
// leave 18, below the 20 mm limit.
TEST(PdfPages, LinesStopAt20MmAndASpacerThatCrossesItOpensTheNextPage) {
  std::vector<Line> lines;
  // 277 - 46 * 5.5 = 24 mm is left after 46 body lines: a 6 mm spacer no longer fits.
  for (int i = 0; i < 46; ++i) lines.push_back({LineKind::Body, "line " + std::to_string(i), 0});
  lines.push_back({LineKind::Spacer, "", 6});
  lines.push_back({LineKind::Title, "next", 0});
  const auto pages = lay_out(lines, "footer");
  ASSERT_EQ(pages.size(), 2U);
  // The 46 body lines and the footer; the spacer itself draws nothing.
  ASSERT_EQ(pages[0].runs.size(), 47U);
  EXPECT_NEAR(pages[0].runs[0].y_pt, 277 * kPointsPerMm, 1e-9);
  // Compared with a tolerance because a position reached by repeated subtraction and scaling need
  // not equal the directly computed one to the last bit.
  EXPECT_NEAR(pages[0].runs[45].y_pt, (277 - 45 * 5.5) * kPointsPerMm, 1e-9);
  // The footer comes last among the page's runs and sits at 10 mm, below the limit for text.
  EXPECT_EQ(pages[0].runs[46], (TextRun{false, 8, 0, 20 * kPointsPerMm, 10 * kPointsPerMm, "footer"}));
  // The spacer was taken from the top of the new page.
  ASSERT_EQ(pages[1].runs.size(), 2U);
  EXPECT_EQ(pages[1].runs[0], (TextRun{true, 18, 0, 20 * kPointsPerMm, (277 - 6) * kPointsPerMm, "next"}));
}

// A spacer makes no text run, so this input has no visible content. A document still needs a page,
// and the footer is all it holds.
TEST(PdfPages, NothingToShowStillGivesOnePageWithTheFooter) {
  const auto pages = lay_out({{LineKind::Spacer, "", 6}}, "footer");
  ASSERT_EQ(pages.size(), 1U);
  ASSERT_EQ(pages[0].runs.size(), 1U);
  EXPECT_EQ(pages[0].runs[0].text, "footer");
}

// Runs a checking tool and answers its standard output; the test fails when it fails.
std::string run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  auto output = common::run_process("/usr/bin/" + program, arguments);
  // A non-fatal check, because GoogleTest's fatal assertions cannot be used in a function that
  // returns a value. That is why the early return below is needed before the result is
  // dereferenced.
  EXPECT_TRUE(output) << program << ": " << output.error();
  if (!output) return {};
  // The tool did start, but may have reported a problem through its exit status; its output is
  // returned even then.
  EXPECT_TRUE(output->succeeded()) << program << ": " << common::failure_detail(*output);
  return output->standard_output;
}

class PdfExport : public exporter_testing::ExportTest {
 protected:
  // Lays out a resource folder like an installed one, with copies that a test may rename or
  // damage. Call it once per test: copy_file throws when the target already exists, so a test that
  // needs the environment again keeps the returned value.
  PdfEnvironment installed() {
    fs::create_directories(dir_ / "resources" / "fonts");
    for (const char* font : {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf"}) {
      fs::copy_file(fs::path(MURMELO_FONT_SOURCE_DIR) / font, dir_ / "resources" / "fonts" / font);
    }
    // The version ends up in the footer, where the tests look for "v1.2.3".
    return {.resource_dir = dir_ / "resources", .development_fallbacks = false, .version = "1.2.3"};
  }
};

TEST_F(PdfExport, PolishAndFrenchTextExtractsExactlyFromEmbeddedFonts) {
  // The media file is never written, so the duration comes from the segments: the last one ends at
  // 4000 ms, shown as 00:00:04.
  save("talk", dir_ / "talk.wav",
       {{0, 2000, "Zażółć gęślą jaźń, źdźbło.", std::nullopt},
        {2000, 4000, "Où est l'été ? Ça, « déjà » ; œuvre.", std::nullopt}},
       {"Łucja", "Éloïse"}, common::SourceType::File, "Rozmowa – żółw 日本.wav");
  ExportOptions options;
  options.transcript_id = "talk";
  options.dest = dir_ / "talk.pdf";
  options.locale = "pl";
  options.description = "Przed\n\nPo";  // an empty line is an empty text run
  const auto done = export_pdf(installed(), *db_, options);
  ASSERT_TRUE(done) << done.error();

  // The text comes back as set; pdftotext's layout mode shows the two blanks after a time as one.
  const std::string text = run_tool("pdftotext", {"-layout", "-enc", "UTF-8", options.dest.string(), "-"});
  // The 14 words are 4 in the first segment and 10 in the second, where the separate marks "?",
  // "«", "»" and ";" count as words of their own. The file name is looked for here only up to
  // "żółw"; the complete name is checked in the document information below.
  for (const char* expected :
       {"Transkrypcja", "Rozmowa – żółw", "Czas trwania: 00:00:04", "Język: Automatycznie", "Liczba słów: 14 słów",
        "Opis\nPrzed\n", "\nPo\n", "Łucja", "[00:00:00] Zażółć gęślą jaźń, źdźbło.", "Éloïse",
        "[00:00:02] Où est l'été ? Ça, « déjà » ; œuvre.", "Murmelo - oprogramowanie do transkrypcji audio, v1.2.3"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
  }
  const std::string info = run_tool("pdfinfo", {options.dest.string()});
  // The title in the document information must carry the whole file name, including the Japanese
  // characters.
  EXPECT_NE(info.find("Title:           Rozmowa – żółw 日本.wav"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  // Both fonts, each embedded: the column after the encoding says so.
  std::istringstream fonts(run_tool("pdffonts", {options.dest.string()}));
  std::vector<std::string> embedded;
  for (std::string line; std::getline(fonts, line);) {
    std::istringstream words(line);
    // The type column itself contains blanks, so columns cannot be found by a fixed number. The
    // row is split at blanks and "Identity-H" serves as the landmark; heading lines do not contain
    // it and are skipped.
    std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
    const auto encoding = std::find(columns.begin(), columns.end(), "Identity-H");
    // The end check has to come before encoding[1], which would otherwise read past the last
    // column.
    if (encoding != columns.end() && encoding + 1 != columns.end() && encoding[1] == "yes") {
      // Drops a subset prefix such as "ABCDEF+". Without a plus sign, find gives npos, and npos +
      // 1 wraps to 0, so the whole name is kept.
      embedded.push_back(columns[0].substr(columns[0].find('+') + 1));
    }
  }
  // Sorted so that the order in which the tool lists the fonts does not matter.
  std::sort(embedded.begin(), embedded.end());
  EXPECT_EQ(embedded, (std::vector<std::string>{"LiberationSerif", "LiberationSerif-Bold,Bold"}));
  // The output is not needed: qpdf reports a damaged structure through its exit status, which
  // run_tool turns into a test failure.
  run_tool("qpdf", {"--check", options.dest.string()});
}

// With the header off and no segments there is nothing to lay out, so this takes the footer-only
// page through the real writer and the checking tools. No locale is set, and the footer comes out
// in English.
TEST_F(PdfExport, AnEmptyTranscriptGivesAValidOnePageDocumentWithTheFooter) {
  save("empty", dir_ / "empty.wav", {});
  ExportOptions options;
  options.transcript_id = "empty";
  options.dest = dir_ / "empty.pdf";
  options.include_header = false;
  ASSERT_TRUE(export_pdf(installed(), *db_, options));
  EXPECT_NE(run_tool("pdfinfo", {options.dest.string()}).find("Pages:           1"), std::string::npos);
  EXPECT_NE(run_tool("pdftotext", {options.dest.string(), "-"}).find("Murmelo - audio transcription software, v1.2.3"),
            std::string::npos);
  run_tool("qpdf", {"--check", options.dest.string()});
}

TEST_F(PdfExport, LongTranscriptsFlowOntoMorePages) {
  std::vector<common::Segment> segments;
  // Body lines are 5.5 mm apart, and the 257 mm between 277 and 20 take no more than 47 of them.
  // Four pages hold at most 188, so 200 lines must reach a fifth, and the header still leaves room
  // for them there.
  for (int i = 0; i < 200; ++i) segments.push_back({i * 1000, i * 1000 + 900, "Line " + std::to_string(i), {}});
  save("long", dir_ / "long.wav", segments);
  ExportOptions options;
  options.transcript_id = "long";
  options.dest = dir_ / "long.pdf";
  ASSERT_TRUE(export_pdf(installed(), *db_, options));
  EXPECT_NE(run_tool("pdfinfo", {options.dest.string()}).find("Pages:           5"), std::string::npos);
  run_tool("qpdf", {"--check", options.dest.string()});
}

// One set of fonts is broken in three ways, one after the other, and each state is built from the
// previous one, so the order of the steps matters.
TEST_F(PdfExport, FontProblemsFailWithTheirTextsAndWriteNothing) {
  save("talk", dir_ / "talk.wav", {{0, 1000, "x", std::nullopt}});
  ExportOptions options;
  options.transcript_id = "talk";
  options.dest = dir_ / "talk.pdf";
  const PdfEnvironment environment = installed();
  const fs::path fonts = environment.resource_dir / "fonts";

  // The folder is recognised by the regular font, which is still there, so the search succeeds and
  // the failure comes later, when the bold font is read.
  fs::rename(fonts / "LiberationSerif-Bold.ttf", dir_ / "bold.ttf");
  auto done = export_pdf(environment, *db_, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "read font (bold): No such file or directory (os error 2)");

  // The bold font goes back first, so that the regular one is the only thing wrong in the next
  // attempt.
  fs::rename(dir_ / "bold.ttf", fonts / "LiberationSerif-Bold.ttf");
  fs::rename(fonts / "LiberationSerif-Regular.ttf", dir_ / "regular.ttf");
  testing_support::write_text(fonts / "LiberationSerif-Regular.ttf", "not a font at all");
  done = export_pdf(environment, *db_, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "could not parse Liberation Serif Regular");

  // The bold font alone does not make a fonts folder: without the regular file the search itself
  // fails, before any font is read.
  fs::remove(fonts / "LiberationSerif-Regular.ttf");
  done = export_pdf(environment, *db_, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "fonts directory not found (looking for LiberationSerif-Regular.ttf)");
  // Checked once at the end, which covers all three attempts because they share the destination.
  EXPECT_FALSE(fs::exists(options.dest));
}

TEST_F(PdfExport, DevelopmentBuildsAlsoFindTheFontsInTheCurrentFolder) {
  const PdfEnvironment installed_environment = installed();
  fs::create_directories(dir_ / "work");
  // Moved rather than copied, so the resource folder no longer has any fonts and only the current
  // folder can supply them.
  fs::rename(installed_environment.resource_dir / "fonts", dir_ / "work" / "fonts");
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process. It is restored before the first assertion,
  // since a fatal one would return early and leave later tests in a temporary folder.
  fs::current_path(dir_ / "work");
  PdfEnvironment environment = installed_environment;
  // Searched from the same folder with the fallback off, so the flag alone accounts for the two
  // different results.
  const auto not_found = find_fonts_folder(environment);
  environment.development_fallbacks = true;
  const auto found = find_fonts_folder(environment);
  fs::current_path(previous);
  EXPECT_FALSE(not_found);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, dir_ / "work" / "fonts");
}

}  // namespace
