// Maps method + path pattern to handlers. Patterns are literal segments and
// `{name}` segments that match exactly one non-empty path segment. When
// several patterns match, the one with a literal at the first differing
// segment wins, so `/api/notes/trash` beats `/api/notes/{id}` whatever the
// registration order.
//
// Modules add their routes from their own files through a function of the
// form `void register_x_routes(Router&, AppContext&)`, called from
// routes.cc.
#pragma once

#include "http/message.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::http {

using Handler = std::function<Response(Request&)>;

struct RouteOptions {
  // Largest accepted request body in bytes (JSON calls: 8 MiB).
  std::size_t body_limit = 8u * 1024 * 1024;
  // The body is not JSON (e.g. an uploaded file): skips the JSON
  // content-type rule for state-changing requests.
  bool raw_body = false;
  // The session cookie is checked from the request head before any body is
  // read. False for calls open to anyone (sign-up, sign-in and the like).
  bool needs_login = true;
  // The handler computes a password hash (64 MiB, a fraction of a second).
  // Such requests run on threads of their own, one per hash allowed at
  // once, so requests waiting for a hash hold neither memory nor a worker
  // that other calls need.
  bool hashes_password = false;
};

class Router {
 public:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;  // "{x}" marks a parameter
    Handler handler;
    RouteOptions options;
  };

  struct Match {
    const Route* route = nullptr;  // set when method and path matched
    std::map<std::string, std::string> params;
    std::vector<std::string> allowed;  // methods for the path when the method did not match
  };

  // REQUIRES: `pattern` begins with "/". Throws std::invalid_argument for a
  // pattern that was already registered with the same method.
  void add(std::string_view method, std::string_view pattern, Handler handler, RouteOptions options = {});
  Match match(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace mellora::http
