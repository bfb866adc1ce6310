#pragma once
// The A4 PDF export, set in Liberation Serif regular and bold embedded in the document.
#include <filesystem>
#include <string>

#include "common/result.h"
#include "exporter/options.h"
#include "exporter/pdf_layout.h"
#include "history/db.h"

namespace exporter::pdf {

// Where the fonts are looked for and what the footer names.
struct PdfEnvironment {
  std::filesystem::path resource_dir;  // holds "fonts/LiberationSerif-Regular.ttf" when installed
  // Also look in "fonts" of the current folder and of the project folder beside or above it. Only
  // development builds do: elsewhere a font put into the current folder would be parsed.
  bool development_fallbacks = false;
  std::string version;  // the program's version, after the producer label in the footer
};

// The folder that holds the fonts, or "fonts directory not found (looking for
// LiberationSerif-Regular.ttf)".
common::Result<std::filesystem::path> find_fonts_folder(const PdfEnvironment& environment);

// Renders the pages as a PDF document titled `title` with the two fonts of `fonts_folder`.
common::Result<std::string> render_document(const std::vector<Page>& pages, const std::string& title,
                                            const std::filesystem::path& fonts_folder);

// Loads the transcript, lays it out, renders it and writes it to options.dest. Nothing is written
// unless the whole document was made.
common::Status export_pdf(const PdfEnvironment& environment, history::HistoryDb& db, const ExportOptions& options);

}  // namespace exporter::pdf
