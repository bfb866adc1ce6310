/*
 * Chooses the wording of exported documents for a locale. label_language reduces the locale to a
 * LabelLanguage, whose numeric value then indexes both kLabels and kWordForms, so the enum and the
 * rows of both tables must keep the same order. Word counts in Polish take a separate path through
 * polish_word_label. The tables and their texts are constants that last as long as the program, so
 * callers may keep the references and views they get.
 */
#include "exporter/labels.h"

#include <array>

namespace exporter {

namespace {

// A new language needs a value here, a test in label_language, and a row at the same position in
// both tables, whose sizes grow with it.
enum class LabelLanguage { En, Pl, De, Nl, Fr, Es };

LabelLanguage label_language(std::string_view locale) {
  // Without a separator the search returns npos and substr keeps the whole text, so "de", "de-AT"
  // and "de_CH" all give "de". An empty locale matches no test and ends as English.
  const std::string_view code = locale.substr(0, locale.find_first_of("_-"));
  if (code == "pl") return LabelLanguage::Pl;
  if (code == "de") return LabelLanguage::De;
  if (code == "nl") return LabelLanguage::Nl;
  if (code == "fr") return LabelLanguage::Fr;
  if (code == "es") return LabelLanguage::Es;
  return LabelLanguage::En;
}

// In LabelLanguage order. The producer texts keep their plain-ASCII spellings.
constexpr std::array<ExportLabels, 6> kLabels = {{
    {"Transcript", "Duration", "Model", "Language", "Word count", "Description", "Automatic", "Reference date/time",
     "File size", "SHA-256", "Murmelo - audio transcription software, v"},
    {"Transkrypcja", "Czas trwania", "Model", "Język", "Liczba słów", "Opis", "Automatycznie",
     "Data i czas odniesienia", "Rozmiar pliku", "SHA-256", "Murmelo - oprogramowanie do transkrypcji audio, v"},
    {"Transkript", "Dauer", "Modell", "Sprache", "Wortanzahl", "Beschreibung", "Automatisch", "Referenzdatum/-uhrzeit",
     "Dateigröße", "SHA-256", "Murmelo - Software fuer Audiotranskription, v"},
    {"Transcript", "Duur", "Model", "Taal", "Aantal woorden", "Beschrijving", "Automatisch", "Referentiedatum/-tijd",
     "Bestandsgrootte", "SHA-256", "Murmelo - software voor audiotranscriptie, v"},
    {"Transcription", "Durée", "Modèle", "Langue", "Nombre de mots", "Description", "Automatique",
     "Date/heure de référence", "Taille du fichier", "SHA-256", "Murmelo - logiciel de transcription audio, v"},
    {"Transcripción", "Duración", "Modelo", "Idioma", "Número de palabras", "Descripción", "Automático",
     "Fecha y hora de referencia", "Tamaño del archivo", "SHA-256", "Murmelo - software de transcripcion de audio, v"},
}};

// One form for exactly 1 and one for other counts.
struct WordForms {
  std::string_view one;
  std::string_view other;
};

// The Polish row keeps the later rows at their enum positions; word_label returns before it would
// read that row.
constexpr std::array<WordForms, 6> kWordForms = {{
    {"word", "words"},
    {"słowo", "słów"},
    {"Wort", "Wörter"},
    {"woord", "woorden"},
    {"mot", "mots"},
    {"palabra", "palabras"},
}};

std::string_view polish_word_label(std::uint64_t n) {
  if (n == 1) return "słowo";
  const std::uint64_t last = n % 10;
  const std::uint64_t last_two = n % 100;
  // Endings 2 to 4 take this form except in 12 to 14, which is why two digits are checked: 3 and
  // 22 give "słowa", but 12 and 112 give "słów". 21 ends in 1 and is not 1, so it falls through to
  // "słów" as well.
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return "słowa";
  return "słów";
}

bool is_auto(std::string_view language) {
  // Checked first, so that the indexes 0 to 3 are valid in both texts.
  if (language.size() != 4) return false;
  constexpr std::string_view kAuto = "auto";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = language[i];
    // Folds only A to Z by hand, so the result does not depend on the process's C locale.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kAuto[i]) return false;
  }
  return true;
}

}  // namespace

const ExportLabels& export_labels(std::string_view locale) {
  return kLabels[static_cast<std::size_t>(label_language(locale))];
}

// Only the magnitude matters: -1 takes the same form as 1.
std::string_view word_label(std::string_view locale, std::int64_t count) {
  // The magnitude of INT64_MIN does not fit an int64_t, so it is taken as unsigned.
  const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const LabelLanguage language = label_language(locale);
  if (language == LabelLanguage::Pl) return polish_word_label(n);
  const WordForms& forms = kWordForms[static_cast<std::size_t>(language)];
  return n == 1 ? forms.one : forms.other;
}

// Anything but "auto" is returned unchanged, so a stored "en" is shown as "en" in every locale.
std::string display_language(std::string_view locale, std::string_view language) {
  if (is_auto(language)) return std::string(export_labels(locale).automatic);
  return std::string(language);
}

}  // namespace exporter
