// The shared pieces of every export: labels, word labels, sizes, times and word wrapping.
#include "exporter/formatting.h"

#include <gtest/gtest.h>

#include <limits>

#include "exporter/labels.h"

namespace {

using namespace exporter;

// Each row lists the texts in the order in which the fields are gathered below. Whole vectors are
// compared, so a missing text fails as well as a wrong one.
TEST(ExportLabels, EveryLanguageHasItsElevenTextsVerbatim) {
  struct Row {
    const char* locale;
    std::vector<std::string_view> labels;
  };
  const Row rows[] = {
      {"en",
       {"Transcript", "Duration", "Model", "Language", "Word count", "Description", "Automatic", "Reference date/time",
        "File size", "SHA-256", "Murmelo - audio transcription software, v"}},
      {"pl",
       {"Transkrypcja", "Czas trwania", "Model", "Język", "Liczba słów", "Opis", "Automatycznie",
        "Data i czas odniesienia", "Rozmiar pliku", "SHA-256", "Murmelo - oprogramowanie do transkrypcji audio, v"}},
      {"de",
       {"Transkript", "Dauer", "Modell", "Sprache", "Wortanzahl", "Beschreibung", "Automatisch",
        "Referenzdatum/-uhrzeit", "Dateigröße", "SHA-256", "Murmelo - Software fuer Audiotranskription, v"}},
      {"nl",
       {"Transcript", "Duur", "Model", "Taal", "Aantal woorden", "Beschrijving", "Automatisch", "Referentiedatum/-tijd",
        "Bestandsgrootte", "SHA-256", "Murmelo - software voor audiotranscriptie, v"}},
      {"fr",
       {"Transcription", "Durée", "Modèle", "Langue", "Nombre de mots", "Description", "Automatique",
        "Date/heure de référence", "Taille du fichier", "SHA-256", "Murmelo - logiciel de transcription audio, v"}},
      {"es",
       {"Transcripción", "Duración", "Modelo", "Idioma", "Número de palabras", "Descripción", "Automático",
        "Fecha y hora de referencia", "Tamaño del archivo", "SHA-256",
        "Murmelo - software de transcripcion de audio, v"}},
  };
  for (const Row& row : rows) {
    const ExportLabels& l = export_labels(row.locale);
    // The order must stay the same as in the rows above; swapping two fields here would compare a
    // label with another one's text.
    const std::vector<std::string_view> actual = {l.transcript, l.duration,    l.model,     l.language,
                                                  l.word_count, l.description, l.automatic, l.reference_datetime,
                                                  l.file_size,  l.sha256,      l.producer};
    EXPECT_EQ(actual, row.labels) << row.locale;
  }
}

// The code is what stands before the first "-" or "_", and it must match as a whole: "pol" is not
// taken for "pl", and "-pl" has an empty code. Whatever does not match falls back to "Transcript".
TEST(ExportLabels, OnlyExactLowerCaseCodesBeforeASeparatorChooseALanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"pl-PL", "Transkrypcja"}, {"pl_PL", "Transkrypcja"}, {"de-CH", "Transkript"}, {"fr", "Transcription"},
      {"PL", "Transcript"},      {"DE", "Transcript"},      {"pt-BR", "Transcript"}, {"", "Transcript"},
      {"pol", "Transcript"},     {"-pl", "Transcript"},
  };
  for (const auto& [locale, transcript] : cases) EXPECT_EQ(export_labels(locale).transcript, transcript) << locale;
}

// In Polish 1 has its own form, numbers ending in 2 to 4 take "słowa" unless they end in 12 to 14,
// and the rest take "słów". So 22 gives "słowa", but 112 ends in 12 and gives "słów". Negative
// counts go by their magnitude; that of the smallest 64-bit value does not fit the signed type, so
// plain negation would overflow. It ends in 08, hence "słów".
TEST(WordLabel, PolishHasTwoPluralsAndTheOthersOne) {
  const std::tuple<const char*, std::int64_t, const char*> cases[] = {
      {"pl-PL", 1, "słowo"},  {"pl-PL", 2, "słowa"},
      {"pl-PL", 5, "słów"},   {"pl-PL", 12, "słów"},
      {"pl-PL", 22, "słowa"}, {"pl-PL", 112, "słów"},
      {"pl", 0, "słów"},      {"pl", -3, "słowa"},
      {"pl", -1, "słowo"},    {"pl", std::numeric_limits<std::int64_t>::min(), "słów"},
      {"en", 0, "words"},     {"en", 1, "word"},
      {"en", -1, "word"},     {"de", 2, "Wörter"},
      {"nl", 1, "woord"},     {"fr", 3, "mots"},
      {"es", 1, "palabra"},   {"xx", 2, "words"},
  };
  for (const auto& [locale, count, label] : cases) EXPECT_EQ(word_label(locale, count), label) << locale << count;
}

