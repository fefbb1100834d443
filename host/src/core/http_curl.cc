/*
 * Implements the HTTP client on libcurl's easy interface. Both the bounded in-memory fetch and the
 * streamed download go through one function that makes a fresh handle per request and blocks until
 * the transfer ends. While it runs, libcurl calls back with body data and progress; the callbacks
 * reach the caller's functions and the shared cancel flag through a per-request record.
 */
#include "core/updater.h"

#include <curl/curl.h>
#include <mutex>

namespace mellora::host {
namespace {

void global_init() {
  // curl_global_init must run once before handles are made; call_once keeps this true when several
  // clients are constructed at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-request state handed to the callbacks as their user pointer. It borrows everything it points
// to, so it must stay alive until curl_easy_perform returns.
struct Transfer {
  const std::atomic<bool>* cancel = nullptr;
  CURL* curl = nullptr;
  bool started = false;
  const std::function<void(std::optional<std::uint64_t>)>* on_started = nullptr;
  const std::function<bool(const char*, std::size_t)>* sink = nullptr;
  std::string error;
};

void report_start(Transfer& t) {
  // Called for each accepted chunk and again after the transfer, so the flag makes the start
  // notice fire at most once.
  if (t.started) return;
  t.started = true;
  if (!t.on_started || !*t.on_started) return;
  // libcurl reports -1 for an unknown length; both that and 0 reach the caller as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  (*t.on_started)(length > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Claiming the whole chunk as consumed lets the transfer finish normally, so the caller gets the
  // HTTP status as the error rather than a write error.
  if (status < 200 || status >= 300) return size * count;  // error bodies are discarded
  report_start(t);
  // Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR.
  if (!(*t.sink)(data, size * count)) return 0;
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. A null flag means the
  // transfer cannot be cancelled.
  return t.cancel && t.cancel->load() ? 1 : 0;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const std::atomic<bool>* cancel) : cancel_(cancel) { global_init(); }

  Result<std::string> get(const std::string& url, std::size_t max_bytes) override {
    std::string body;
    bool too_large = false;
    std::function<bool(const char*, std::size_t)> sink = [&](const char* data, std::size_t size) {
      // Tested before appending, so the body never grows past the limit; a body of exactly
      // max_bytes is accepted.
      if (body.size() + size > max_bytes) {
        too_large = true;
        return false;
      }
      body.append(data, size);
      return true;
    };
    auto status = run(url, nullptr, sink, /*timeout_seconds=*/30);
    // Must come before the status test: the refusing sink makes run() fail with the vaguer
    // "transfer aborted".
    if (too_large) return Status::Internal("response is larger than " + std::to_string(max_bytes) + " bytes");
    if (!status.ok()) return status;
    return body;
  }

  Status download(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& started,
                  const std::function<bool(const char*, std::size_t)>& sink) override {
    // A timeout of 0 sets no limit on the total time, since a large download may be slow; the
    // stall limit in run() still applies.
    return run(url, &started, sink, /*timeout_seconds=*/0);
  }

 private:
  Status run(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>* started,
             const std::function<bool(const char*, std::size_t)>& sink, long timeout_seconds) {
    CURL* curl = curl_easy_init();
    if (!curl) return Status::Internal("libcurl could not be initialised");
    Transfer t;
    t.cancel = cancel_;
    t.curl = curl;
    t.on_started = started;
    t.sink = &sink;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Redirects may not leave https (plain http stays allowed for loopback tests).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, url.rfind("https:", 0) == 0 ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only when NOPROGRESS is off, and cancellation depends on
    // it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // Together these two end a transfer that stays below 1 byte per second for 60 seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    // Keeps libcurl from using signals for timeouts, which is not suitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mellora-Updater");
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An empty body still starts the download.
    if (code == CURLE_OK && status >= 200 && status < 300) report_start(t);
    curl_easy_cleanup(curl);
    if (code == CURLE_WRITE_ERROR) return Status::Internal("transfer aborted");
    if (code == CURLE_ABORTED_BY_CALLBACK) return Status::Internal("transfer cancelled");
    if (code != CURLE_OK) return Status::Internal(error[0] ? error : curl_easy_strerror(code));
    if (status < 200 || status >= 300) return Status::Internal("server answered HTTP " + std::to_string(status));
    return Status::Ok();
  }

  const std::atomic<bool>* cancel_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client(const std::atomic<bool>* cancel) {
  return std::make_unique<CurlHttpClient>(cancel);
}

}  // namespace mellora::host
