#include "notes/note_routes.h"

#include "app/route_kit.h"
#include "auth/preferences.h"
#include "auth/session_auth.h"
#include "core/json_input.h"
#include "core/json_text.h"
#include "core/text.h"
#include "todos/todo_store.h"
#include "topics/note_filter.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;
using Need = JsonInput::Need;

// Unset optionals become null rather than being left out, so a client finds the same keys in each
// note. A field added here must also go into append_note_json, or the list calls and the
// single-note calls would differ.
json note_json(const Note& n) {
  return {{"id", n.id},
          {"title", n.title},
          {"body_md", n.body_md},
          {"note_date", n.note_date},
          {"source", n.source},
          {"pinned", n.pinned},
          {"client_draft_id", n.client_draft_id ? json(*n.client_draft_id) : json(nullptr)},
          {"rev", n.rev},
          {"created_at", n.created_at},
          {"updated_at", n.updated_at},
          {"deleted_at", n.deleted_at ? json(*n.deleted_at) : json(nullptr)},
          {"is_todo_source", n.is_todo_source}};
}

void append_note_json(std::string& out, const NoteView& n) {
  // In the key order of note_json's dump.
  out += '{';
  append_json_key(out, "body_md");
  append_json_string(out, n.body_md);
  out += ',';
  append_json_key(out, "client_draft_id");
  append_json_optional(out, n.client_draft_id);
  out += ',';
  append_json_key(out, "created_at");
  append_json_string(out, n.created_at);
  out += ',';
  append_json_key(out, "deleted_at");
  append_json_optional(out, n.deleted_at);
  out += ',';
  append_json_key(out, "id");
  append_json_string(out, n.id);
  out += ',';
  append_json_key(out, "is_todo_source");
  append_json_bool(out, n.is_todo_source);
  out += ',';
  append_json_key(out, "note_date");
  append_json_string(out, n.note_date);
  out += ',';
  append_json_key(out, "pinned");
  append_json_bool(out, n.pinned);
  out += ',';
  append_json_key(out, "rev");
  append_json_int(out, n.rev);
  out += ',';
  append_json_key(out, "source");
  append_json_string(out, n.source);
  out += ',';
  append_json_key(out, "title");
  append_json_string(out, n.title);
  out += ',';
  append_json_key(out, "updated_at");
  append_json_string(out, n.updated_at);
  out += '}';
}

void append_note_json(std::string& out, const Note& n) {
  append_note_json(out, NoteView{n.id, n.title, n.body_md, n.note_date, n.source, n.pinned, n.client_draft_id, n.rev,
                                 n.created_at, n.updated_at, n.deleted_at, n.is_todo_source});
}

Response note_list_response(const std::vector<Note>& notes) {
  std::size_t size = 2;
  // An estimate to avoid regrowing the string: 320 bytes per note stand for the keys and short
  // fields. One note with a 1000-byte body and a 20-byte title reserves 2 + 1000 + 20 + 320 =
  // 1342. Escaping can exceed it, and then the string just grows.
  for (const auto& n : notes) size += n.body_md.size() + n.title.size() + 320;
  Response r;
  r.status = 200;
  r.body.reserve(size);
  r.body += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) r.body += ',';
    append_note_json(r.body, notes[i]);
  }
  r.body += ']';
  return r;
}

// The list form carries a snippet in place of the body, which keeps pages of recent, all and
// search small.
json summary_json(const NoteSummary& s) {
  return {{"id", s.id},
          {"title", s.title},
          {"note_date", s.note_date},
          {"updated_at", s.updated_at},
          {"rev", s.rev},
          {"snippet", s.snippet},
          {"pinned", s.pinned},
          {"deleted_at", s.deleted_at ? json(*s.deleted_at) : json(nullptr)}};
}

