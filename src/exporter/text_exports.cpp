/*
 * Renders a transcript as plain text, Markdown, SRT or WebVTT and writes it out. Each export loads
 * the data, checks the destination, renders the whole document into one string and hands that to
 * write_file(), so an error in the first two steps leaves the disk alone. Text and Markdown share
 * export_document(), which also resolves the options; the subtitle formats take no options and
 * need only the segments. The renderers do no input or output of their own, so they can be run on
 * data alone.
 */
#include "exporter/text_exports.h"

#include <optional>

#include "common/unicode.h"
#include "exporter/destination.h"
#include "exporter/formatting.h"
#include "exporter/output_file.h"

namespace exporter {

namespace {

constexpr std::string_view kDotSeparator = " \u00b7 ";

using SpeakerName = std::optional<std::string>;

// Every line with content starts with "# ". The language appears as the transcript stores it,
// whereas the Markdown header passes it through display_language().
void append_txt_header(std::string& out, const ExportData& data, const ResolvedOptions& resolved) {
  const ExportLabels& labels = *resolved.labels;
  out += concat("# ", data.file_name, "\n");
  out += concat("# ", labels.duration, ": ", format_timestamp_hms(data.duration_ms), kDotSeparator, labels.model, ": ",
                data.model, kDotSeparator, labels.language, ": ", data.language, kDotSeparator, data.word_count, " ",
                word_label(resolved.locale, data.word_count), "\n\n");
  if (!resolved.reference_date_time.empty()) {
    out += concat("# ", labels.reference_datetime, ": ", resolved.reference_date_time, "\n");
  }
  // The size is left out when it could not be read, while the hash line below then still appears,
  // with its replacement text if there is no digest.
  if (resolved.sha_wanted && resolved.media_size) {
    out += concat("# ", labels.file_size, ": ", format_file_size(*resolved.media_size), "\n");
  }
  if (resolved.sha_wanted) out += concat("# ", labels.sha256, ": ", resolved.sha_text, "\n");
  out += "\n";
}

void append_txt_segments(std::string& out, const ExportData& data, const ResolvedOptions& resolved) {
  SpeakerName previous;
  for (const ExportSegment& segment : data.segments) {
    // The name is printed only on a change, with a blank line before it if the previous segment
    // had a speaker. Segments by Ann, Ann and Bob give "Ann:", two lines of text, a blank line and
    // "Bob:".
    if (segment.speaker_name && segment.speaker_name != previous) {
      if (previous) out += "\n";
      out += concat(*segment.speaker_name, ":\n");
    }
    if (resolved.timestamps) out += concat("[", format_timestamp_hms(segment.start_ms), "] ");
    out += segment.text;
    out += "\n";
    if (!segment.speaker_name && previous) out += "\n";
    previous = segment.speaker_name;
  }
}

void append_md_header(std::string& out, const ExportData& data, const ResolvedOptions& resolved) {
  const ExportLabels& labels = *resolved.labels;
  out += concat("# ", labels.transcript, "\n\n");
  out += concat("**", data.file_name, "**\n\n");
  out += concat("- **", labels.duration, ":** ", format_timestamp_hms(data.duration_ms), "\n");
  out += concat("- **", labels.language, ":** ", display_language(resolved.locale, data.language), "\n");
  out += concat("- **", labels.model, ":** ", data.model, "\n");
  out += concat("- **", labels.word_count, ":** ", data.word_count, " ", word_label(resolved.locale, data.word_count),
                "\n");
  if (!resolved.reference_date_time.empty()) {
    out += concat("- **", labels.reference_datetime, ":** ", resolved.reference_date_time, "\n");
  }
  if (resolved.sha_wanted && resolved.media_size) {
    out += concat("- **", labels.file_size, ":** ", format_file_size(*resolved.media_size), "\n");
  }
  if (resolved.sha_wanted) out += concat("- **", labels.sha256, ":** `", resolved.sha_text, "`\n");
  out += "\n";
}

// Each segment is a paragraph of its own, closed by a blank line, since Markdown would otherwise
// join neighbouring segments into one. A change away from a named speaker adds one more newline,
// also when the next segment has no name.
void append_md_segments(std::string& out, const ExportData& data, const ResolvedOptions& resolved) {
  SpeakerName previous;
  for (const ExportSegment& segment : data.segments) {
    if (previous && segment.speaker_name != previous) out += "\n";
    if (segment.speaker_name && segment.speaker_name != previous) {
      // Trimmed because Markdown does not read "**" followed by a space as the start of bold text.
      // The comparison above uses the untrimmed names, so "Ann" and "Ann " count as two speakers.
      out += concat("**", common::trim_unicode(*segment.speaker_name), "**\n\n");
    }
    if (resolved.timestamps) out += concat("`", format_timestamp_hms(segment.start_ms), "` ");
    out += common::trim_unicode(segment.text);
    out += "\n\n";
    previous = segment.speaker_name;
  }
}

// A blank line ends a cue, so one inside a text would drop the rest of it: cue text keeps only its
// lines that hold something. A text without blank lines stays byte for byte.
std::string cue_text(std::string_view text) {
  std::string kept;
  bool first = true;
  while (true) {
    const std::size_t end = text.find('\n');
    // On the last line `end` is npos, and substr() then takes all that is left; the loop stops
    // after handling it.
    const std::string_view line = text.substr(0, end);
    if (!common::trim_unicode(line).empty()) {
      if (!first) kept += '\n';
      kept += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return kept;
}

// WebVTT reads "<" as the start of a tag and "&" as the start of a character reference, and "-->"
// may not stand in cue text. Going through the input once keeps the added "&" from being escaped
// again: "a<b & c" becomes "a&lt;b &amp; c". Bytes of multi-byte UTF-8 characters match none of
// the cases and pass unchanged.
std::string escape_vtt(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

using Renderer = std::string (*)(const ExportData&, const ExportOptions&, const ResolvedOptions&);

// The shared path of the two formats with options. The destination is checked before the options
// are resolved, because resolving may hash a large media file.
common::Status export_document(history::HistoryDb& db, const ExportOptions& options, Renderer render) {
  MU_TRY(const ExportData data, load_export(db, options.transcript_id));
  MU_CHECK(check_destination(db, options.dest));
  const ResolvedOptions resolved = resolve_options(data, options);
  return write_file(options.dest, render(data, options, resolved));
}

}  // namespace

// Note mode puts just the file name above the segments. Otherwise header and description appear
// independently of each other, so a description is still shown with the header off.
std::string render_txt(const ExportData& data, const ExportOptions& options, const ResolvedOptions& resolved) {
  std::string out;
  if (resolved.note_mode) {
    out += data.file_name + "\n\n";
  } else {
    if (resolved.header) append_txt_header(out, data, resolved);
    // The trimmed description decides whether the block appears; its lines are taken from the
    // option as it was given.
    if (!resolved.description.empty()) {
      for (const std::string_view line : split_lines(options.description)) out += concat("# ", line, "\n");
      out += "\n";
    }
  }
  append_txt_segments(out, data, resolved);
  return out;
}

std::string render_md(const ExportData& data, const ResolvedOptions& resolved) {
  std::string out;
  if (resolved.note_mode) {
    out += concat("# ", data.file_name, "\n\n");
  } else {
    if (resolved.header) append_md_header(out, data, resolved);
    if (!resolved.description.empty()) {
      out += concat("## ", resolved.labels->description, "\n\n", resolved.description, "\n\n");
    }
  }
  // Written in note mode too, under the file name as the main heading.
  out += concat("## ", resolved.labels->transcript, "\n\n");
  append_md_segments(out, data, resolved);
  return out;
}

// A cue is its number, the time range, the text and a blank line that ends it. The number is
// raised before use, so the first cue is 1, and times take a comma before the milliseconds where
// WebVTT takes a dot.
std::string render_srt(const ExportData& data) {
  std::string out;
  std::size_t number = 0;
  for (const ExportSegment& segment : data.segments) {
    out += concat(++number, "\n", format_cue_time(segment.start_ms, ','), " --> ", format_cue_time(segment.end_ms, ','),
                  "\n", cue_text(segment.text), "\n\n");
  }
  return out;
}

std::string render_vtt(const ExportData& data) {
  // The signature line and the blank line after it are required before the first cue, so a
  // transcript without segments still gives a valid file.
  std::string out = "WEBVTT\n\n";
  for (const ExportSegment& segment : data.segments) {
    // Blank lines are dropped first and the rest is escaped; escaping adds no newline, so the cue
    // stays in one piece.
    out += concat(format_cue_time(segment.start_ms, '.'), " --> ", format_cue_time(segment.end_ms, '.'), "\n",
                  escape_vtt(cue_text(segment.text)), "\n\n");
  }
  return out;
}

common::Status export_txt(history::HistoryDb& db, const ExportOptions& options) {
  return export_document(db, options, render_txt);
}

common::Status export_md(history::HistoryDb& db, const ExportOptions& options) {
  // render_md() takes no ExportOptions, so this lambda adapts it to the Renderer signature. It
  // captures nothing, which is what lets it convert to a plain function pointer.
  return export_document(db, options,
                         [](const ExportData& data, const ExportOptions&, const ResolvedOptions& resolved) {
                           return render_md(data, resolved);
                         });
}

common::Status export_srt(history::HistoryDb& db, std::string_view transcript_id, const std::filesystem::path& dest) {
  MU_TRY(const ExportData data, load_export(db, transcript_id));
  MU_CHECK(check_destination(db, dest));
  return write_file(dest, render_srt(data));
}

common::Status export_vtt(history::HistoryDb& db, std::string_view transcript_id, const std::filesystem::path& dest) {
  MU_TRY(const ExportData data, load_export(db, transcript_id));
  MU_CHECK(check_destination(db, dest));
  return write_file(dest, render_vtt(data));
}

}  // namespace exporter
