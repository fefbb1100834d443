// How route modules register their handlers. A handler answers a Reply: a
// Response, or the Status of a refusal, which app/dispatch.cc maps to HTTP.
// Routes for a signed-in account go through add_signed_in_route, the one
// place that checks the session cookie; the handler receives the account.
#pragma once

#include "app/app_context.h"
#include "app/dispatch.h"
#include "auth/session_auth.h"
#include "http/router.h"

#include <functional>
#include <string_view>

namespace mellora {

using OpenHandler = std::function<Reply(http::Request&)>;
using SignedInHandler = std::function<Reply(const Authed&, http::Request&)>;

// A route open to anyone (sign-up, sign-in and the like): no session check.
void add_open_route(http::Router& router, std::string_view method, std::string_view pattern, OpenHandler handler,
                    http::RouteOptions options = {});

// A route for a signed-in account. The request's session is checked before
// the body is read (from the head) and again here; without a live session
// the answer is 401 and the handler does not run.
void add_signed_in_route(http::Router& router, AppContext& ctx, std::string_view method, std::string_view pattern,
                         SignedInHandler handler, http::RouteOptions options = {});

}  // namespace mellora
