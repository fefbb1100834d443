/*
 * Reads the shared board parameters into a BoardRange, stopping at the first one that fails and
 * naming it in the error. Dates are compared as text, so the order checks rely on is_valid_date
 * admitting a form that sorts by calendar.
 */
#include "board/board_query.h"

#include "core/text.h"

namespace mellora::board {

namespace {

constexpr const char* kBadRange = "请填写有效日期范围，开始日期不能晚于结束日期。";

Status query_invalid(const std::string& name, const std::string& msg) {
  return Status::InvalidList(
      nlohmann::json::array({{{"loc", {"query", name}}, {"msg", msg}, {"type", "value_error"}}}));
}

}  // namespace

Result<BoardRange> parse_board_range(const http::Request& req) {
  BoardRange r;
  auto start = req.query_param("start_date");
  auto end = req.query_param("end_date");
  if (!start || !is_valid_date(*start)) return query_invalid("start_date", kBadRange);
  if (!end || !is_valid_date(*end)) return query_invalid("end_date", kBadRange);
  if (*start > *end) return query_invalid("start_date", kBadRange);
  r.start_date = *start;
  r.end_date = *end;
  auto [from, to] = req.query.equal_range("selected_range");
  for (auto it = from; it != to; ++it) {
    auto slash = it->second.find('/');
    if (slash == std::string::npos) return query_invalid("selected_range", kBadRange);
    std::string a = it->second.substr(0, slash), b = it->second.substr(slash + 1);
    // A bucket outside start_date to end_date is not refused here; the note query combines buckets
    // with the whole range, so such a bucket matches no notes.
    if (!is_valid_date(a) || !is_valid_date(b) || a > b) return query_invalid("selected_range", kBadRange);
    r.selected.emplace_back(std::move(a), std::move(b));
  }
  r.notes = topics::note_filter_of(req.query_param("topic_id"), req.query_param("tag_id"));
  return r;
}

}  // namespace mellora::board