namespace {

// Shared by create and patch, so a title accepted by one is not too long for the other.
constexpr std::size_t kTitleChars = 300;

Status query_invalid(const std::string& name, const std::string& msg) {
  return Status::InvalidList(json::array({{{"loc", {"query", name}}, {"msg", msg}, {"type", "value_error"}}}));
}

// Reads an integer query parameter within [lo, hi], `def` when absent.
Result<int> int_param(const Request& req, const std::string& name, int def, int lo, int hi, const std::string& label) {
  auto v = req.query_param(name);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (!end || *end || n < lo || n > hi)
    return query_invalid(name, label + "必须是 " + std::to_string(lo) + " 到 " + std::to_string(hi) + " 之间的整数。");
  return static_cast<int>(n);
}

// Has three outcomes: an empty optional when the parameter is absent or blank, the date when
// valid, and an error otherwise. Callers must test ok() first and then still expect an empty
// optional.
Result<std::optional<std::string>> date_param(const Request& req, const std::string& name) {
  auto v = req.query_param(name);
  if (!v || v->empty()) return std::optional<std::string>();
  if (!is_valid_date(*v)) return query_invalid(name, "日期必须是 YYYY-MM-DD 格式。");
  return std::optional<std::string>(*v);
}

struct Paging {
  int limit;
  int offset;
};

// Limit runs from 1 to max_limit and offset from 0. A value out of range is refused, not clamped:
// with a maximum of 200, "limit=201" is an error. The labels end in a space because the message
// text follows them directly.
Result<Paging> paging(const Request& req, int def_limit, int max_limit) {
  auto limit = int_param(req, "limit", def_limit, 1, max_limit, "limit ");
  if (!limit.ok()) return limit.status();
  auto offset = int_param(req, "offset", 0, 0, 1000000000, "offset ");
  if (!offset.ok()) return offset.status();
  return Paging{*limit, *offset};
}

bool records_history(const Account& a) {
  json prefs = effective_editor_preferences(a.editor_preferences);
  // Only an explicit false turns history off. A missing key reads as null, which is no boolean, so
  // it counts as on, as does a value of another type.
  return !(prefs["record_note_history"].is_boolean() && !prefs["record_note_history"].get<bool>());
}

// expected_rev from the body, or for DELETE also from the query.
std::optional<std::int64_t> read_expected_rev(JsonInput& in, const Request& req) {
  // A field in the body wins over the query. The method is not looked at, so every caller accepts
  // the query form: without the field, "?expected_rev=7" gives 7.
  if (!in.has("expected_rev")) {
    if (auto q = req.query_param("expected_rev")) {
      char* end = nullptr;
      long long n = std::strtoll(q->c_str(), &end, 10);
      // A value that is empty, has trailing characters or is below 1 is passed over, and the
      // required read of the body below decides the outcome.
      if (end && !*end && n >= 1) return n;
    }
  }
  auto v = in.integer("expected_rev", "版本号", Need::kRequired, 1, INT64_MAX);
  // The caller must test in.ok() before it dereferences the result, as the optional is empty when
  // no revision could be read.
  if (v) return *v;
  return std::nullopt;
}

Reply list_day(AppContext& ctx, const Authed& who, Request& req) {
  auto date = req.query_param("note_date");
  if (!date || !is_valid_date(*date)) return query_invalid("note_date", "note_date 必须是 YYYY-MM-DD 格式的日期。");
  // The answer is written from the rows as they are read: no Note is built
  // for a list read this often.
  Response r;
  r.status = 200;
  r.body.reserve(8192);
  r.body += '[';
  Status read = ctx.note_store.for_each_day_note(who.account.id, *date, [&](const NoteView& n) {
    if (r.body.size() > 1) r.body += ',';
    append_note_json(r.body, n);
  });
  if (!read.ok()) return read;
  r.body += ']';
  return r;
}

Reply list_trash(AppContext& ctx, const Authed& who, Request& req) {
  auto notes = ctx.note_store.list_trash(who.account.id);
  if (!notes.ok()) return notes.status();
  return note_list_response(*notes);
}

Reply calendar(AppContext& ctx, const Authed& who, Request& req) {
  char* end = nullptr;
  long year = std::strtol(req.param("year").c_str(), &end, 10);
  bool year_ok = end && !*end && year >= 1 && year <= 9999;
  long month = std::strtol(req.param("month").c_str(), &end, 10);
  bool month_ok = end && !*end && month >= 1 && month <= 12;
  if (!year_ok || !month_ok) return Status::Invalid("年份或月份不正确。");
  char first[32], last[32];
  int days = days_in_month(static_cast<int>(year), static_cast<int>(month));
  std::snprintf(first, sizeof first, "%04ld-%02ld-01", year, month);
  std::snprintf(last, sizeof last, "%04ld-%02ld-%02d", year, month, days);
  auto counts = ctx.note_store.count_by_day(who.account.id, first, last);
  if (!counts.ok()) return counts.status();
  std::map<std::string, std::int64_t> by_day(counts->begin(), counts->end());
  // Open todos due each day, from the todos module.
  std::map<std::string, std::int64_t> todos_by_day;
  if (ctx.pool) {
    auto todo_counts = todos::open_due_counts(*ctx.pool, who.account.id, first, last);
    if (!todo_counts.ok()) return todo_counts.status();
    todos_by_day.insert(todo_counts->begin(), todo_counts->end());
  }
  json list = json::array();
  for (int d = 1; d <= days; ++d) {
    char date[32];
    std::snprintf(date, sizeof date, "%04ld-%02ld-%02d", year, month, d);
    auto it = by_day.find(date);
    auto todo_it = todos_by_day.find(date);
    list.push_back({{"date", date},
                    {"count", it == by_day.end() ? 0 : it->second},
                    {"todo_count", todo_it == todos_by_day.end() ? 0 : todo_it->second}});
  }
  return Response::json(200, {{"year", year}, {"month", month}, {"days", list}});
}

// Answers a bare array without a total, unlike all_notes, so a client learns of the end only from
// a short or empty page.
Reply recent(AppContext& ctx, const Authed& who, Request& req) {
  auto p = paging(req, 50, 200);
  if (!p.ok()) return p.status();
  auto page = ctx.note_store.list_recent(who.account.id, p->limit, p->offset);
  if (!page.ok()) return page.status();
  json out = json::array();
  for (const auto& s : page->items) out.push_back(summary_json(s));
  return Response::json(200, out);
}

Reply all_notes(AppContext& ctx, const Authed& who, Request& req) {
  auto p = paging(req, 50, 200);
  if (!p.ok()) return p.status();
  auto page = ctx.note_store.list_all(who.account.id, p->limit, p->offset);
  if (!page.ok()) return page.status();
  json items = json::array();
  for (const auto& s : page->items) items.push_back(summary_json(s));
  // The total comes from the store beside the page, so a client can tell how many pages there are.
  return Response::json(200, {{"total", page->total}, {"items", items}});
}

Reply search(AppContext& ctx, const Authed& who, Request& req) {
  auto p = paging(req, 50, 200);
  if (!p.ok()) return p.status();
  auto start = date_param(req, "start_date");
  if (!start.ok()) return start.status();
  auto end = date_param(req, "end_date");
  if (!end.ok()) return end.status();
  std::string q = req.query_param("q").value_or("");
  // Checked before anything reads it as text: the answer echoes it as JSON.
  if (!is_valid_utf8(q)) return query_invalid("q", "搜索内容不是有效的文本。");
  q = trim(q);
  if (utf8_length(q) > 200) return query_invalid("q", "搜索内容不能超过 200 个字符。");
  if (q.find('\0') != std::string::npos) return query_invalid("q", "搜索内容不能包含空字符。");
  auto filter = topics::note_filter_of(req.query_param("topic_id"), req.query_param("tag_id"));
  if (ctx.pool) {
    if (auto known = topics::check_note_filter(*ctx.pool, who.account.id, filter); !known.ok()) return known;
  }
  SearchQuery sq;
  sq.topic_id = filter.topic_id;
  sq.tag_id = filter.tag_id;
  if (!q.empty()) sq.text = q;
  sq.start_date = *start;
  sq.end_date = *end;
  sq.limit = p->limit;
  sq.offset = p->offset;
  auto page = ctx.note_store.search(who.account.id, sq);
  if (!page.ok()) return page.status();
  json items = json::array();
  for (const auto& s : page->items) items.push_back(summary_json(s));
  return Response::json(200, {{"query", q}, {"total", page->total}, {"items", items}});
}

Reply offline_cache(AppContext& ctx, const Authed& who, Request& req) {
  auto p = paging(req, 200, 500);
  if (!p.ok()) return p.status();
  // Counts back from the UTC date of the context's clock: on 2024-04-10 a window of 90 days starts
  // at 2024-01-11.
  std::string since = utc_date(ctx.clock.now(), -kOfflineWindowDays);
  auto page = ctx.note_store.offline_set(who.account.id, since, p->limit, p->offset);
  if (!page.ok()) return page.status();
  json items = json::array();
  for (const auto& n : page->items) items.push_back(note_json(n));
  return Response::json(200, {{"total", page->total}, {"items", items}});
}

Reply get_note(AppContext& ctx, const Authed& who, Request& req) {
  auto n = ctx.note_store.get_note(who.account.id, req.param("id"));
  if (!n.ok()) return n.status();
  return Response::json(200, note_json(*n));
}

Reply create_note(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  NewNote nn;
  auto title = in.text("title", "标题", Need::kRequired, kTitleChars, true, 1);
  auto body = in.text("body_md", "正文", Need::kOptional);
  auto date = in.date("note_date", "归属日期", Need::kRequired);
  auto draft = in.text("client_draft_id", "草稿标识", Need::kOptional, 128, true, 1);
  auto source = in.text("source", "来源", Need::kOptional, 40, true, 1);
  auto pinned = in.boolean("pinned", "置顶", Need::kOptional);
  if (!in.ok()) return in.status();
  nn.title = *title;
  nn.body_md = body.value_or("");
  nn.note_date = *date;
  nn.client_draft_id = draft;
  if (source) nn.source = *source;
  nn.pinned = pinned.value_or(false);
  auto out = ctx.note_store.create_note(who.account.id, nn, NoteWrite{ctx.now_iso(), records_history(who.account)});
  if (!out.ok()) return out.status();
  if (out->created) return Response::json(201, note_json(out->note));
  const Note& existing = out->note;
  // A repeat of the same creation (an earlier answer was lost) answers the
  // note already made; a different note under a used key is a conflict.
  if (existing.title == nn.title && existing.body_md == nn.body_md && existing.note_date == nn.note_date &&
      existing.is_todo_source == nn.is_todo_source)
    return Response::json(200, note_json(existing));
  return Status::Conflict("这个草稿标识已用于另一篇内容不同的笔记。")
      .with_detail({{"message", "这个草稿标识已用于另一篇内容不同的笔记。"}, {"note_id", existing.id}});
}

Reply patch_note(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto rev = read_expected_rev(in, req);
  NotePatch p;
  p.title = in.text("title", "标题", Need::kOptional, kTitleChars, true, 1);
  p.body_md = in.text("body_md", "正文", Need::kOptional);
  p.note_date = in.date("note_date", "归属日期", Need::kOptional);
  p.pinned = in.boolean("pinned", "置顶", Need::kOptional);
  // Dates the task items this change completes (used by todo extraction).
  (void)in.date("completion_date", "完成日期", Need::kOptional);
  if (!in.ok()) return in.status();
  auto n = ctx.note_store.update_note(who.account.id, req.param("id"), *rev, p,
                                      NoteWrite{ctx.now_iso(), records_history(who.account)});
  if (!n.ok()) return n.status();
  return Response::json(200, note_json(*n));
}

Reply delete_note(AppContext& ctx, const Authed& who, Request& req) {
  // An empty request body is read as an empty object, so a DELETE can give its revision in the
  // query alone.
  JsonInput in(req.body, /*empty_is_object=*/true);
  if (!in.ok()) return in.status();
  auto rev = read_expected_rev(in, req);
  if (!in.ok()) return in.status();
  // Moves the note to the recycle bin, from which restore_note can bring it back until the purge.
  // The history flag is a fixed false, whatever the account prefers.
  auto n = ctx.note_store.trash_note(who.account.id, req.param("id"), *rev, NoteWrite{ctx.now_iso(), false});
  if (!n.ok()) return n.status();
  return Response::json(200, note_json(*n));
}

// The counterpart of delete_note, with the same rules for the body and the expected revision and
// the same fixed history flag.
Reply restore_note(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body, /*empty_is_object=*/true);
  if (!in.ok()) return in.status();
  auto rev = read_expected_rev(in, req);
  if (!in.ok()) return in.status();
  auto n = ctx.note_store.restore_note(who.account.id, req.param("id"), *rev, NoteWrite{ctx.now_iso(), false});
  if (!n.ok()) return n.status();
  return Response::json(200, note_json(*n));
}

