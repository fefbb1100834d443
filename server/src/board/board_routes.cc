#include "board/board_routes.h"

#include "app/route_kit.h"
#include "board/board_store.h"
#include "todos/todo_store.h"

#include <map>
#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

Status query_invalid(const std::string& name, const std::string& msg) {
  return Status::InvalidList(json::array({{{"loc", {"query", name}}, {"msg", msg}, {"type", "value_error"}}}));
}

Result<int> int_param(const Request& req, const std::string& name, int def, int lo, int hi) {
  auto v = req.query_param(name);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  // Trailing text leaves *end non-zero, and a number too large for long is clamped by strtol and
  // then fails the range test. For limit (1 to 200), "50" passes while "50x", "0" and "201" are
  // refused.
  if (!end || *end || n < lo || n > hi)
    return query_invalid(name, name + " 必须是 " + std::to_string(lo) + " 到 " + std::to_string(hi) + " 之间的整数。");
  // The callers pass bounds of at most 1000000000, so the narrowing to int loses nothing.
  return static_cast<int>(n);
}

// The signed-in account and the checked range of a board call.
struct BoardCall {
  std::string account_id;
  board::BoardRange range;
};

Result<BoardCall> board_call(AppContext& ctx, const Authed& who, const Request& req) {
  auto range = board::parse_board_range(req);
  if (!range) return range.status();
  if (auto known = topics::check_note_filter(*ctx.pool, who.account.id, range->notes); !known.ok()) return known;
  return BoardCall{who.account.id, std::move(*range)};
}

Reply activity(AppContext& ctx, const Authed& who, Request& req) {
  auto call = board_call(ctx, who, req);
  if (!call) return call.status();
  const auto& r = call->range;
  auto notes = board::board_note_days(*ctx.pool, call->account_id, r);
  if (!notes) return notes.status();
  todos::BoardQuery q;
  q.start_date = r.start_date;
  q.end_date = r.end_date;
  q.ranges = r.selected;
  q.notes = r.notes;
  auto todo_days = todos::board_day_counts(*ctx.pool, call->account_id, q);
  if (!todo_days) return todo_days.status();
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> days;
  for (const auto& [d, n] : *notes) days[d].first = n;
  for (const auto& [d, n] : *todo_days) days[d].second = n;
  json out = json::array();
  for (const auto& [d, counts] : days)
    out.push_back({{"date", d}, {"note_count", counts.first}, {"todo_count", counts.second}});
  return Response::json(200, {{"days", std::move(out)}});
}

Reply notes(AppContext& ctx, const Authed& who, Request& req) {
  auto call = board_call(ctx, who, req);
  if (!call) return call.status();
  auto limit = int_param(req, "limit", 50, 1, 200);
  if (!limit) return limit.status();
  auto offset = int_param(req, "offset", 0, 0, 1000000000);
  if (!offset) return offset.status();
  auto page = board::board_notes(*ctx.pool, call->account_id, call->range, *limit, *offset);
  if (!page) return page.status();
  json items = json::array();
  for (const auto& n : page->items)
    items.push_back({{"id", n.id}, {"title", n.title}, {"note_date", n.note_date}, {"pinned", n.pinned}});
  return Response::json(200, {{"total", page->total}, {"items", std::move(items)}});
}

}  // namespace

void register_board_routes(http::Router& r, AppContext& ctx) {
  if (!ctx.pool) throw std::runtime_error("the board needs the database pool");
  add_signed_in_route(r, ctx, "GET", "/api/board/activity",
                      [&ctx](const Authed& who, Request& req) { return activity(ctx, who, req); });
  add_signed_in_route(r, ctx, "GET", "/api/board/notes",
                      [&ctx](const Authed& who, Request& req) { return notes(ctx, who, req); });
}

}  // namespace mellora
