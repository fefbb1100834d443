/*
 * Turns a parsed request into an answer. handle_request() hands paths outside /api to the static
 * files; API paths go through the preflight answer or route(), and both then get the common
 * headers. server_hooks() packs this pipeline into closures for the HTTP server, together with an
 * admission step that looks only at the head, so a missing session or a full set of upload slots
 * is refused before the body matters. The closures hold `ctx` and `router` by reference and share
 * one upload slot table.
 */
#include "app/dispatch.h"

#include "app/upload_slots.h"
#include "auth/session_auth.h"
#include "http/static_files.h"

#include <exception>
#include <iostream>
#include <strings.h>

namespace mellora {

using http::Request;
using http::Response;

// Picks the HTTP code from the status code, then the body: a non-null detail() takes the place of
// the plain message. An ok status has no body to send and becomes an empty success answer.
Response status_response(const Status& s) {
  unsigned code = 500;
  switch (s.code()) {
    case Code::kOk:
      return Response::no_content();
    case Code::kNotFound:
      code = 404;
      break;
    case Code::kConflict:
      code = 409;
      break;
    case Code::kInvalid:
      code = 422;
      break;
    case Code::kBadRequest:
      code = 400;
      break;
    case Code::kUnauthorized:
      code = 401;
      break;
    case Code::kForbidden:
      code = 403;
      break;
    case Code::kTooMany:
      code = 429;
      break;
    case Code::kTooLarge:
      code = 413;
      break;
    case Code::kUnsupported:
      code = 415;
      break;
    // The message goes to the log only and the client gets a fixed text, so internal details do
    // not leak into an answer. This case returns early, so detail() is not sent either.
    case Code::kInternal:
      std::cerr << "internal error: " << s.message() << std::endl;
      return Response::error(500, "服务器内部错误，请稍后重试。");
  }
  if (!s.detail().is_null()) return Response::error(code, s.detail());
  return Response::error(code, s.message());
}

Response to_response(Reply reply) {
  if (reply.ok()) return std::move(*reply);
  return status_response(reply.status());
}

bool is_allowed_origin(const Config& config, const std::string& origin) {
  // Origins are compared as whole strings: a configured value with a trailing slash or another
  // letter case does not match what the browser sends.
  if (origin == config.public_origin) return true;
  for (const auto& o : config.allowed_origins)
    if (origin == o) return true;
  return false;
}

std::size_t body_limit_for(const http::Router& router, const std::string& method, const std::string& path) {
  auto m = router.match(method, path);
  // An unknown path, or a known path with the wrong method, has no route and falls to the
  // 65536-byte default.
  if (m.route) return m.route->options.body_limit;
  return 64 * 1024;
}

namespace {

bool is_state_changing(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool is_json_type(const std::optional<std::string>& ct) {
  if (!ct) return false;
  std::string v = *ct;
  // Parameters are cut off, then trailing blanks, then case is folded: "Application/JSON ;
  // charset=utf-8" becomes "Application/JSON " and finally "application/json".
  auto semi = v.find(';');
  if (semi != std::string::npos) v = v.substr(0, semi);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "application/json";
}

Response route(const http::Router& router, Request& req, bool origin_allowed) {
  const bool has_origin = req.header("origin").has_value();
  // This covers reads as well as writes. A cross-site request without an Origin header is refused
  // too, because `origin_allowed` is then false.
  if (req.header("sec-fetch-site").value_or("") == "cross-site" && !origin_allowed)
    return Response::error(403, "跨站请求被拒绝。");
  // A state-changing request without an Origin header passes here, as clients other than browsers
  // often send none.
  if (is_state_changing(req.method) && has_origin && !origin_allowed) return Response::error(403, "请求来源不被允许。");
  auto m = router.match(req.method, req.path);
  if (!m.route) {
    // No allowed methods means the path itself is unknown; otherwise the path exists under other
    // methods, which the 405 answer lists, for example "GET, POST".
    if (m.allowed.empty()) return Response::error(404, "接口不存在。");
    std::string allow;
    for (const auto& a : m.allowed) allow += (allow.empty() ? "" : ", ") + a;
    return Response::error(405, "不支持该请求方法。").header("Allow", allow);
  }
  // An empty body needs no content type, and raw_body routes take any type.
  if (is_state_changing(req.method) && !req.body.empty() && !m.route->options.raw_body &&
      !is_json_type(req.header("content-type")))
    return Response::error(415, "请求内容必须是 JSON（Content-Type: application/json）。");
  req.params = std::move(m.params);
  // An exception from a handler ends here as a logged 500 and does not reach the calling worker.
  try {
    return m.route->handler(req);
  } catch (const std::exception& e) {
    std::cerr << "handler " << req.method << " " << m.route->pattern << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "handler " << req.method << " " << m.route->pattern << " failed" << std::endl;
  }
  return Response::error(500, "服务器内部错误，请稍后重试。");
}

}  // namespace

Response handle_request(AppContext& ctx, const http::Router& router, Request& req) {
  // Requiring the slash after the prefix keeps a path such as "/apiary" with the static files.
  const bool api = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
  if (!api) return http::serve_static(ctx.config, req);

  auto origin = req.header("origin");
  bool origin_allowed = origin && is_allowed_origin(ctx.config, *origin);
  Response res;
  if (req.method == "OPTIONS") {
    if (!origin_allowed) {
      res = Response::error(403, "请求来源不被允许。");
    } else {
      res = Response::no_content();
      res.header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.header("Access-Control-Allow-Headers", req.header("access-control-request-headers").value_or("Content-Type"));
      res.header("Access-Control-Max-Age", "600");
    }
  } else {
    res = route(router, req, origin_allowed);
  }
  // Refusals get these headers as well; without them a page on an allowed origin could not read
  // the error.
  add_common_headers(ctx, req, res);
  return res;
}

void add_common_headers(const AppContext& ctx, const Request& req, Response& res) {
  auto origin = req.header("origin");
  if (origin && is_allowed_origin(ctx.config, *origin)) {
    // The origin is echoed because browsers reject the wildcard "*" on requests with credentials.
    res.header("Access-Control-Allow-Origin", *origin);
    res.header("Access-Control-Allow-Credentials", "true");
  }
  res.header("Vary", "Origin");
  // Service answers are not cached unless a route says how (attachments).
  bool has_cache_control = false;
  // Header names ignore case; 13 is the length of "Cache-Control", so other lengths skip the
  // comparison.
  for (const auto& [name, value] : res.headers)
    if (name.size() == 13 && strcasecmp(name.c_str(), "Cache-Control") == 0) has_cache_control = true;
  if (!has_cache_control) res.header("Cache-Control", "no-store");
  res.header("X-Content-Type-Options", "nosniff");
}

namespace {

// check_head with the session's answer given.
std::optional<Response> head_verdict(AppContext& ctx, const Request& head, const Result<std::string>& authed,
                                     std::string& account_id) {
  if (authed.ok()) {
    account_id = *authed;
    return std::nullopt;
  }
  Response res = status_response(authed.status());
  add_common_headers(ctx, head, res);
  return res;
}

}  // namespace

std::optional<Response> check_head(AppContext& ctx, const http::Router& router, Request& head,
                                   std::string& account_id) {
  account_id.clear();
  auto m = router.match(head.method, head.path);
  // An unmatched request passes as if open; route() later answers it with 404 or 405.
  if (!m.route || !m.route->options.needs_login) return std::nullopt;
  return head_verdict(ctx, head, authenticated_account_id(ctx, head), account_id);
}

namespace {
// Request bodies one account may be sending at once to upload routes.
constexpr std::size_t kUploadsPerAccount = 4;
}  // namespace

http::ServerHooks server_hooks(AppContext& ctx, const http::Router& router) {
  // The admission closures hold this table by shared pointer, so it lives as long as the hooks do.
  auto uploads = std::make_shared<UploadSlots>(kUploadsPerAccount);
  http::ServerHooks hooks;
  hooks.body_limit = [&router](const std::string& method, const std::string& path) {
    return body_limit_for(router, method, path);
  };
  // The admission once the session's answer is known (nullopt: the store
  // must be read for it).
  auto admit = [&ctx, &router, uploads](Request& head, bool may_read_store) -> std::optional<http::Admission> {
    http::Admission admission;
    std::string account_id;
    auto m = router.match(head.method, head.path);
    if (m.route && m.route->options.needs_login) {
      std::optional<Result<std::string>> authed =
          may_read_store ? authenticated_account_id(ctx, head) : account_id_without_store(ctx, head);
      // Reached only when the store may not be read and the session is not known without it.
      if (!authed) return std::nullopt;
      admission.refusal = head_verdict(ctx, head, *authed, account_id);
      if (admission.refusal) return admission;
    }
    // The session check comes first, so a refused request takes no slot. Open routes leave
    // `account_id` empty and are not counted.
    if (m.route && m.route->options.raw_body && !account_id.empty()) {
      std::shared_ptr<UploadSlots::Slot> slot = uploads->acquire(account_id);
      if (!slot)
        admission.refusal = Response::error(429, "请求过于频繁，请稍后再试。");
      else
        admission.ticket = std::move(slot);
    }
    return admission;
  };
  // Dereferencing is valid because with `true` the lambda always returns an admission; its nullopt
  // path needs `false`.
  hooks.admit = [admit](Request& head) { return *admit(head, true); };
  hooks.admit_at_once = [admit](Request& head) { return admit(head, false); };
  hooks.hashes_password = [&router](const Request& req) {
    auto m = router.match(req.method, req.path);
    return m.route && m.route->options.hashes_password;
  };
  hooks.handle = [&ctx, &router](Request& req) { return handle_request(ctx, router, req); };
  hooks.finish = [&ctx](const Request& req, Response& res) { add_common_headers(ctx, req, res); };
  return hooks;
}

}  // namespace mellora
