/*
 * Serves the change feed to signed-in accounts through two GET handlers that share one Feed built
 * on the context's pool. The snapshot goes out as the body the feed returns, while the paged call
 * checks cursor and limit first and answers with a JSON page. Both hand a failed feed status back
 * unchanged.
 */
#include "sync/sync_routes.h"

#include "app/route_kit.h"
#include "sync/feed.h"

#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;

void register_sync_routes(http::Router& r, AppContext& ctx) {
  if (!ctx.pool) throw std::runtime_error("the change feed needs the SQLite store");
  auto feed = std::make_shared<sync::Feed>(ctx.pool);

  add_signed_in_route(r, ctx, "GET", "/api/sync/snapshot", [feed](const Authed& who, Request&) -> Reply {
    auto body = feed->snapshot(who.account.id);
    if (!body) return body.status();
    Response res;
    res.status = 200;
    res.body = std::move(*body);
    return res;
  });

  add_signed_in_route(r, ctx, "GET", "/api/sync/changes", [feed](const Authed& who, Request& req) -> Reply {
    auto invalid = [](const std::string& name, const std::string& msg) {
      return Status::InvalidList(json::array({{{"loc", {"query", name}}, {"msg", msg}, {"type", "value_error"}}}));
    };
    auto cursor = req.query_param("cursor");
    if (!cursor || cursor->empty()) return invalid("cursor", "缺少同步游标。");
    int limit = sync::kDefaultPage;
    if (auto l = req.query_param("limit"); l && !l->empty()) {
      char* end = nullptr;
      long n = std::strtol(l->c_str(), &end, 10);
      // strtol leaves `end` on the first character it cannot read, so "20x" fails on `*end`. An
      // absent or empty limit skips this test and keeps the default page.
      if (!end || *end || n < 1 || n > sync::kMaxPage)
        return invalid("limit", "limit 必须是 1 到 " + std::to_string(sync::kMaxPage) + " 之间的整数。");
      limit = static_cast<int>(n);
    }
    auto page = feed->changes(who.account.id, *cursor, limit);
    if (!page) return page.status();
    return Response::json(200, *page);
  });
}

}  // namespace mellora
