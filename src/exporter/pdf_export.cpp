/*
 * Turns a transcript into PDF bytes with libHaru and writes them to the destination. export_pdf()
 * gathers the data, options and fonts, has the layout place the text on pages, and passes those to
 * render_document(), which loads the library, sets up UTF-8 and the two fonts, draws the pages and
 * reads the result back from memory. libHaru's errors collect in the Document's error record, so a
 * run of calls can be followed by a single check. The output file is touched last.
 */
#include "exporter/pdf_export.h"

#include <cstdio>
#include <optional>

#include "common/files.h"
#include "common/json.h"
#include "common/os_error.h"
#include "exporter/destination.h"
#include "exporter/libraries.h"
#include "exporter/output_file.h"

namespace exporter::pdf {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr const char* kRegularFont = "LiberationSerif-Regular.ttf";
constexpr const char* kBoldFont = "LiberationSerif-Bold.ttf";
// The native core's project folder, for the development fallbacks.
constexpr const char* kProjectFolder = "core";

// The writer reports errors through this handler and then returns a failure code; the handler only
// records the first one, so no error ever unwinds through C++ frames.
struct WriterErrors {
  HPDF_STATUS code = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void record_error(HPDF_STATUS code, HPDF_STATUS detail, void* user_data) {
  auto* errors = static_cast<WriterErrors*>(user_data);
  if (errors->code == HPDF_OK) {
    errors->code = code;
    errors->detail = detail;
  }
}

// The buffer holds the longest case: 19 characters up to "0x", 8 hexadecimal digits, 9 for the
// detail label, 10 decimal digits and the bracket make 47, plus the final NUL.
std::string writer_error_text(const WriterErrors& errors) {
  char text[64];
  std::snprintf(text, sizeof text, "PDF writer error 0x%04X (detail %u)", static_cast<unsigned>(errors.code),
                static_cast<unsigned>(errors.detail));
  return text;
}

// Owns the libHaru document and the error record its handler writes to. The library keeps a
// pointer to that record, so a Document must stay where it was built and is not copyable. The
// record is declared before the handle because members are initialised in that order and New() may
// already report an error.
class Document {
 public:
  Document() : doc_(hpdf().New(record_error, &errors_)) {}
  ~Document() {
    if (doc_ != nullptr) hpdf().Free(doc_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  HPDF_Doc handle() const { return doc_; }
  bool failed() const { return doc_ == nullptr || errors_.code != HPDF_OK; }
  std::string error_text() const { return doc_ == nullptr ? "PDF writer could not start" : writer_error_text(errors_); }

 private:
  WriterErrors errors_;
  HPDF_Doc doc_;
};

// Only the regular font is looked for; a missing bold one shows up later, when load_font() reads
// it.
bool holds_regular_font(const fs::path& folder) { return common::is_regular_file(folder / kRegularFont); }

// Nothing when no candidate holds the font; the error is the current folder's.
Result<std::optional<fs::path>> development_fonts_folder() {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return fail(common::os_error_text(error));
  for (const fs::path& candidate :
       {cwd / "fonts", cwd / kProjectFolder / "fonts", cwd / ".." / kProjectFolder / "fonts"}) {
    if (holds_regular_font(candidate)) return candidate;
  }
  return std::nullopt;
}

// Parses one font (after checking that it can be read at all) and answers its name in the document.
Result<const char*> load_font(Document& document, const fs::path& path, std::string_view read_prefix,
                              std::string_view parse_failure) {
  // The content read here is dropped: the read only serves to tell a file that cannot be read,
  // with its system error, from one that libHaru cannot parse. The library then opens the path
  // itself.
  if (auto readable = common::read_file(path); !readable) return fail(std::string(read_prefix) + readable.error());
  // HPDF_TRUE embeds the font, so the reader's machine does not need it.
  const char* name = hpdf().LoadTTFontFromFile(document.handle(), path.c_str(), HPDF_TRUE);
  if (name == nullptr || document.failed()) return fail(std::string(parse_failure));
  return name;
}

// Draws the runs in the order given, each in its own text block with its own font, size and fill.
// Single results are not looked at, since an error stays in the document's record and is found by
// the check after the loop.
Status draw_page(Document& document, const Page& page, HPDF_Font regular, HPDF_Font bold) {
  HPDF_Page pdf_page = hpdf().AddPage(document.handle());
  if (pdf_page == nullptr) return fail(document.error_text());
  hpdf().Page_SetWidth(pdf_page, static_cast<HPDF_REAL>(kPageWidthPt));
  hpdf().Page_SetHeight(pdf_page, static_cast<HPDF_REAL>(kPageHeightPt));
  for (const TextRun& run : page.runs) {
    const auto grey = static_cast<HPDF_REAL>(run.grey);
    hpdf().Page_BeginText(pdf_page);
    hpdf().Page_SetFontAndSize(pdf_page, run.bold ? bold : regular, static_cast<HPDF_REAL>(run.size_pt));
    hpdf().Page_SetRGBFill(pdf_page, grey, grey, grey);
    hpdf().Page_TextOut(pdf_page, static_cast<HPDF_REAL>(run.x_pt), static_cast<HPDF_REAL>(run.y_pt), run.text.c_str());
    hpdf().Page_EndText(pdf_page);
  }
  if (document.failed()) return fail(document.error_text());
  return {};
}

// Saves into libHaru's memory stream and copies that out. The stream is rewound before reading,
// and `size` goes in as the room available and comes back as the number of bytes delivered, to
// which the string is then cut.
Result<std::string> saved_bytes(Document& document) {
  if (hpdf().SaveToStream(document.handle()) != HPDF_OK || document.failed()) return fail(document.error_text());
  std::string bytes(hpdf().GetStreamSize(document.handle()), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  hpdf().ResetStream(document.handle());
  const HPDF_STATUS read = hpdf().ReadFromStream(document.handle(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  // The stream answers "end of stream" when it hands over its last bytes.
  if (read != HPDF_OK && read != HPDF_STREAM_EOF) return fail(writer_error_text({read, 0}));
  bytes.resize(size);
  return bytes;
}

// The writer takes NUL-terminated UTF-8: a NUL inside a stored text would cut it short, and broken
// UTF-8 becomes U+FFFD.
std::string pdf_text(std::string_view text) {
  std::string valid = common::to_valid_utf8(text);
  std::erase(valid, '\0');
  return valid;
}

}  // namespace

// The installed folder wins over the development ones. With fallbacks on, a current folder that
// cannot be determined is returned as the error instead of the "not found" text.
Result<fs::path> find_fonts_folder(const PdfEnvironment& environment) {
  if (holds_regular_font(environment.resource_dir / "fonts")) return environment.resource_dir / "fonts";
  if (environment.development_fallbacks) {
    MU_TRY(const std::optional<fs::path> found, development_fonts_folder());
    if (found) return *found;
  }
  return fail("fonts directory not found (looking for LiberationSerif-Regular.ttf)");
}

Result<std::string> render_document(const std::vector<Page>& pages, const std::string& title,
                                    const fs::path& fonts_folder) {
  // Must come before the Document, whose constructor already calls through the table that this
  // loads.
  MU_CHECK(load_hpdf());
  Document document;
  if (document.failed()) return fail(document.error_text());
  HPDF_Doc doc = document.handle();
  // Registers the UTF-8 encoder, which the next call and both GetFont() calls refer to by name.
  hpdf().UseUTFEncodings(doc);
  hpdf().SetCurrentEncoder(doc, "UTF-8");
  hpdf().SetCompressionMode(doc, HPDF_COMP_ALL);
  if (document.failed()) return fail(document.error_text());

  MU_TRY(const char* regular_name,
         load_font(document, fonts_folder / kRegularFont, "read font: ", "could not parse Liberation Serif Regular"));
  MU_TRY(const char* bold_name,
         load_font(document, fonts_folder / kBoldFont, "read font (bold): ", "could not parse Liberation Serif Bold"));
  HPDF_Font regular = hpdf().GetFont(doc, regular_name, "UTF-8");
  HPDF_Font bold = hpdf().GetFont(doc, bold_name, "UTF-8");
  hpdf().SetInfoAttr(doc, HPDF_INFO_TITLE, pdf_text(title).c_str());
  if (regular == nullptr || bold == nullptr || document.failed()) return fail(document.error_text());

  for (const Page& page : pages) {
    // A page without runs would come out blank, so it is left out.
    if (page.runs.empty()) continue;
    Page cleaned = page;
    // The pages are const, hence the copy. The footer is one of the runs and is cleaned along with
    // them.
    for (TextRun& run : cleaned.runs) run.text = pdf_text(run.text);
    MU_CHECK(draw_page(document, cleaned, regular, bold));
  }
  return saved_bytes(document);
}

Status export_pdf(const PdfEnvironment& environment, history::HistoryDb& db, const ExportOptions& options) {
  MU_TRY(const ExportData data, load_export(db, options.transcript_id));
  // Checked before the media file is hashed and the pages are rendered, so that a refused
  // destination costs little time.
  MU_CHECK(check_destination(db, options.dest));
  const ResolvedOptions resolved = resolve_options(data, options);
  MU_TRY(const fs::path fonts_folder, find_fonts_folder(environment));
  const std::string footer = std::string(resolved.labels->producer) + environment.version;
  const std::vector<Page> pages = lay_out(build_lines(data, options, resolved), footer);
  MU_TRY(const std::string bytes, render_document(pages, data.file_name, fonts_folder));
  return write_file(options.dest, bytes);
}

}  // namespace exporter::pdf
