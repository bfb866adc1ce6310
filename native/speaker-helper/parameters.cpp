/*
 * Keeps the diarizer's tuning values in a JSON file in the cache folder and turns that file into
 * range-checked parameters. When the file is absent it is created first, from a download or from
 * the built-in defaults, and then read back and parsed just like one edited by hand. Two tables
 * tie JSON keys to struct members and their ranges; they drive both the writing of the defaults
 * and the reading, so the two cannot drift apart.
 */
#include "parameters.h"

#include <fcntl.h>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>

#include "common/files.h"
#include "common/http.h"
#include "common/json.h"
#include "common/json_reader.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"

namespace speaker_helper {

namespace {

using common::Json;
namespace reader = common::json_reader;

// Ties a JSON key to an int member through a pointer to member, so that one function can read
// every row. Both bounds are inclusive.
struct IntField {
  const char* key;
  int DiarizerParameters::*member;
  int low;
  int high;
};

struct RealField {
  const char* key;
  double DiarizerParameters::*member;
  double low;
  double high;
};

// A new int parameter needs a row here: without one the file cannot set it and the built-in text
// does not show it. Defaults must lie within their row's range, or the file written from them
// would be refused when it is read back.
constexpr IntField kIntFields[] = {
    {"melBands", &DiarizerParameters::mel_bands, 8, 80},
    {"cepstra", &DiarizerParameters::cepstra, 4, 40},
    {"vadMinGapMs", &DiarizerParameters::vad_min_gap_ms, 0, 10000},
    {"vadMinSpeechMs", &DiarizerParameters::vad_min_speech_ms, 0, 10000},
    {"windowMs", &DiarizerParameters::window_ms, 100, 30000},
    {"windowHopMs", &DiarizerParameters::window_hop_ms, 50, 30000},
    {"minWindowMs", &DiarizerParameters::min_window_ms, 10, 30000},
    {"blockWindows", &DiarizerParameters::block_windows, 16, 100000},
    {"blockClusters", &DiarizerParameters::block_clusters, 2, 10000},
    {"resegStepMs", &DiarizerParameters::reseg_step_ms, 10, 10000},
    {"resegWindowMs", &DiarizerParameters::reseg_window_ms, 10, 30000},
    {"smoothingMs", &DiarizerParameters::smoothing_ms, 0, 30000},
    {"splitMinSideWindows", &DiarizerParameters::split_min_side_windows, 1, 10000},
    {"shortSpeechMs", &DiarizerParameters::short_speech_ms, 0, 600000},
};

constexpr RealField kRealFields[] = {
    {"vadMarginDb", &DiarizerParameters::vad_margin_db, 0, 120},
    {"vadPeakRangeDb", &DiarizerParameters::vad_peak_range_db, 0, 120},
    {"pitchWeight", &DiarizerParameters::pitch_weight, 0, 1000},
    {"splitSeparation", &DiarizerParameters::split_separation, 0, 1000},
    {"splitSmallSideWindows", &DiarizerParameters::split_small_side_windows, 0, 10000},
    {"shortSpeechFactor", &DiarizerParameters::short_speech_factor, 1, 1000},
};

common::Status read_int(const Json& document, const IntField& field, DiarizerParameters& parameters) {
  const auto found = document.find(field.key);
  // An absent key is a success that leaves the member at its default.
  if (found == document.end()) return {};
  const auto value = reader::as_i64(*found);
  if (!value) return common::fail(std::string(field.key) + ": " + value.error());
  // Compared before narrowing to int: 4294967322 would otherwise wrap to 26 and pass as a valid
  // melBands.
  if (*value < field.low || *value > field.high) {
    return common::fail(std::string(field.key) + " must be from " + std::to_string(field.low) + " to " +
                        std::to_string(field.high));
  }
  parameters.*field.member = static_cast<int>(*value);
  return {};
}

common::Status read_real(const Json& document, const RealField& field, DiarizerParameters& parameters) {
  const auto found = document.find(field.key);
  if (found == document.end()) return {};
  // Whole numbers count too, so 12 is as good as 12.0 for a real parameter.
  if (!found->is_number()) {
    return common::fail(std::string(field.key) + ": invalid type: " + common::describe_json_value(*found) +
                        ", expected a number");
  }
  const double value = found->get<double>();
  // Written as a negated "inside the range" so that a NaN would be refused as well.
  if (!(value >= field.low && value <= field.high)) {
    return common::fail(std::string(field.key) + " must be from " + std::to_string(field.low) + " to " +
                        std::to_string(field.high));
  }
  parameters.*field.member = value;
  return {};
}

// libcurl's write callback, called once per piece received. Returning fewer bytes than were
// offered makes libcurl abort the transfer, so a body that would grow past 1 MiB ends as an error
// in fetch and not as a truncated file.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  if (body->size() + size * count > (1u << 20)) return 0;  // a parameters file is a few hundred bytes
  body->append(data, size * count);
  return size * count;
}

// GETs `url` whole (TLS verified, as libcurl does by default); any status outside 2xx fails.
common::Result<std::string> fetch(const std::string& url) {
  const auto loaded = common::curl_api();
  if (!loaded) return common::fail("download " + url + ": " + loaded.error());
  const common::CurlApi& api = **loaded;
  // The deleter comes from the loaded API table, and the handle is released on each way out of the
  // function.
  const std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return common::fail("download " + url + ": cannot start a transfer");
  std::string body;
  char error_text[CURL_ERROR_SIZE] = {};
  common::set_common_get_options(api, curl.get(), url, 30, 60);
  api.easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  api.easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  api.easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = api.easy_perform(curl.get());
  // The buffer starts empty and libcurl does not fill it for every error; the generic text for the
  // code stands in then.
  if (code != CURLE_OK) {
    return common::fail("download " + url + ": " + (error_text[0] ? error_text : api.easy_strerror(code)));
  }
  // Must be a long: easy_getinfo is variadic and writes through the pointer as one, with no type
  // check by the compiler.
  long status = 0;
  api.easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return common::fail("download " + url + ": " + common::http_status_text(status));
  return body;
}

// Fetches the file to "<name>.partial" and renames it into place only once it is whole and valid.
common::Status download_parameters(const ParameterSource& source, const std::filesystem::path& target) {
  const std::string url =
      source.hub_endpoint + "/" + source.repository + "/resolve/main/" + std::string(kParametersFileName);
  MU_TRY(const std::string body, fetch(url));
  // Parsed only as a check, before anything touches the disk. A web page answered with status 200
  // would otherwise be cached and then fail on every later run, since a file that is present is
  // not fetched again.
  const auto parsed = parse_parameters(body);
  if (!parsed) return common::fail("download " + url + ": " + parsed.error());
  common::ScopedTempFile partial(target.string() + ".partial", target);
  // O_TRUNC clears what an interrupted run may have left under the same name.
  common::Fd fd(::open(partial.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.fd < 0) return common::fail(common::os_error_text(errno));
  MU_CHECK(common::write_all(fd.fd, body));
  return partial.commit();
}

}  // namespace

std::string builtin_parameters_text() {
  const DiarizerParameters defaults;
  Json document = Json::object();
  for (const auto& field : kIntFields) document[field.key] = defaults.*field.member;
  for (const auto& field : kRealFields) document[field.key] = defaults.*field.member;
  return common::dump_pretty(document) + "\n";
}

// Starts from the defaults and overlays the keys found, so "{}" gives the built-in parameters. The
// first bad value ends the reading with an error, and no partly filled result is returned.
common::Result<DiarizerParameters> parse_parameters(const std::string& text) {
  const auto document = common::parse_json(text);
  if (!document) return common::fail("diarizer parameters: " + document.error());
  if (!document->is_object()) return common::fail("diarizer parameters: expected a JSON object");
  DiarizerParameters parameters;
  for (const auto& field : kIntFields) {
    if (auto read = read_int(*document, field, parameters); !read) {
      return common::fail("diarizer parameters: " + read.error());
    }
  }
  for (const auto& field : kRealFields) {
    if (auto read = read_real(*document, field, parameters); !read) {
      return common::fail("diarizer parameters: " + read.error());
    }
  }
  return parameters;
}

// The folder must exist before either way of creating the file. A file that is present but invalid
// is reported and left in place, neither replaced nor downloaded again.
common::Result<DiarizerParameters> load_parameters(const ParameterSource& source) {
  MU_CHECK(common::create_dirs(source.cache_folder));
  const std::filesystem::path file = source.cache_folder / kParametersFileName;
  if (!common::is_regular_file(file)) {
    // Both parts are needed to form the URL; with either one empty the built-in copy is written.
    if (!source.hub_endpoint.empty() && !source.repository.empty()) {
      MU_CHECK(download_parameters(source, file));
    } else {
      MU_CHECK(common::write_file_atomic(file, builtin_parameters_text()));
    }
  }
  MU_TRY(const std::string text, common::read_file(file));
  return parse_parameters(text);
}

}  // namespace speaker_helper
