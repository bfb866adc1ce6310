/*
 * Decides what a PDF shows and where each line stands. build_lines() turns the transcript into a
 * flat list of styled lines and spacers, wrapped by character count, and lay_out() walks down that
 * list, giving each text line a position and starting a new page when the space runs out. The
 * style table links the two: the kind chosen while building sets font, size, indent and line
 * advance while placing. Measures are in millimetres until a run is made, which holds points.
 */
#include "exporter/pdf_layout.h"

#include <array>

#include "exporter/formatting.h"

namespace exporter::pdf {

namespace {

constexpr double kGrey = 0.35;
constexpr double kTopMm = 277.0;
constexpr double kBottomLimitMm = 20.0;
constexpr double kFooterXMm = 20.0;
constexpr double kFooterYMm = 10.0;
constexpr double kFooterSizePt = 8.0;
constexpr std::size_t kWideWrap = 88;
// Twelve fewer than the wide wrap, 88 - 12 = 76, which leaves room for the time prefix or the
// blanks under it.
constexpr std::size_t kTimestampWrap = 76;
constexpr std::size_t kShaWrap = 82;

// In LineKind order; a spacer's advance is its own height.
constexpr std::array<LineStyle, 9> kStyles = {{
    {true, 18.0, 0.0, 20.0, 9.0},     // Title
    {false, 10.0, kGrey, 20.0, 5.0},  // Subtitle
    {true, 10.0, 0.0, 20.0, 5.0},     // Heading
    {false, 9.0, kGrey, 20.0, 5.0},   // Meta
    {false, 8.5, kGrey, 26.0, 4.5},   // MetaIndented
    {false, 9.0, 0.0, 20.0, 5.5},     // Description
    {true, 11.0, 0.0, 20.0, 5.5},     // Speaker
    {false, 11.0, 0.0, 20.0, 5.5},    // Body
    {false, 0.0, 0.0, 0.0, 0.0},      // Spacer
}};

// Collects the lines in document order. take() moves them out, so it is called once, at the end.
class LineList {
 public:
  void add(LineKind kind, std::string text) { lines_.push_back({kind, std::move(text), 0.0}); }
  void add_wrapped(LineKind kind, std::string_view text, std::size_t width) {
    for (auto& piece : wrap_text(text, width)) add(kind, std::move(piece));
  }
  void space(double height_mm) { lines_.push_back({LineKind::Spacer, {}, height_mm}); }
  std::vector<Line> take() { return std::move(lines_); }

