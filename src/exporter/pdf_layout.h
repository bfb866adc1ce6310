#pragma once
// What a PDF export shows and where: transcript data in, pages of positioned text runs out. No PDF
// library is involved, so the layout is checked without making a document.
#include <string>
#include <vector>

#include "exporter/export_data.h"
#include "exporter/options.h"

namespace exporter::pdf {

enum class LineKind { Title, Subtitle, Heading, Meta, MetaIndented, Description, Speaker, Body, Spacer };

struct Line {
  LineKind kind = LineKind::Body;
  std::string text;        // text kinds
  double height_mm = 0.0;  // spacers
};

struct LineStyle {
  bool bold = false;
  double size_pt = 0.0;
  double grey = 0.0;  // fill level of all three channels: 0 black, 0.35 grey
  double x_mm = 0.0;
  double advance_mm = 0.0;
};

const LineStyle& line_style(LineKind kind);

// One piece of text placed on a page, in points from the bottom-left corner.
struct TextRun {
  bool bold = false;
  double size_pt = 0.0;
  double grey = 0.0;
  double x_pt = 0.0;
  double y_pt = 0.0;
  std::string text;

  bool operator==(const TextRun&) const = default;
};

struct Page {
  std::vector<TextRun> runs;  // the footer last
};

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kPageWidthPt = 210.0 * kPointsPerMm;
inline constexpr double kPageHeightPt = 297.0 * kPointsPerMm;

// The document's lines in order: the title block or the note title, the description, the segments.
std::vector<Line> build_lines(const ExportData& data, const ExportOptions& options, const ResolvedOptions& resolved);

// Places the lines on A4 pages from 277 mm down to the 20 mm limit, with `footer` at the foot of
// every page. A document with nothing to show still gets one page, with the footer: a PDF without
// pages cannot be opened.
std::vector<Page> lay_out(const std::vector<Line>& lines, const std::string& footer);

}  // namespace exporter::pdf
