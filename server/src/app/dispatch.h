// The transport-free request pipeline: cross-origin rules, routing, error
// mapping and static files. The HTTP server calls handle_request() on a
// worker thread for every complete request.
#pragma once

#include "app/app_context.h"
#include "http/message.h"
#include "http/router.h"

namespace mellora {

// The one place where a non-ok Status becomes an HTTP answer.
http::Response status_response(const Status& status);

// True when `origin` may call the API with credentials: the public origin,
// a configured allowed origin, or the origin of the request's own Host.
bool is_allowed_origin(const Config& config, const std::string& origin,
                       const std::optional<std::string>& host);

http::Response handle_request(AppContext& ctx, const http::Router& router, http::Request& req);

// Body limit for a request to (method, path): the route's, else 64 KiB.
std::size_t body_limit_for(const http::Router& router, const std::string& method,
                           const std::string& path);

}  // namespace mellora