// Only the whole word "auto" is replaced. "autos" and real codes come back unchanged, so "de"
// stays "de" even under Polish labels.
TEST(DisplayLanguage, AutoInAnyCaseShowsTheAutomaticLabel) {
  EXPECT_EQ(display_language("fr", "AUTO"), "Automatique");
  EXPECT_EQ(display_language("en", "aUtO"), "Automatic");
  EXPECT_EQ(display_language("en", "autos"), "autos");
  EXPECT_EQ(display_language("pl", "de"), "de");
}

// Units step by 1024 and stop at GB, so 2 TB reads "2048.0 GB". The number of decimals is chosen
// from the value before rounding: 10'235 / 1024 is about 9.995, which is below 10 and keeps two
// decimals although it prints as "10.00", while 10'240 is exactly 10 and gets one.
TEST(FormatFileSize, BytesThenOneOrTwoDecimals) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      // An exact tie rounds to the even digit: 1152 / 1024 is exactly 1.125.
      {1152, "1.12 KB"},
      {1168, "1.14 KB"},     // 1.140625
      {10'235, "10.00 KB"},  // just below 10, so two decimals, rounded up
      {10'240, "10.0 KB"},
      {1'048'576, "1.00 MB"},
      {5ULL << 30, "5.00 GB"},
      {2ULL << 40, "2048.0 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "17179869184.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_file_size(bytes), text) << bytes;
}

// Times are cut to whole seconds, not rounded: 59'999 ms is still 00:00:59. Hours take at least
// two digits and grow as needed, so 360'000'000 ms gives 100. The separator before the
// milliseconds is the caller's choice, a comma for SRT and a dot for WebVTT.
TEST(FormatTimes, HoursAreNeverWrappedAndCueTimesCarryMilliseconds) {
  EXPECT_EQ(format_timestamp_hms(0), "00:00:00");
  EXPECT_EQ(format_timestamp_hms(59'999), "00:00:59");
  EXPECT_EQ(format_timestamp_hms(3'723'456), "01:02:03");
  EXPECT_EQ(format_timestamp_hms(90'000'000), "25:00:00");
  EXPECT_EQ(format_timestamp_hms(360'000'000), "100:00:00");
  EXPECT_EQ(format_cue_time(360'000'000, ','), "100:00:00,000");
  EXPECT_EQ(format_cue_time(3'723'456, ','), "01:02:03,456");
  EXPECT_EQ(format_cue_time(7, '.'), "00:00:00.007");
}

TEST(WrapText, GreedyByCharactersCuttingLongWords) {
  using Lines = std::vector<std::string>;
  // The rest of a cut word keeps a line to itself: "kl mn" would be exactly 5 characters, yet "mn"
  // starts a new line.
  EXPECT_EQ(wrap_text("abcdefghijkl mn", 5), (Lines{"abcde", "fghij", "kl", "mn"}));
  EXPECT_EQ(wrap_text("one two three", 7), (Lines{"one two", "three"}));
  // Runs of blanks, tabs and line breaks count as one separator, and those at either end vanish.
  EXPECT_EQ(wrap_text("  a \t\n b  ", 80), (Lines{"a b"}));
  // Text without words gives one empty line rather than none, so an empty paragraph still takes up
  // a line in a layout.
  EXPECT_EQ(wrap_text("", 5), (Lines{""}));
  EXPECT_EQ(wrap_text(" \u3000 ", 5), (Lines{""}));
  // Counted in characters, and cut only between whole UTF-8 sequences.
  EXPECT_EQ(wrap_text("zażółć gęślą", 6), (Lines{"zażółć", "gęślą"}));
  // Each of these letters is two bytes in UTF-8, so a width counted in bytes would cut after two
  // letters instead of four.
  EXPECT_EQ(wrap_text("żółćżółćżó", 4), (Lines{"żółć", "żółć", "żó"}));
  EXPECT_EQ(wrap_text("日本語のテキスト", 3), (Lines{"日本語", "のテキ", "スト"}));
  EXPECT_EQ(wrap_text("a\u00a0b c", 3), (Lines{"a b", "c"}));  // a no-break space separates words too
  EXPECT_EQ(wrap_text("abc", 1), (Lines{"a", "b", "c"}));
}

// Only a carriage return directly before a line feed is dropped; a lone one at the end stays in
// the text. Unlike wrap_text, empty input gives no line at all, while a single line feed gives one
// empty line.
TEST(SplitLines, CarriageReturnsBeforeLineFeedsGoAndNoLineFollowsAFinalBreak) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n\nc\r\n"), (Lines{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\r"), (Lines{"a\r"}));
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), (Lines{""}));
}

}  // namespace