Reply restore_revision(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body, /*empty_is_object=*/true);
  if (!in.ok()) return in.status();
  auto expected = read_expected_rev(in, req);
  if (!in.ok()) return in.status();
  std::int64_t rev = 0;
  const std::string& text = req.param("rev");
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), rev);
  if (err != std::errc() || end != text.data() + text.size() || rev < 1)
    return Status::NotFound("笔记不存在或已被删除。");
  auto n =
      ctx.note_store.restore_revision(who.account.id, req.param("id"), rev, *expected, NoteWrite{ctx.now_iso(), true});
  if (!n.ok()) return n.status();
  return Response::json(200, note_json(*n));
}

Reply list_revisions(AppContext& ctx, const Authed& who, Request& req) {
  // Takes a limit but no offset, so at most 500 revisions can be read; the total shows whether
  // there are more. Each entry holds its full body.
  auto limit = int_param(req, "limit", 100, 1, 500, "limit ");
  if (!limit.ok()) return limit.status();
  auto page = ctx.note_store.list_revisions(who.account.id, req.param("id"), *limit);
  if (!page.ok()) return page.status();
  json items = json::array();
  for (const auto& r : page->items)
    items.push_back({{"id", r.id},
                     {"rev", r.rev},
                     {"title", r.title},
                     {"body_md", r.body_md},
                     {"note_date", r.note_date},
                     {"created_at", r.created_at},
                     {"is_checkbox_only", r.is_checkbox_only}});
  return Response::json(200, {{"total", page->total}, {"items", items}});
}

}  // namespace

