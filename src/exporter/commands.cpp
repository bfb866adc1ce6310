/*
 * Connects named commands to the exporters and to the bundle import. Each handler takes the same
 * path: get the shared database, read the arguments, call the function that does the work, and
 * turn its outcome into Json. The first step that fails ends the handler, and its error becomes
 * the command's result. The handlers keep no state between calls; what they need comes from the
 * Call. They can be reached only through the table that register_commands fills.
 */
#include "exporter/commands.h"

#include "common/process.h"
#include "exporter/bundle.h"
#include "exporter/pdf_export.h"
#include "exporter/text_exports.h"
#include "lib/data_root.h"

namespace exporter {

namespace {

using common::Json;
using common::Result;
using lib::Call;

#ifdef MURMELO_DEV_FONT_FALLBACKS
// Fixed when the program is built and passed to the PDF export, so no command argument can switch
// it.
constexpr bool kDevelopmentFontFallbacks = true;
#else
constexpr bool kDevelopmentFontFallbacks = false;
#endif

// An export has no value to hand back, so success becomes JSON null. The error is wrapped anew
// because Status and Result<Json> are different types.
Result<Json> null_or_error(const common::Status& status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}

// The returned shared_ptr is a share in the ownership: while a handler holds it, the database
// object cannot be destroyed under a running export.
Result<std::shared_ptr<history::HistoryDb>> database(Call& call) { return call.managed<history::HistoryDb>("db"); }

// Reads one optional argument into `target`, keeping the default when it is absent or null.
template <class T>
common::Status read_optional(const Result<std::optional<T>>& value, T& target) {
  // A failed read is passed on rather than taken for absence, so a bad argument does not silently
  // become the default.
  if (!value) return common::fail(value.error());
  // The first star opens the Result, the second the optional. Since presence is tested, an
  // explicit false or empty text replaces the default.
  if (*value) target = **value;
  return {};
}

// The arguments of the text, Markdown and PDF exports. Only transcriptId and dest are required;
// for the others the initial values in ExportOptions are the defaults.
Result<ExportOptions> read_export_options(lib::Args& args) {
  ExportOptions options;
  MU_TRY(options.transcript_id, args.string("transcriptId"));
  MU_TRY(const std::string dest, args.destination("dest"));
  options.dest = dest;
  MU_CHECK(read_optional(args.optional_boolean("includeTimestamps"), options.include_timestamps));
  MU_CHECK(read_optional(args.optional_boolean("includeHeader"), options.include_header));
  MU_CHECK(read_optional(args.optional_string("description"), options.description));
  MU_CHECK(read_optional(args.optional_boolean("noteMode"), options.note_mode));
  MU_CHECK(read_optional(args.optional_string("referenceDateTime"), options.reference_date_time));
  MU_CHECK(read_optional(args.optional_boolean("includeSha256"), options.include_sha256));
  MU_CHECK(read_optional(args.optional_string("locale"), options.locale));
  return options;
}

// The arguments of the exports that take no options: SubRip, WebVTT and bundle.
struct Destination {
  std::string transcript_id;
  std::string dest;
};

Result<Destination> read_destination(lib::Args& args) {
  Destination destination;
  MU_TRY(destination.transcript_id, args.string("transcriptId"));
  MU_TRY(destination.dest, args.destination("dest"));
  return destination;
}

Result<Json> export_txt_command(Call& call) {
  // Fetched before the arguments are read, so when both would fail the caller sees the database's
  // error.
  MU_TRY(auto db, database(call));
  MU_TRY(const ExportOptions options, read_export_options(call.args));
  return null_or_error(export_txt(*db, options));
}

Result<Json> export_md_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const ExportOptions options, read_export_options(call.args));
  return null_or_error(export_md(*db, options));
}

Result<Json> export_pdf_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const ExportOptions options, read_export_options(call.args));
  // The PDF export looks for its resources from the program's own folder; if that cannot be
  // determined, the command fails before any export work begins.
  MU_TRY(const std::filesystem::path resources, common::program_dir());
  const pdf::PdfEnvironment environment{
      .resource_dir = resources, .development_fallbacks = kDevelopmentFontFallbacks, .version = call.app.version()};
  return null_or_error(pdf::export_pdf(environment, *db, options));
}

Result<Json> export_srt_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const Destination destination, read_destination(call.args));
  return null_or_error(export_srt(*db, destination.transcript_id, destination.dest));
}

Result<Json> export_vtt_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const Destination destination, read_destination(call.args));
  return null_or_error(export_vtt(*db, destination.transcript_id, destination.dest));
}

Result<Json> export_murmz_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const Destination destination, read_destination(call.args));
  return null_or_error(murmz::export_murmz(*db, destination.transcript_id, destination.dest, call.app.version()));
}

// Differs from the exports in both directions: its path names a file to read, so it is not taken
// through args.destination, and success returns the id from import_murmz instead of null.
Result<Json> import_murmz_command(Call& call) {
  MU_TRY(auto db, database(call));
  MU_TRY(const std::string path, call.args.path("path"));
  MU_TRY(std::string id, murmz::import_murmz(*db, path, lib::app_data_dir));
  return Json(std::move(id));
}

}  // namespace

void register_commands(lib::CommandTable& table) {
  using lib::Mode;
  // The strings are what callers use to select a command. A handler can be renamed freely, but
  // changing a string breaks its callers.
  table.add("export_txt", Mode::Async, export_txt_command);
  table.add("export_md", Mode::Async, export_md_command);
  table.add("export_pdf", Mode::Async, export_pdf_command);
  table.add("export_srt", Mode::Async, export_srt_command);
  table.add("export_vtt", Mode::Async, export_vtt_command);
  table.add("export_murmz", Mode::Async, export_murmz_command);
  table.add("import_murmz", Mode::Async, import_murmz_command);
}

}  // namespace exporter
