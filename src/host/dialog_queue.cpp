/*
 * Answers a dialog from the front of a queue file: the request is logged beside the queue, the
 * first line is cut off and parsed, and the remaining lines are written back. Logging comes before
 * the queue is looked at, so a missing or empty queue still leaves a record of what was asked.
 */
#include "host/dialog_queue.h"

#include <algorithm>
#include <fstream>

#include "common/files.h"
#include "common/log.h"

namespace host {

namespace {

common::Status record_request(const std::filesystem::path& queue, std::string_view kind, const common::Json& options) {
  std::filesystem::path asked = queue;
  asked += ".asked";
  std::ofstream out(asked, std::ios::app);
  out << common::dump_compact(common::Json{{"kind", kind}, {"options", options}}) << '\n';
  // Flushed here so that a failed write shows in the stream state tested next.
  out.flush();
  if (!out) return common::fail("could not record the dialog request in " + asked.string());
  return {};
}

}  // namespace

common::Result<common::Json> take_queued_dialog_answer(const std::filesystem::path& queue, std::string_view kind,
                                                       const common::Json& options) {
  MU_CHECK(record_request(queue, kind, options));
  if (!common::is_regular_file(queue)) {
    common::log("dialog", "test queue is missing: answering as cancelled");
    return common::Json(nullptr);
  }
  MU_TRY(std::string text, common::read_file(queue));
  text.erase(0, std::min(text.size(), text.find_first_not_of(" \t\r\n")));
  const std::size_t end = text.find('\n');
  const std::string first = text.substr(0, end);
  const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
  if (first.empty()) {
    common::log("dialog", "test queue is empty: answering as cancelled");
    return common::Json(nullptr);
  }
  // Parsed before the queue is rewritten, so a line that is not JSON stays at the front.
  MU_TRY(common::Json answer, common::parse_json(first));
  MU_CHECK(common::write_file_atomic(queue, rest));
  return answer;
}

}  // namespace host
