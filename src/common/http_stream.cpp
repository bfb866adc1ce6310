/*
 * Runs one blocking libcurl GET and sorts its outcome into a kind of end or a classified failure.
 * The curl callbacks and stream_get share one Transfer: a callback that wants to stop notes the
 * reason there and returns a value that makes curl abort, and after easy_perform those notes are
 * read before curl's own result code. The sink is started at most once, by the first body data or,
 * for an empty body, after the transfer.
 */
#include "common/http_stream.h"

#include <curl/curl.h>

#include <memory>

#include "common/http.h"

namespace common {

namespace {

// Borrows everything it points to from stream_get, whose frame outlives the transfer. The separate
// stop reasons exist because curl's code for an aborting callback does not say why it aborted.
struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  StreamSink* sink = nullptr;
  // Set when starting is attempted, not when it succeeds: a 404 with a body leaves this true and
  // bad_status at 404.
  bool started = false;
  bool cancelled = false;
  std::optional<long> bad_status;
  std::optional<std::string> sink_error;
};

// The status and length are known once the first body byte arrives (or the body ended empty).
bool start_body(Transfer& transfer) {
  // Also true after a failed start, so the caller has to stop at the first false.
  if (transfer.started) return true;
  transfer.started = true;
  long status = 0;
  transfer.api->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked before the sink hears anything, so the body of an error page never reaches it: 206
  // goes on, 404 stops here.
  if (status < 200 || status > 299) {
    transfer.bad_status = status;
    return false;
  }
  // curl reports an unknown length as -1, which becomes nullopt; a length of 0 is passed on as a
  // known 0.
  curl_off_t length = -1;
  transfer.api->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const auto content_length =
      length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  if (auto started = transfer.sink->on_start(content_length); !started) {
    transfer.sink_error = started.error();
    return false;
  }
  return true;
}

// Returning anything but the byte count handed in makes curl end the transfer, so 0 is the stop
// signal for a chunk that holds data.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!start_body(transfer)) return 0;
  if (transfer.cancel->load()) {
    transfer.cancelled = true;
    return 0;
  }
  if (auto written = transfer.sink->on_chunk(std::string_view(data, size * count)); !written) {
    transfer.sink_error = written.error();
    return 0;
  }
  return size * count;
}

// Called about once a second even on a silent connection, so a cancel does not wait for data.
// Once the whole body is in, a late cancel changes nothing.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  // The total is 0 while the length is unknown, so such a transfer stays cancellable to its end.
  if (total > 0 && received >= total) return 0;
  if (transfer.cancel->load()) {
    transfer.cancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// `failure` is filled on every error and also with Short; Complete and Cancelled leave it
// untouched.
Result<StreamEnd> stream_get(const StreamRequest& request, const std::atomic<bool>& cancel, StreamSink& sink,
                             StreamFailure& failure) {
  const auto api = curl_api();
  if (!api) {
    failure = {StreamFailure::Network, 0, api.error()};
    return fail(failure.message);
  }
  const CurlApi& curl_lib = **api;
  std::unique_ptr<CURL, decltype(curl_lib.easy_cleanup)> handle(curl_lib.easy_init(), curl_lib.easy_cleanup);
  if (!handle) {
    failure = {StreamFailure::Network, 0, "could not create an HTTP client"};
    return fail(failure.message);
  }
  CURL* curl = handle.get();
  Transfer transfer{&curl_lib, curl, &cancel, &sink};
  char error_text[CURL_ERROR_SIZE] = {};
  set_common_get_options(curl_lib, curl, request.url, request.connect_timeout_secs, request.stall_secs);
  // Has to follow set_common_get_options, as the later setting replaces the protocols set there.
  if (!request.protocols.empty()) {
    curl_lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
    curl_lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  }
  if (!request.ca_file.empty()) curl_lib.easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_lib.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // curl calls the progress function only with this switched off; without it a cancel would wait
  // for the next chunk.
  curl_lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_lib.easy_perform(curl);

  // The callbacks' notes come first: their aborts also give an error code, which would otherwise
  // be reported as a network failure.
  if (transfer.cancelled) return StreamEnd::Cancelled;
  if (transfer.sink_error) {
    failure = {StreamFailure::Sink, 0, *transfer.sink_error};
    return fail(failure.message);
  }
  if (transfer.bad_status) {
    failure = {StreamFailure::Status, *transfer.bad_status, http_status_text(*transfer.bad_status)};
    return fail(failure.message);
  }
  // A body that ended before its Content-Length: the caller compares the counts. Without a length
  // a cut body cannot be told from a whole one, so it stays a network error.
  curl_off_t announced = -1;
  curl_lib.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // The buffer starts zeroed, so an empty one means curl wrote no detail and the code's general
  // text serves instead.
  const std::string client_text = error_text[0] != '\0' ? error_text : curl_lib.easy_strerror(code);
  // With 1000 bytes announced and 600 received this is Short. If none arrived, the sink was never
  // started and the case falls through to a plain network error.
  if (code == CURLE_PARTIAL_FILE && transfer.started && announced >= 0) {
    failure = {StreamFailure::Network, 0, client_text};
    return StreamEnd::Short;
  }
  if (code != CURLE_OK) {
    failure = {StreamFailure::Network, 0, client_text};
    return fail(failure.message);
  }
  // An empty body never reached the write callback.
  if (!start_body(transfer)) {
    // A bad status without a body, such as an empty 404, is first noticed here.
    if (transfer.bad_status) {
      failure = {StreamFailure::Status, *transfer.bad_status, http_status_text(*transfer.bad_status)};
    } else {
      failure = {StreamFailure::Sink, 0, transfer.sink_error.value_or("")};
    }
    return fail(failure.message);
  }
  return StreamEnd::Complete;
}

}  // namespace common
