#include "todos/todo_routes.h"

#include "app/route_kit.h"
#include "auth/preferences.h"
#include "board/board_query.h"
#include "core/json_input.h"
#include "core/text.h"
#include "notes/note_routes.h"

#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;
using Need = JsonInput::Need;
using namespace todos;

namespace {

Status query_invalid(const std::string& name, const std::string& msg) {
  return Status::InvalidList(json::array({{{"loc", {"query", name}}, {"msg", msg}, {"type", "value_error"}}}));
}

// An absent or empty parameter yields `def`. Otherwise the whole text must be a number within [lo,
// hi]: for a limit of 1 to 500, "20" passes, while "20x" and "0" are refused.
Result<int> int_param(const Request& req, const std::string& name, int def, int lo, int hi) {
  auto v = req.query_param(name);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (!end || *end || n < lo || n > hi)
    return query_invalid(name, name + " 必须是 " + std::to_string(lo) + " 到 " + std::to_string(hi) + " 之间的整数。");
  return static_cast<int>(n);
}

// Has three outcomes: an error status, success holding nullopt when the parameter is absent or
// empty, and success holding a date. Callers must test the Result before they read the inner
// optional.
Result<std::optional<std::string>> date_param(const Request& req, const std::string& name) {
  auto v = req.query_param(name);
  if (!v || v->empty()) return std::optional<std::string>();
  if (!is_valid_date(*v)) return query_invalid(name, "日期必须是 YYYY-MM-DD 格式。");
  return std::optional<std::string>(*v);
}

// Only an explicit boolean false turns history off; a missing, null or non-boolean preference
// counts as on.
bool records_history(const Account& a) {
  json prefs = effective_editor_preferences(a.editor_preferences);
  return !(prefs["record_note_history"].is_boolean() && !prefs["record_note_history"].get<bool>());
}

// Handlers share one signature so that they can be registered through a member pointer. The object
// keeps a reference to the context, which must outlive it, and shares ownership of the store.
class Routes {
 public:
  Routes(AppContext& ctx, std::shared_ptr<TodoStore> store) : ctx_(ctx), store_(std::move(store)) {}

  Reply list(const Authed& who, Request& req) {
    TodoFilter f;
    // An absent or empty `done` leaves the filter's field untouched, which is not the same as
    // asking for false.
    if (auto d = req.query_param("done"); d && !d->empty()) {
      if (*d != "true" && *d != "false") return query_invalid("done", "done 必须是 true 或 false。");
      f.done = *d == "true";
    }
    auto due = date_param(req, "due_date");
    if (!due) return due.status();
    f.due_date = *due;
    f.notes = topics::note_filter_of(req.query_param("topic_id"), req.query_param("tag_id"));
    // The topic and tag filter is checked for this account before the query runs, so a bad filter
    // gives an error status rather than a page.
    if (auto known = topics::check_note_filter(*ctx_.pool, who.account.id, f.notes); !known.ok()) return known;
    auto limit = int_param(req, "limit", 50, 1, 500);
    if (!limit) return limit.status();
    auto offset = int_param(req, "offset", 0, 0, 1000000000);
    if (!offset) return offset.status();
    f.limit = *limit;
    f.offset = *offset;
    auto page = store_->list(who.account.id, f);
    if (!page) return page.status();
    return Response::json(200, {{"total", page->first}, {"items", page->second}});
  }

  Reply history(const Authed& who, Request& req) {
    auto limit = int_param(req, "limit", 100, 1, 500);
    if (!limit) return limit.status();
    auto offset = int_param(req, "offset", 0, 0, 1000000000);
    if (!offset) return offset.status();
    auto page = store_->history(who.account.id, *limit, *offset);
    if (!page) return page.status();
    return Response::json(200, {{"total", page->first}, {"items", page->second}});
  }

  Reply board(const Authed& who, Request& req) {
    auto range = board::parse_board_range(req);
    if (!range) return range.status();
    BoardQuery q;
    q.start_date = range->start_date;
    q.end_date = range->end_date;
    q.ranges = range->selected;
    q.notes = range->notes;
    // Both bounds are optional and independent. Each is parsed and then written again by iso_time,
    // so the store gets one form of time however the client wrote it.
    for (const char* name : {"completed_at_start", "completed_at_end"}) {
      auto v = req.query_param(name);
      if (!v || v->empty()) continue;
      auto t = parse_iso_time(*v);
      if (!t) return query_invalid(name, std::string(name) + " 必须是 ISO 8601 时间。");
      (std::string(name) == "completed_at_start" ? q.completed_at_start : q.completed_at_end) = iso_time(*t);
    }
    if (auto known = topics::check_note_filter(*ctx_.pool, who.account.id, q.notes); !known.ok()) return known;
    auto limit = int_param(req, "limit", 100, 1, 500);
    if (!limit) return limit.status();
    auto offset = int_param(req, "offset", 0, 0, 1000000000);
    if (!offset) return offset.status();
    q.limit = *limit;
    q.offset = *offset;
    auto page = store_->board(who.account.id, q);
    if (!page) return page.status();
    return Response::json(200, {{"total", page->total},
                                {"open_count", page->open_count},
                                {"done_count", page->done_count},
                                {"items", page->items}});
  }

