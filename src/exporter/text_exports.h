#pragma once
// Plain text, Markdown, SubRip and WebVTT documents of one transcript.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "exporter/export_data.h"
#include "exporter/options.h"
#include "history/db.h"

namespace exporter {

// The documents, built whole in memory from loaded data and resolved options.
std::string render_txt(const ExportData& data, const ExportOptions& options, const ResolvedOptions& resolved);
std::string render_md(const ExportData& data, const ResolvedOptions& resolved);
std::string render_srt(const ExportData& data);
std::string render_vtt(const ExportData& data);

// Loads the transcript (holding the library's lock only for that), renders and writes the document.
common::Status export_txt(history::HistoryDb& db, const ExportOptions& options);
common::Status export_md(history::HistoryDb& db, const ExportOptions& options);
common::Status export_srt(history::HistoryDb& db, std::string_view transcript_id, const std::filesystem::path& dest);
common::Status export_vtt(history::HistoryDb& db, std::string_view transcript_id, const std::filesystem::path& dest);

}  // namespace exporter
