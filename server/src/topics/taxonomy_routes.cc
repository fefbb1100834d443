/*
 * Serves the topic and tag endpoints as a thin layer over the taxonomy store. A handler parses the
 * JSON body, stops at the first failed check with the collected input status, calls the store with
 * the signed-in account's id, and turns the result into JSON or passes the store's status on as
 * the reply. Ownership, duplicate names and tree rules are left to the store; only the shape and
 * size of the input are judged here.
 */
#include "topics/taxonomy_routes.h"

#include "app/route_kit.h"
#include "auth/preferences.h"
#include "core/json_input.h"
#include "notes/note_routes.h"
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

// History is on unless the preference is exactly the boolean false. A missing key reads as null
// through operator[] and a string "false" is not a boolean, so both count as on.
bool records_history(const Account& a) {
  json prefs = effective_editor_preferences(a.editor_preferences);
  return !(prefs["record_note_history"].is_boolean() && !prefs["record_note_history"].get<bool>());
}

// A topic id member that may be null or absent (meaning none).
std::optional<std::string> optional_id(JsonInput& in, const char* key, const char* label) {
  return in.text(key, label, Need::kOptional, 64, false, 1);
}

// An array of ids; problems are recorded in `in`.
std::vector<std::string> id_list(JsonInput& in, const char* key, const char* label) {
  std::vector<std::string> out;
  const json* v = in.raw(key);
  // Unlike an optional id, a missing or null list is an error. Clearing all links takes an
  // explicit empty array, so a forgotten member can't wipe them.
  if (!v || v->is_null()) {
    in.fail(std::string("缺少") + label + "。", key);
    return out;
  }
  // 1000 entries pass and 1001 fail; repeated ids count here, because the store drops them only
  // later.
  if (!v->is_array() || v->size() > kMaxLinks) {
    in.fail(std::string(label) + "必须是不超过 " + std::to_string(kMaxLinks) + " 项的列表。", key);
    return out;
  }
  for (const auto& item : *v) {
    // The type test has to come first, since get<std::string>() throws on a JSON value of another
    // type. The 64 limit counts bytes.
    if (!item.is_string() || item.get<std::string>().empty() || item.get<std::string>().size() > 64) {
      in.fail(std::string(label) + "中有无效的标识。", key);
      // Ids gathered so far are dropped; the caller must look at in.ok() rather than at the
      // returned list, since an empty list is also valid input.
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

class Routes {
 public:
  Routes(AppContext& ctx, std::shared_ptr<TaxonomyStore> store) : ctx_(ctx), store_(std::move(store)) {}

  Reply list_topics(const Authed& who, Request& req) {
    auto list = store_->topics(who.account.id);
    if (!list) return list.status();
    json out = json::array();
    for (const auto& t : *list) out.push_back(topic_json(t));
    return Response::json(200, out);
  }

  Reply create_topic(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto name = in.text("name", "主题名称", Need::kRequired, kNameChars, true, 1);
    auto parent = optional_id(in, "parent_id", "上级主题");
    if (!in.ok()) return in.status();
    // `name` may be dereferenced only because the ok() check above has ruled out a missing
    // required member.
    auto t = store_->create_topic(who.account.id, *name, parent, ctx_.now_iso());
    if (!t) return t.status();
    return Response::json(201, topic_json(*t));
  }

  Reply rename_topic(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto name = in.text("name", "主题名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return in.status();
    return store_->rename_topic(who.account.id, req.param("id"), *name, ctx_.now_iso());
  }

  Reply delete_topic(const Authed& who, Request& req) { return store_->delete_topic(who.account.id, req.param("id")); }

  // An absent parent_id means the top level, not "leave the parent alone", so a reorder among the
  // children of a topic must send that parent again. An absent before_id puts the topic last.
  Reply move_topic(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto parent = optional_id(in, "parent_id", "上级主题");
    auto before = optional_id(in, "before_id", "排序参照主题");
    if (!in.ok()) return in.status();
    return store_->move_topic(who.account.id, req.param("id"), parent, before, ctx_.now_iso());
  }

  Reply list_tags(const Authed& who, Request& req) {
    auto list = store_->tags(who.account.id);
    if (!list) return list.status();
    json out = json::array();
    for (const auto& t : *list) out.push_back(tag_json(t));
    return Response::json(200, out);
  }

  Reply create_tag(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto name = in.text("name", "标签名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return in.status();
    auto t = store_->create_tag(who.account.id, *name, ctx_.now_iso());
    if (!t) return t.status();
    return Response::json(201, tag_json(*t));
  }

  Reply rename_tag(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto name = in.text("name", "标签名称", Need::kRequired, kNameChars, true, 1);
    if (!in.ok()) return in.status();
    return store_->rename_tag(who.account.id, req.param("id"), *name);
  }

  Reply delete_tag(const Authed& who, Request& req) { return store_->delete_tag(who.account.id, req.param("id")); }

  Reply note_taxonomy(const Authed& who, Request& req) {
    auto t = store_->note_taxonomy(who.account.id, req.param("id"));
    if (!t) return t.status();
    return Response::json(200, taxonomy_json(*t));
  }

  Reply set_note_taxonomy(const Authed& who, Request& req) {
    JsonInput in(req.body);
    auto rev = in.integer("expected_rev", "笔记版本", Need::kRequired, 1, INT64_MAX);
    NoteTaxonomy wanted;
    // The lists are read only once the version is valid, so a bad version is reported alone. The
    // second ok() check then covers the lists and guards the dereference of `rev`.
    if (in.ok()) {
      wanted.topic_ids = id_list(in, "topic_ids", "主题");
      wanted.tag_ids = id_list(in, "tag_ids", "标签");
    }
    if (!in.ok()) return in.status();
    auto out = store_->set_note_taxonomy(who.account.id, req.param("id"), *rev, wanted,
                                         NoteWrite{ctx_.now_iso(), records_history(who.account)});
    if (!out) return out.status();
    // The reply carries the stored links as topic_ids and tag_ids, with the note as it stands
    // after the write beside them.
    json body = taxonomy_json(out->taxonomy);
    body["note"] = note_json(out->note);
    return Response::json(200, body);
  }

 private:
  // Held by reference, so the context must outlive the registered handlers.
  AppContext& ctx_;
  std::shared_ptr<TaxonomyStore> store_;
};

}  // namespace

void register_taxonomy_routes(http::Router& r, AppContext& ctx) {
  // One Routes object serves all the endpoints. Handlers capture the shared pointer by value,
  // which keeps it and its store alive after this function returns.
  auto routes = std::make_shared<Routes>(ctx, std::make_shared<TaxonomyStore>(ctx.note_store, ctx.pool));
  auto add = [&r, &ctx, routes](const char* method, const char* pattern, Reply (Routes::*fn)(const Authed&, Request&),
                                http::RouteOptions options = {}) {
    add_signed_in_route(
        r, ctx, method, pattern, [routes, fn](const Authed& who, Request& req) { return ((*routes).*fn)(who, req); },
        options);
  };
  http::RouteOptions small;
  // 262144 bytes leave room for the largest valid link update: two lists of 1000 ids at 64 bytes,
  // with quotes and commas, come to about 134000 bytes.
  small.body_limit = 256 * 1024;
  add("GET", "/api/taxonomy/topics", &Routes::list_topics);
  add("POST", "/api/taxonomy/topics", &Routes::create_topic, small);
  add("PATCH", "/api/taxonomy/topics/{id}", &Routes::rename_topic, small);
  add("DELETE", "/api/taxonomy/topics/{id}", &Routes::delete_topic, small);
  add("PUT", "/api/taxonomy/topics/{id}/move", &Routes::move_topic, small);
  add("GET", "/api/taxonomy/tags", &Routes::list_tags);
  add("POST", "/api/taxonomy/tags", &Routes::create_tag, small);
  add("PATCH", "/api/taxonomy/tags/{id}", &Routes::rename_tag, small);
  add("DELETE", "/api/taxonomy/tags/{id}", &Routes::delete_tag, small);
  add("GET", "/api/notes/{id}/taxonomy", &Routes::note_taxonomy);
  add("PUT", "/api/notes/{id}/taxonomy", &Routes::set_note_taxonomy, small);
}

}  // namespace mellora
