#pragma once
// The texts of the exported documents in the six interface languages.
#include <cstdint>
#include <string>
#include <string_view>

namespace exporter {

struct ExportLabels {
  std::string_view transcript;
  std::string_view duration;
  std::string_view model;
  std::string_view language;
  std::string_view word_count;
  std::string_view description;
  std::string_view automatic;
  std::string_view reference_datetime;
  std::string_view file_size;
  std::string_view sha256;
  std::string_view producer;  // the PDF footer; the program's version follows it directly
};

// The labels of the locale's language: the part before the first "_" or "-" when it is exactly
// "pl", "de", "nl", "fr" or "es"; English for anything else, upper-case codes included.
const ExportLabels& export_labels(std::string_view locale);

// "word"/"words" and their translations; Polish has two plural forms.
std::string_view word_label(std::string_view locale, std::int64_t count);

// The stored language as shown: "auto" in any letter case becomes the `automatic` label.
std::string display_language(std::string_view locale, std::string_view language);

}  // namespace exporter