  Reply capabilities(const Authed& who, Request& req) { return Response::json(200, {{"idempotent_mutations", true}}); }

  // The fields every write shares; problems are recorded in `in`.
  void common(JsonInput& in, const Request& req, const Authed& who, TodoWrite& w) {
    std::optional<long long> rev;
    auto query_rev = req.query_param("expected_source_rev");
    // A revision in the body wins over one in the query. When neither is present, the else branch
    // reads the required body field, and that records the problem. In the query "7" is accepted,
    // while "0", "7a" and an empty value are refused.
    if (!in.has("expected_source_rev") && query_rev) {
      // DELETE may carry it in the query instead.
      char* end = nullptr;
      long long n = std::strtoll(query_rev->c_str(), &end, 10);
      if (end && !*end && n >= 1)
        rev = n;
      else
        in.fail("笔记版本必须是正整数。", "expected_source_rev");
    } else {
      rev = in.integer("expected_source_rev", "笔记版本", Need::kRequired, 1, INT64_MAX);
    }
    // The 0 is only a filler: whenever it is used a problem has been recorded, and run returns
    // before the store sees it.
    w.expected_source_rev = rev.value_or(0);
    w.operation_id = in.text("operation_id", "操作标识", Need::kOptional, 128, true, 1);
    w.now = ctx_.now_iso();
    w.record_history = records_history(who.account);
  }

  // A write on one task line, named by the path's note and block key.
  TodoWrite line_write(WriteKind kind, JsonInput& in, const Request& req, const Authed& who) {
    TodoWrite w;
    w.kind = kind;
    w.note_id = req.param("note_id");
    w.block_key = req.param("block_key");
    common(in, req, who, w);
    return w;
  }

  // Handlers keep reading fields after a problem and put defaults in their place, so this check
  // must come before the write. The HTTP status of a completed write is the store's choice, not a
  // fixed 200.
  Reply run(const Authed& who, JsonInput& in, TodoWrite& w) {
    if (!in.ok()) return in.status();
    auto answer = store_->write(who.account.id, w);
    if (!answer) return answer.status();
    return Response::json(answer->status, answer->body);
  }

  Reply toggle(const Authed& who, Request& req) {
    JsonInput in(req.body);
    TodoWrite w = line_write(WriteKind::kToggle, in, req, who);
    auto done = in.boolean("done", "完成状态", Need::kRequired);
    auto day = in.date("completion_date", "完成日期", Need::kOptional);
    w.done = done.value_or(false);
    // The fallback is the current UTC date, which can differ from the user's. At 23:30 UTC it is
    // already the next day in UTC+8, so a client that cares about the local day has to send it.
    w.completion_date = day.value_or(utc_date(ctx_.clock.now()));
    return run(who, in, w);
  }

  // Builds the whole schedule from the request without looking at the present one. A field the
  // client leaves out reaches the store unset, or as an empty memo, so a client changing one field
  // must send the others too.
  Reply schedule(const Authed& who, Request& req) {
    JsonInput in(req.body);
    TodoWrite w = line_write(WriteKind::kSchedule, in, req, who);
    auto due = in.date("due_date", "截止日期", Need::kOptional);
    auto time = in.text("due_time", "截止时间", Need::kOptional, 5, true);
    auto memo = in.text("memo", "备注", Need::kOptional, 5000);
    auto freq = in.text("recurrence_frequency", "循环频率", Need::kOptional, 10, true);
    auto interval = in.integer("recurrence_interval", "循环间隔", Need::kOptional, 1, 99);
    auto weekday = in.integer("recurrence_weekday", "循环星期", Need::kOptional, 1, 7);
    auto dom = in.integer("recurrence_day_of_month", "循环日期", Need::kOptional, 1, 31);
    Schedule& s = w.schedule;
    s.due_date = due;
    // A time counts only together with a date. Without `due_date` it is dropped and its format is
    // not checked.
    if (due && time && !time->empty()) {
      if (!valid_time(*time)) in.fail("截止时间必须是 HH:MM 格式。", "due_time");
      s.due_time = time;
    }
    s.memo = memo.value_or("");
    // `anchor` depends on the frequency: 0 for daily, the weekday for weekly, the day of the month
    // for monthly. Weekly with interval 2 and weekday 3 means every second Wednesday. A weekday
    // sent with a monthly rule is range-checked but otherwise ignored.
    if (freq && !freq->empty()) {
      Recurrence r;
      r.frequency = *freq;
      r.interval = static_cast<int>(interval.value_or(1));
      if (*freq == "daily") {
        r.anchor = 0;
      } else if (*freq == "weekly") {
        if (!weekday) in.fail("每周循环需要选择星期。", "recurrence_weekday");
        r.anchor = static_cast<int>(weekday.value_or(1));
      } else if (*freq == "monthly") {
        if (!dom) in.fail("每月循环需要选择日期。", "recurrence_day_of_month");
        r.anchor = static_cast<int>(dom.value_or(1));
      } else {
        in.fail("循环频率必须是 daily、weekly 或 monthly。", "recurrence_frequency");
      }
      // Unlike a lone time, a recurrence without a due date is an error, because the series has no
      // date to start from.
      if (!due) in.fail("设置循环需要先设置截止日期。", "due_date");
      s.recurrence = r;
    }
    return run(who, in, w);
  }

