// What the service benchmarks share: a small blocking HTTP client that
// keeps the session cookie it is given, and p50/p95/p99 of a set of times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <curl/curl.h>
#include <string>
#include <utility>
#include <vector>

namespace mellora::bench {

// One curl handle; a copy opens a handle of its own with the same origin
// and cookie, so each client thread owns one.
struct Http {
  CURL* curl = curl_easy_init();
  std::string origin, cookie;
  Http() = default;
  explicit Http(std::string o) : origin(std::move(o)) {}
  Http(const Http& other) : origin(other.origin), cookie(other.cookie) {}
  ~Http() { curl_easy_cleanup(curl); }

  static size_t sink(char* p, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
  }
  static size_t head(char* p, size_t s, size_t n, void* out) {
    std::string line(p, s * n);
    if (line.rfind("Set-Cookie: ", 0) == 0 || line.rfind("set-cookie: ", 0) == 0) {
      std::string v = line.substr(12);
      *static_cast<std::string*>(out) = v.substr(0, v.find(';'));
    }
    return s * n;
  }
  std::pair<long, std::string> call(const std::string& method, const std::string& path, const std::string& body = "") {
    std::string out, set_cookie;
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, (origin + path).c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, head);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &set_cookie);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (!set_cookie.empty()) cookie = set_cookie;
    return {code, out};
  }
};

struct Figures {
  double p50 = 0, p95 = 0, p99 = 0;
};

inline Figures percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.95), at(0.99)};
}

}  // namespace mellora::bench