 private:
  std::vector<Line> lines_;
};

void add_header(LineList& lines, const ExportData& data, const ResolvedOptions& resolved) {
  const ExportLabels& labels = *resolved.labels;
  lines.add(LineKind::Title, std::string(labels.transcript));
  lines.add_wrapped(LineKind::Subtitle, data.file_name, kWideWrap);
  lines.space(3);
  const std::string facts[] = {
      concat(labels.duration, ": ", format_timestamp_hms(data.duration_ms)),
      concat(labels.language, ": ", display_language(resolved.locale, data.language)),
      concat(labels.model, ": ", data.model),
      concat(labels.word_count, ": ", data.word_count, " ", word_label(resolved.locale, data.word_count)),
  };
  for (const auto& fact : facts) lines.add_wrapped(LineKind::Meta, fact, kWideWrap);
  if (!resolved.reference_date_time.empty()) {
    lines.add_wrapped(LineKind::Meta, concat(labels.reference_datetime, ": ", resolved.reference_date_time), kWideWrap);
  }
  // The size line needs both the hash option and a readable size; the hash lines below need the
  // option alone.
  if (resolved.sha_wanted && resolved.media_size) {
    lines.add(LineKind::Meta, concat(labels.file_size, ": ", format_file_size(*resolved.media_size)));
  }
  if (resolved.sha_wanted) {
    lines.add(LineKind::Meta, concat(labels.sha256, ":"));
    // The 64 digits of a digest fit within the 82 characters of this wrap.
    lines.add_wrapped(LineKind::MetaIndented, resolved.sha_text, kShaWrap);
  }
  lines.space(6);
}

void add_description(LineList& lines, const ExportOptions& options, const ResolvedOptions& resolved) {
  lines.add(LineKind::Heading, std::string(resolved.labels->description));
  // Each line is wrapped on its own, so the line breaks the user typed survive.
  for (const std::string_view line : split_lines(options.description)) {
    lines.add_wrapped(LineKind::Description, line, kWideWrap);
  }
  lines.space(6);
}

// A speaker's name is printed when it differs from the previous segment's. An unnamed segment
// resets that memory: for Ann, Ann, unnamed, Ann the name appears before the first and the last
// segment, and a gap sets off the unnamed one.
void add_segments(LineList& lines, const ExportData& data, const ResolvedOptions& resolved) {
  const std::size_t width = resolved.timestamps ? kTimestampWrap : kWideWrap;
  std::optional<std::string> previous;
  for (const ExportSegment& segment : data.segments) {
    if (segment.speaker_name && segment.speaker_name != previous) {
      if (previous) lines.space(2);
      lines.add(LineKind::Speaker, *segment.speaker_name);
    }
    if (!segment.speaker_name && previous) lines.space(2);
    std::vector<std::string> wrapped = wrap_text(segment.text, width);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      if (!resolved.timestamps) {
        lines.add(LineKind::Body, std::move(wrapped[i]));
      } else if (i == 0) {
        lines.add(LineKind::Body, concat("[", format_timestamp_hms(segment.start_ms), "]  ", wrapped[i]));
      } else {
        // As many blanks as a prefix with an eight-character time takes: 1 for the bracket, 8 for
        // the time, 3 for the closing bracket and two spaces.
        lines.add(LineKind::Body, std::string(12, ' ') + wrapped[i]);
      }
    }
    previous = segment.speaker_name;
  }
}

TextRun footer_run(const std::string& footer) {
  return {false, kFooterSizePt, 0.0, kFooterXMm * kPointsPerMm, kFooterYMm * kPointsPerMm, footer};
}

}  // namespace

// The kind's number is the index into the table, so a new LineKind needs its row at the same
// position and a larger array.
const LineStyle& line_style(LineKind kind) { return kStyles[static_cast<std::size_t>(kind)]; }

std::vector<Line> build_lines(const ExportData& data, const ExportOptions& options, const ResolvedOptions& resolved) {
  LineList lines;
  if (resolved.note_mode) {
    lines.add(LineKind::Title, data.file_name);
    lines.space(4);
  } else {
    if (resolved.header) add_header(lines, data, resolved);
    if (!resolved.description.empty()) add_description(lines, options, resolved);
  }
  add_segments(lines, data, resolved);
  return lines.take();
}

std::vector<Page> lay_out(const std::vector<Line>& lines, const std::string& footer) {
  std::vector<Page> pages;
  Page current;
  // Closes the current page with its footer and starts an empty one. Without runs it does nothing,
  // so spacers alone never make a page.
  auto finish_page = [&] {
    if (current.runs.empty()) return;
    current.runs.push_back(footer_run(footer));
    pages.push_back(std::move(current));
    current = Page{};
  };
  double y_mm = kTopMm;
  for (const Line& line : lines) {
    const LineStyle& style = line_style(line.kind);
    const double advance = line.kind == LineKind::Spacer ? line.height_mm : style.advance_mm;
    // A line is placed only if its whole advance stays above the limit. Body lines of 5.5 mm fit
    // 46 times: they end at 277 - 253 = 24 mm, and a 47th would reach 18.5 mm, below 20, so it
    // opens the next page at 277 mm.
    if (y_mm - advance < kBottomLimitMm) {
      finish_page();
      y_mm = kTopMm;
    }
    if (line.kind != LineKind::Spacer) {
      current.runs.push_back(
          {style.bold, style.size_pt, style.grey, style.x_mm * kPointsPerMm, y_mm * kPointsPerMm, line.text});
    }
    // Spacers move the position as well, even right after a page break: one of 6 mm there puts the
    // next line at 271 mm.
    y_mm -= advance;
  }
  finish_page();
  if (pages.empty()) pages.push_back(Page{{footer_run(footer)}});
  return pages;
}

}  // namespace exporter::pdf
