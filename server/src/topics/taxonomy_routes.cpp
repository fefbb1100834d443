/*
 * Answers the HTTP requests that read and edit an account's topics, its tags and the links between
 * them and a note. Each handler runs the same sequence: authenticate the request, validate the
 * body if it uses one, call the TaxonomyStore under the authenticated account id, and turn the
 * result into a Response. A failure at one step goes through status_response and ends the request,
 * so later steps can dereference their values. Registration requires a SqliteStore and a
 * connection pool, and binds the handlers to one shared Routes object.
 */
#include "topics/taxonomy_routes.h"

#include "app/dispatch.h"
#include "auth/preferences.h"
#include "auth/session_auth.h"
#include "core/json_input.h"
#include "notes/note_routes.h"
#include "store/sqlite_store.h"
#include "topics/taxonomy_store.h"

#include <memory>
#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;
using Need = JsonInput::Need;
using namespace topics;

namespace {

// Most topics or tags one note can carry in one request.
constexpr std::size_t kMaxLinks = 1000;

// The conditional needs both branches to be json, hence the wrapping of the value and of nullptr.
// A topic without a parent or color still carries those members, as null.
json topic_json(const Topic& t) {
  return {{"id", t.id},
          {"name", t.name},
          {"parent_id", t.parent_id ? json(*t.parent_id) : json(nullptr)},
          {"sort_order", t.sort_order},
          {"color", t.color ? json(*t.color) : json(nullptr)},
          {"note_count", t.note_count}};
}

json tag_json(const Tag& t) { return {{"id", t.id}, {"name", t.name}}; }

json taxonomy_json(const NoteTaxonomy& t) { return {{"topic_ids", t.topic_ids}, {"tag_ids", t.tag_ids}}; }

bool records_history(const Account& a) {
  json prefs = effective_editor_preferences(a.editor_preferences);
  // Only a stored boolean false turns history off. With the key missing, operator[] adds a null to
  // the local prefs, is_boolean is false and the result is true; a string such as "false" gives
  // true as well.
  return !(prefs["record_note_history"].is_boolean() && !prefs["record_note_history"].get<bool>());
}

// A topic id member that may be null or absent (meaning none).
std::optional<std::string> optional_id(JsonInput& in, const char* key, const char* label) {
  // Callers can't tell null from absent in the result, and must check in.ok() to tell either from
  // a value that was refused.
  return in.text(key, label, Need::kOptional, 64, false, 1);
}

// An array of ids; problems are recorded in `in`.
std::vector<std::string> id_list(JsonInput& in, const char* key, const char* label) {
  std::vector<std::string> out;
  const json* v = in.raw(key);
  // A note's lists are replaced as a whole, so a client must send both: [] removes the links of
  // that kind, while leaving the member out is an error.
  if (!v || v->is_null()) {
    in.fail(std::string("缺少") + label + "。", key);
    return out;
  }
  // is_array is tested before size() because size() is 1 for a plain string or number, which would
  // pass the limit alone.
  if (!v->is_array() || v->size() > kMaxLinks) {
    in.fail(std::string(label) + "必须是不超过 " + std::to_string(kMaxLinks) + " 项的列表。", key);
    return out;
  }
  for (const auto& item : *v) {
    // An id must be a string of 1 to 64 bytes. The first bad one ends the loop, so a list with
    // several bad ids gets one message, and the empty return value goes unused because in.ok() is
    // now false.
    if (!item.is_string() || item.get<std::string>().empty() || item.get<std::string>().size() > 64) {
      in.fail(std::string(label) + "中有无效的标识。", key);
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The handlers share this one object and keep no state of a request in it. ctx_ is a reference, so
// the AppContext must outlive the router's handlers.
class Routes {
 public:
  Routes(AppContext& ctx, std::shared_ptr<TaxonomyStore> store) : ctx_(ctx), store_(std::move(store)) {}

  Response list_topics(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    auto list = store_->topics(who->account.id);
    if (!list) return status_response(list.status());
    json out = json::array();
    for (const auto& t : *list) out.push_back(topic_json(t));
    return Response::json(200, out);
  }

  Response create_topic(Request& req) {
    // Authentication comes before the body is parsed, so a request without a valid session gets
    // that error and not a message about its fields.
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    auto name = in.text("name", "主题名称", Need::kRequired, kNameChars, true, 1);
    auto parent = optional_id(in, "parent_id", "上级主题");
    // One check covers both fields, since problems collect in `in`. *name must not be read before
    // it; an empty parent is fine and creates a top-level topic.
    if (!in.ok()) return status_response(in.status());
    auto t = store_->create_topic(who->account.id, *name, parent, ctx_.now_iso());
    if (!t) return status_response(t.status());
    return Response::json(201, topic_json(*t));
  }

  Response rename_topic(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    auto name = in.text("name", "主题名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return status_response(in.status());
    // The store's Status is the whole answer here, on success too, so the renamed topic is not
    // sent back. Moves and deletions answer in the same way.
    return status_response(store_->rename_topic(who->account.id, req.param("id"), *name, ctx_.now_iso()));
  }

  Response delete_topic(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    return status_response(store_->delete_topic(who->account.id, req.param("id")));
  }

  Response move_topic(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    // An omitted parent_id means the top level, not "unchanged". To put nested topic b before its
    // sibling a, the client sends before_id a together with their common parent_id; without the
    // latter the store refuses the move, as a is not at the top level.
    auto parent = optional_id(in, "parent_id", "上级主题");
    auto before = optional_id(in, "before_id", "排序参照主题");
    if (!in.ok()) return status_response(in.status());
    return status_response(store_->move_topic(who->account.id, req.param("id"), parent, before, ctx_.now_iso()));
  }

  Response list_tags(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    auto list = store_->tags(who->account.id);
    if (!list) return status_response(list.status());
    json out = json::array();
    for (const auto& t : *list) out.push_back(tag_json(t));
    return Response::json(200, out);
  }

  Response create_tag(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    auto name = in.text("name", "标签名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return status_response(in.status());
    auto t = store_->create_tag(who->account.id, *name, ctx_.now_iso());
    if (!t) return status_response(t.status());
    return Response::json(201, tag_json(*t));
  }

  Response rename_tag(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    auto name = in.text("name", "标签名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return status_response(in.status());
    return status_response(store_->rename_tag(who->account.id, req.param("id"), *name));
  }

  Response delete_tag(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    return status_response(store_->delete_tag(who->account.id, req.param("id")));
  }

  Response note_taxonomy(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    auto t = store_->note_taxonomy(who->account.id, req.param("id"));
    if (!t) return status_response(t.status());
    return Response::json(200, taxonomy_json(*t));
  }

  Response set_note_taxonomy(Request& req) {
    auto who = authenticate(ctx_, req);
    if (!who) return status_response(who.status());
    JsonInput in(req.body);
    // The revision is required and must be at least 1. It is handed on to the store, which passes
    // it to the note write.
    auto rev = in.integer("expected_rev", "笔记版本", Need::kRequired, 1, INT64_MAX);
    NoteTaxonomy wanted;
    // The lists are looked at only when the revision is good, so a request with a bad revision and
    // bad lists reports the revision alone.
    if (in.ok()) {
      wanted.topic_ids = id_list(in, "topic_ids", "主题");
      wanted.tag_ids = id_list(in, "tag_ids", "标签");
    }
    if (!in.ok()) return status_response(in.status());
    // The history choice is worked out from the account's preferences for this request and travels
    // with the timestamp in NoteWrite.
    auto out = store_->set_note_taxonomy(who->account.id, req.param("id"), *rev, wanted,
                                         NoteWrite{ctx_.now_iso(), records_history(who->account)});
    if (!out) return status_response(out.status());
    json body = taxonomy_json(out->taxonomy);
    // The note is returned along with its links, so the client gets the note as it stands after
    // the write.
    body["note"] = note_json(out->note);
    return Response::json(200, body);
  }

 private:
  AppContext& ctx_;
  std::shared_ptr<TaxonomyStore> store_;
};

}  // namespace

void register_taxonomy_routes(http::Router& r, AppContext& ctx) {
  // The pointer form of dynamic_cast gives null for another kind of store instead of throwing. The
  // check comes before the first r.add, so a failed setup leaves no taxonomy route registered.
  auto* notes = dynamic_cast<SqliteStore*>(&ctx.store);
  if (!notes || !ctx.sqlite_pool) throw std::runtime_error("topics and tags need the SQLite store");
  auto routes = std::make_shared<Routes>(ctx, std::make_shared<TaxonomyStore>(*notes, ctx.sqlite_pool));
  // The returned lambda holds its own copy of the shared_ptr, so Routes lives as long as a handler
  // does, although the local `routes` ends with this function.
  auto bind = [routes](Response (Routes::*fn)(Request&)) {
    return [routes, fn](Request& req) { return ((*routes).*fn)(req); };
  };
  http::RouteOptions small;
  // The limit is 262144 and applies to the routes that change data. The three GET routes keep the
  // default options, as they read no body.
  small.body_limit = 256 * 1024;
  r.add("GET", "/api/taxonomy/topics", bind(&Routes::list_topics));
  r.add("POST", "/api/taxonomy/topics", bind(&Routes::create_topic), small);
  r.add("PATCH", "/api/taxonomy/topics/{id}", bind(&Routes::rename_topic), small);
  r.add("DELETE", "/api/taxonomy/topics/{id}", bind(&Routes::delete_topic), small);
  r.add("PUT", "/api/taxonomy/topics/{id}/move", bind(&Routes::move_topic), small);
  r.add("GET", "/api/taxonomy/tags", bind(&Routes::list_tags));
  r.add("POST", "/api/taxonomy/tags", bind(&Routes::create_tag), small);
  r.add("PATCH", "/api/taxonomy/tags/{id}", bind(&Routes::rename_tag), small);
  r.add("DELETE", "/api/taxonomy/tags/{id}", bind(&Routes::delete_tag), small);
  r.add("GET", "/api/notes/{id}/taxonomy", bind(&Routes::note_taxonomy));
  r.add("PUT", "/api/notes/{id}/taxonomy", bind(&Routes::set_note_taxonomy), small);
}

}  // namespace mellora