  Reply pin(const Authed& who, Request& req) {
    JsonInput in(req.body);
    TodoWrite w = line_write(WriteKind::kPin, in, req, who);
    w.pinned = in.boolean("pinned", "置顶", Need::kRequired).value_or(false);
    return run(who, in, w);
  }

  Reply remove(const Authed& who, Request& req) {
    // A DELETE may come without a body. Reading that as an empty object lets common take the
    // revision from the query.
    JsonInput in(req.body, /*empty_is_object=*/true);
    TodoWrite w = line_write(WriteKind::kDelete, in, req, who);
    return run(who, in, w);
  }

  Reply reopen(const Authed& who, Request& req) {
    JsonInput in(req.body);
    // The target is a completed period, named by its occurrence id alone, so line_write with its
    // note id and block key does not apply.
    TodoWrite w;
    w.kind = WriteKind::kReopen;
    w.occurrence_id = req.param("occurrence_id");
    common(in, req, who, w);
    return run(who, in, w);
  }

  Reply create_source(const Authed& who, Request& req) {
    JsonInput in(req.body);
    if (!in.ok()) return in.status();
    auto title = in.text("title", "标题", Need::kRequired, 300, true, 1);
    auto body = in.text("body_md", "正文", Need::kOptional);
    auto date = in.date("note_date", "归属日期", Need::kRequired);
    auto draft = in.text("client_draft_id", "草稿标识", Need::kOptional, 128, true, 1);
    // Title and date are dereferenced below, so problems must end the call here instead of being
    // collected up to the write.
    if (!in.ok()) return in.status();
    NewNote nn;
    nn.title = *title;
    nn.body_md = body.value_or("");
    nn.note_date = *date;
    nn.client_draft_id = draft;
    nn.is_todo_source = true;
    auto out = ctx_.note_store.create_note(who.account.id, nn, NoteWrite{ctx_.now_iso(), records_history(who.account)});
    if (!out) return out.status();
    if (out->created) return Response::json(201, note_json(out->note));
    // The draft id already belongs to a note. If title, body, date and source flag all match, this
    // is taken as a repeat: a client that lost the first 201 and sends the same request again gets
    // 200 with that note. Any difference is a conflict that names the existing note.
    const Note& existing = out->note;
    if (existing.title == nn.title && existing.body_md == nn.body_md && existing.note_date == nn.note_date &&
        existing.is_todo_source)
      return Response::json(200, note_json(existing));
    return Status::Conflict("这个草稿标识已用于另一篇内容不同的笔记。")
        .with_detail({{"message", "这个草稿标识已用于另一篇内容不同的笔记。"}, {"note_id", existing.id}});
  }

 private:
  AppContext& ctx_;
  std::shared_ptr<TodoStore> store_;
};

}  // namespace

std::shared_ptr<TodoStore> register_todo_routes(http::Router& r, AppContext& ctx) {
  auto store = std::make_shared<TodoStore>(ctx.note_store, ctx.pool);
  auto routes = std::make_shared<Routes>(ctx, store);
  // Each handler holds its own copy of `routes`, which keeps the object alive after this function
  // returns. `r` is used only while registering.
  auto add = [&r, &ctx, routes](const char* method, const char* pattern, Reply (Routes::*fn)(const Authed&, Request&)) {
    add_signed_in_route(r, ctx, method, pattern,
                        [routes, fn](const Authed& who, Request& req) { return ((*routes).*fn)(who, req); });
  };
  add("GET", "/api/todos", &Routes::list);
  add("GET", "/api/todos/history", &Routes::history);
  add("GET", "/api/todos/mutation-capabilities", &Routes::capabilities);
  add("GET", "/api/board/todos", &Routes::board);
  add("PATCH", "/api/notes/{note_id}/todos/{block_key}", &Routes::toggle);
  add("PATCH", "/api/notes/{note_id}/todos/{block_key}/schedule", &Routes::schedule);
  add("PATCH", "/api/notes/{note_id}/todos/{block_key}/pin", &Routes::pin);
  add("DELETE", "/api/notes/{note_id}/todos/{block_key}", &Routes::remove);
  add("POST", "/api/todos/history/{occurrence_id}/reopen", &Routes::reopen);
  add("POST", "/api/notes/todo-source", &Routes::create_source);
  // The caller gets the same store the handlers use, so both work on one instance.
  return store;
}

}  // namespace mellora
