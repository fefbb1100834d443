/*
 * Wraps handlers in the form the router stores, turning each Reply into a Response and setting the
 * needs_login option that the head check reads.
 */
#include "app/route_kit.h"

#include <utility>

namespace mellora {

void add_open_route(http::Router& router, std::string_view method, std::string_view pattern, OpenHandler handler,
                    http::RouteOptions options) {
  options.needs_login = false;
  router.add(
      method, pattern, [handler = std::move(handler)](http::Request& req) { return to_response(handler(req)); },
      options);
}

void add_signed_in_route(http::Router& router, AppContext& ctx, std::string_view method, std::string_view pattern,
                         SignedInHandler handler, http::RouteOptions options) {
  // Overrides whatever the caller passed, so the flag always agrees with the wrapper.
  options.needs_login = true;
  router.add(
      method, pattern,
      [&ctx, handler = std::move(handler)](http::Request& req) {
        // The handler needs the account itself; when authentication fails it is not called.
        auto who = authenticate(ctx, req);
        if (!who.ok()) return status_response(who.status());
        return to_response(handler(*who, req));
      },
      options);
}

}  // namespace mellora