void register_note_routes(http::Router& r, AppContext& ctx) {
  if (ctx.maintenance) {
    ctx.maintenance->add("recycle bin", [&ctx](Clock::TimePoint now) {
      auto purged = ctx.note_store.purge_trash(iso_time(now - std::chrono::hours(24 * kTrashDays)), iso_time(now));
      if (purged.ok() && *purged > 0) std::cout << "purged " << *purged << " notes from the recycle bin" << std::endl;
    });
  }
  auto add = [&r, &ctx](const char* method, const char* pattern, Reply (*fn)(AppContext&, const Authed&, Request&)) {
    add_signed_in_route(r, ctx, method, pattern,
                        [&ctx, fn](const Authed& who, Request& req) { return fn(ctx, who, req); });
  };
  add("GET", "/api/notes", list_day);
  add("POST", "/api/notes", create_note);
  add("GET", "/api/notes/trash", list_trash);
  add("GET", "/api/notes/calendar/{year}/{month}", calendar);
  add("GET", "/api/notes/recent", recent);
  add("GET", "/api/notes/all", all_notes);
  add("GET", "/api/notes/search", search);
  add("GET", "/api/notes/offline-cache", offline_cache);
  add("GET", "/api/notes/{id}", get_note);
  add("PATCH", "/api/notes/{id}", patch_note);
  add("DELETE", "/api/notes/{id}", delete_note);
  add("POST", "/api/notes/{id}/restore", restore_note);
  add("GET", "/api/notes/{id}/revisions", list_revisions);
  add("POST", "/api/notes/{id}/revisions/{rev}/restore", restore_revision);
}

}  // namespace mellora
