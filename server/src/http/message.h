// Transport-free request and response values. Handlers see only these, so
// they can be tested without sockets.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mellora::http {

struct Request {
  std::string method;                             // upper case, e.g. "GET"
  std::string target;                             // as received, e.g. "/api/notes?note_date=2026-01-05"
  std::string path;                               // percent-decoded path without the query
  std::multimap<std::string, std::string> query;  // decoded query parameters
  std::map<std::string, std::string> params;      // path parameters set by the router
  std::map<std::string, std::string> headers;     // keys lower-cased
  std::string body;
  std::string remote_ip;

  std::optional<std::string> query_param(const std::string& name) const;
  std::optional<std::string> header(const std::string& lower_name) const;
  std::optional<std::string> cookie(const std::string& name) const;
  const std::string& param(const std::string& name) const { return params.at(name); }
};

struct Response {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the file's bytes are the body (content_type applies).
  std::optional<std::filesystem::path> file;
  // When set (and `file` is not), these shared, immutable bytes are the body;
  // lets cached bodies go out without a copy per response.
  std::shared_ptr<const std::string> shared_body;
  // When set, the server holds the answer back until this time on a timer
  // of the connection (no worker waits for it).
  std::optional<std::chrono::steady_clock::time_point> not_before;

  static Response json(unsigned status, const nlohmann::json& value);
  static Response no_content();
  // A refusal: {"detail": detail}.
  static Response error(unsigned status, nlohmann::json detail);
  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// Splits a target into decoded path and query. Returns false when the path
// has malformed escapes.
bool parse_target(const std::string& target, std::string& path, std::multimap<std::string, std::string>& query);

}  // namespace mellora::http
