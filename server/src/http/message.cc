/*
 * Turns a raw request target into a decoded path and query, looks up values in a parsed request,
 * and builds the common JSON, empty and error responses. Lookups return nullopt for a missing
 * name, which keeps it distinct from an empty value.
 */
#include "http/message.h"

#include "core/text.h"

namespace mellora::http {

std::optional<std::string> Request::query_param(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// The first cookie of that name wins, and only the first '=' splits it: in "a=1; b=x=y", "b" gives
// "x=y". Parts without '=' are skipped.
std::optional<std::string> Request::cookie(const std::string& name) const {
  auto h = header("cookie");
  if (!h) return std::nullopt;
  std::string_view rest = *h;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (part.substr(0, eq) == name) {
      std::string_view v = part.substr(eq + 1);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      return std::string(v);
    }
  }
  return std::nullopt;
}

Response Response::json(unsigned status, const nlohmann::json& value) {
  Response r;
  r.status = status;
  // Invalid UTF-8 in a string is written as the replacement character; the default handler would
  // throw.
  r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response Response::no_content() {
  Response r;
  r.status = 204;
  // An empty content type makes the server leave the header out.
  r.content_type.clear();
  return r;
}

Response Response::error(unsigned status, nlohmann::json detail) {
  return json(status, {{"detail", std::move(detail)}});
}

bool parse_target(const std::string& target, std::string& path, std::multimap<std::string, std::string>& query) {
  auto q = target.find('?');
  std::string_view raw_path = std::string_view(target).substr(0, q);
  if (!percent_decode(raw_path, path, false)) return false;
  // A decoded NUL would cut the path short wherever it is used as a C string.
  if (path.find('\0') != std::string::npos) return false;
  if (q == std::string::npos) return true;
  std::string_view qs = std::string_view(target).substr(q + 1);
  while (!qs.empty()) {
    auto amp = qs.find('&');
    std::string_view pair = qs.substr(0, amp);
    qs = amp == std::string_view::npos ? std::string_view() : qs.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string k, v;
    // A malformed pair is dropped and the rest kept, while a malformed path fails the whole
    // target: "a=1&b=%zz&c" yields a=1 and an empty c.
    if (!percent_decode(pair.substr(0, eq), k, true)) continue;
    if (eq != std::string_view::npos && !percent_decode(pair.substr(eq + 1), v, true)) continue;
    query.emplace(std::move(k), std::move(v));
  }
  return true;
}

}  // namespace mellora::http
