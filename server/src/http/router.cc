/*
 * Finds the handler for a request by comparing its path with the registered patterns, segment by
 * segment. Matching scans the whole table and keeps the most specific fit, so registration order
 * does not matter; add refuses two routes that would tie. The result carries either a route with
 * its parameters or the methods the path does accept.
 */
#include "http/router.h"

#include <stdexcept>

namespace mellora::http {

// Empty segments are kept, the last one included: "/a/b" gives "a", "b"; "/a/" gives "a", ""; and
// "/" gives a single "". A trailing slash therefore makes a different path.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') i = 1;
  while (i <= path.size()) {
    auto slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    out.emplace_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

namespace {
// The length test leaves "{}" as a literal, since it names no parameter.
bool is_param(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }

// Ranks two matching routes: true when `a` is more specific than `b`.
bool more_specific(const Router::Route& a, const Router::Route& b) {
  // Both routes must have the same number of segments and match the same path, so their literals
  // agree and only the kind of segment can differ. For "/a/b", "/a/{x}" beats "/{y}/b" at the
  // first segment.
  for (std::size_t i = 0; i < a.segments.size(); ++i) {
    bool pa = is_param(a.segments[i]), pb = is_param(b.segments[i]);
    if (pa != pb) return !pa;
  }
  return false;
}
}  // namespace

void Router::add(std::string_view method, std::string_view pattern, Handler handler, RouteOptions options) {
  if (pattern.empty() || pattern[0] != '/') throw std::invalid_argument("pattern must start with /");
  Route r{std::string(method), std::string(pattern), split_path(pattern), std::move(handler), options};
  // Parameter names do not count: "/notes/{id}" and "/notes/{key}" match the same paths, so they
  // clash under one method.
  auto same_shape = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (is_param(a[i]) != is_param(b[i]) || (!is_param(a[i]) && a[i] != b[i])) return false;
    return true;
  };
  for (const auto& existing : routes_)
    if (existing.method == r.method && same_shape(existing.segments, r.segments))
      throw std::invalid_argument("duplicate route " + r.method + " " + r.pattern);
  routes_.push_back(std::move(r));
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match m;
  auto segs = split_path(path);
  // `best` is the best fit for the requested method, `best_any` the best under any method;
  // comparing them tells a wrong method from an unknown path.
  const Route* best = nullptr;
  const Route* best_any = nullptr;
  for (const auto& r : routes_) {
    if (r.segments.size() != segs.size()) continue;
    bool ok = true;
    // A parameter refuses an empty segment, so "/notes/" does not reach "/notes/{id}" with an
    // empty id.
    for (std::size_t i = 0; i < segs.size() && ok; ++i) {
      if (is_param(r.segments[i]))
        ok = !segs[i].empty();
      else
        ok = r.segments[i] == segs[i];
    }
    if (!ok) continue;
    if (!best_any || more_specific(r, *best_any)) best_any = &r;
    if (r.method == method && (!best || more_specific(r, *best))) best = &r;
  }
  if (best && best_any && more_specific(*best_any, *best)) {
    // A more specific path exists under another method: the request targets
    // that path (e.g. POST /api/notes/trash is not "note id trash").
    best = nullptr;
  }
  // No route and an empty `allowed` means that no pattern fits the path.
  if (!best) {
    if (best_any)
      for (const auto& r : routes_)
        if (r.segments == best_any->segments) m.allowed.push_back(r.method);
    return m;
  }
  // This points into routes_, so a later add may leave it dangling; routes should be registered
  // before matching starts.
  m.route = best;
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (is_param(best->segments[i])) m.params[best->segments[i].substr(1, best->segments[i].size() - 2)] = segs[i];
  return m;
}

}  // namespace mellora::http
