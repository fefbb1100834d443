// The transport-free request pipeline: cross-origin rules, routing, error
// mapping and static files. The HTTP server calls handle_request() on a
// worker thread for every complete request.
#pragma once

#include "app/app_context.h"
#include "http/message.h"
#include "http/router.h"
#include "http/server.h"

namespace mellora {

// What a route handler answers: a Response, or the Status of a refusal.
using Reply = Result<http::Response>;

// The one place where a non-ok Status becomes an HTTP answer.
http::Response status_response(const Status& status);
// A handler's reply as the answer sent: the Response, or status_response().
http::Response to_response(Reply reply);

// True when `origin` may call the API with credentials: the public origin
// or a configured allowed origin. The request's own Host is no evidence (a
// page on a rebound name sends a matching Host and Origin).
bool is_allowed_origin(const Config& config, const std::string& origin);

http::Response handle_request(AppContext& ctx, const http::Router& router, http::Request& req);

// Checks a request from its head, before its body is read: a route that
// needs a login refuses a request without a live session. Answers the
// refusal (with the usual headers), or nullopt and sets `account_id` (empty
// for open routes). May read storage: call it on a worker.
std::optional<http::Response> check_head(AppContext& ctx, const http::Router& router, http::Request& head,
                                         std::string& account_id);

// The headers every service answer carries: CORS for an allowed origin,
// Vary, Cache-Control (no-store unless the answer set one) and nosniff.
void add_common_headers(const AppContext& ctx, const http::Request& req, http::Response& res);

// The HTTP server's hooks for this service: body limits and head checks
// from `router` (with each account's share of upload slots), handle_request
// and the common headers. `ctx` and `router` outlive the server.
http::ServerHooks server_hooks(AppContext& ctx, const http::Router& router);

// Body limit for a request to (method, path): the route's, else 64 KiB.
std::size_t body_limit_for(const http::Router& router, const std::string& method, const std::string& path);

}  // namespace mellora
