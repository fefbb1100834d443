/*
 * Serves the HTTP routes for sharing notes in two ways: a public link opened with a bearer token,
 * and a grant from one account to another. Handlers read path parameters, headers or JSON, call
 * the one ShareStore they share, and turn its result into a Response or pass its failed Status on.
 * Public reads go through two per-address limits before the token is examined, and failed lookups
 * feed the second limit. Grant requests are validated, limited, matched to an account and stored,
 * in that order. Registration opens the store once and ties its lifetime to the handlers.
 */
#include "shares/share_routes.h"

#include "app/route_kit.h"
#include "attachments/attachment_names.h"
#include "auth/preferences.h"
#include "core/json_input.h"
#include "core/text.h"
#include "shares/share_store.h"
#include "shares/shared_body.h"

#include <chrono>
#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;
using Need = JsonInput::Need;

namespace shares {
namespace {

// One text covers a missing, revoked or unavailable link, so the answer does not tell which
// applies.
constexpr const char* kLinkMissing = "分享链接不存在、已撤销或笔记不可用。";
constexpr const char* kLinkFileMissing = "分享附件不存在、已撤销或暂时不可用。";
constexpr const char* kFileMissing = "授权已撤销或分享附件暂不可用。";
constexpr const char* kTooMany = "请求过于频繁，请稍后再试。";
// The answer to every grant request, matched or not.
constexpr const char* kGrantRecorded = "请求已记录";

// Reads with a link token, per client address: all of them, and those with
// a token that names no link (guessing).
constexpr int kPublicReadsPerMinute = 600;
constexpr int kPublicMissesPer10Min = 60;
// Grants one account may send per hour.
constexpr int kGrantsPerHour = 120;
// Grant answers go out no sooner than this after the call started, whether
// or not the address belongs to an account.
constexpr auto kGrantAnswerFloor = std::chrono::milliseconds(400);

// Shared by the sender's list for one note and the list of everything sent. revoked_at is null
// while the grant has not been revoked; the note's id is left out here and added by sent().
json grant_json(const Grant& g) {
  return {{"id", g.id},
          {"recipient_email", g.recipient_email},
          {"mode", g.mode},
          {"created_at", g.created_at},
          {"revoked_at", g.revoked_at ? json(*g.revoked_at) : json(nullptr)}};
}

// The token of "Authorization: Bearer <token>" when it has the link form
// (43 characters of the URL-safe base64 alphabet).
std::optional<std::string> bearer_token(const Request& req) {
  auto h = req.header("authorization");
  if (!h) return std::nullopt;
  std::string v = trim(*h);
  // The scheme is compared without regard to case, and its space is part of the seven characters.
  // The size test comes first so that a shorter header never reaches the comparison.
  if (v.size() < 7 || ascii_lower(v.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string token = trim(v.substr(7));
  if (token.size() != 43) return std::nullopt;
  // The cast is required: isalnum is undefined for a negative char, which a byte of 0x80 or above
  // can be.
  for (char c : token)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  return token;
}

// Checks the shape only: exactly one "@" with something on both sides, and no separators or
// control characters. No dot is asked of the domain, so "a@b" passes.
bool valid_email(const std::string& e) {
  auto at = e.find('@');
  // For "a@", at is 1 and at + 1 equals the size of 2, so the empty domain is refused. The second
  // find refuses "a@b@c".
  if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos)
    return false;
  // Read as unsigned, the bytes of non-ASCII letters are 0x80 and above and pass; as signed chars
  // they would be negative and fail the "<= ' '" test.
  for (unsigned char c : e)
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';') return false;
  return true;
}

// The bytes of a shared attachment, served as the owner's own download is:
// its stored type, never run by the browser.
Response file_response(SharedFile file) {
  Response res;
  res.status = 200;
  res.content_type = file.content_type;
  // Only the bytes are moved out; filename and content_type stay usable for the headers below.
  res.body = std::move(file.bytes);
  // PDF is always sent as a download, whatever the general inline rule says of it.
  bool inline_ok = attachments::is_inline_safe_type(file.content_type) && file.content_type != "application/pdf";
  res.header("Content-Disposition", attachments::content_disposition(file.filename, inline_ok));
  // Script on another origin cannot read Content-Disposition, and so the file name, unless it is
  // exposed here.
  res.header("Access-Control-Expose-Headers", "Content-Disposition");
  // If the file is opened as a page, the sandbox denies it scripts and the service's own origin.
  res.header("Content-Security-Policy", "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox");
  return res;
}

// Holds the handlers and the state they share. Signed-in handlers pass the caller's account id to
// the store together with any id from the path, so the store can judge access. ctx_ is a
// reference, so the context must outlive this object.
class Routes {
 public:
  Routes(AppContext& ctx, std::unique_ptr<ShareStore> store) : ctx_(ctx), store_(std::move(store)) {}

  // ---------------------------------------------------------- public links

  Reply link_state(const Authed& who, Request& req) {
    auto state = store_->link_state(who.account.id, req.param("id"));
    if (!state) return state.status();
    // The token is kept only as a hash, so it is never part of this answer.
    return Response::json(
        200, {{"active", state->active}, {"created_at", state->created_at ? json(*state->created_at) : json(nullptr)}});
  }

  Reply make_link(const Authed& who, Request& req) {
    // The plain token exists only in this call and its answer. The store receives the SHA-256
    // hash, and public reads hash the token they are given in the same way to find the link.
    std::string token = random_token();
    std::string now = ctx_.now_iso();
    Status s = store_->put_link(who.account.id, req.param("id"), sha256_hex(token), now);
    if (!s.ok()) return s;
    return Response::json(200, {{"token", token}, {"active", true}, {"created_at", now}});
  }

  Reply revoke_link(const Authed& who, Request& req) {
    Status s = store_->delete_link(who.account.id, req.param("id"));
    if (!s.ok()) return s;
    return Response::no_content();
  }

  Reply public_note(Request& req) {
    // The limits come before the token is parsed, so a blocked address costs no store lookup.
    if (!public_read_allowed(req)) return Status::TooMany(kTooMany);
    auto token = bearer_token(req);
    // An absent or malformed token gets the same text, and counts the same, as one that names no
    // link.
    if (!token) return miss(req, kLinkMissing);
    auto shared = store_->public_note(sha256_hex(*token));
    if (!shared) {
      // Only "not found" counts as a miss. Other store failures pass through, so a fault on the
      // server does not use up the client's allowance.
      if (shared.status().code() == Code::kNotFound) return miss(req, kLinkMissing);
      return shared.status();
    }
    // The note is shown in its owner's style, which depends on the owner's preferences and the
    // note's creation time, hence the account read.
    auto owner = ctx_.account_store.get_account(shared->owner_id);
    if (!owner) return owner.status();
    return Response::json(200,
                          {{"title", shared->note.title},
                           {"body_md", shared->note.body_md},
                           {"editor_style", note_editor_style(owner->editor_preferences, shared->note.created_at)}});
  }

  Reply public_attachment(Request& req) {
    if (!public_read_allowed(req)) return Status::TooMany(kTooMany);
    auto token = bearer_token(req);
    // Lowered before the check and the lookup, so an id typed in capitals is treated as the same
    // id.
    std::string id = ascii_lower(req.param("attachmentId"));
    if (!token) return miss(req, kLinkFileMissing);
    // A malformed id says nothing about the token, so it is refused without counting a miss.
    if (!attachments::is_uuid(id)) return Status::NotFound(kLinkFileMissing);
    auto file = store_->public_attachment(sha256_hex(*token), id);
    if (!file) {
      if (file.status().code() == Code::kNotFound) return miss(req, kLinkFileMissing);
      return file.status();
    }
    return file_response(std::move(*file));
  }

  // ---------------------------------------------------------- grants: sender

  Reply grants_of_note(const Authed& who, Request& req) {
    auto grants = store_->grants_of_note(who.account.id, req.param("noteId"));
    if (!grants) return grants.status();
    json out = json::array();
    for (const auto& g : *grants) out.push_back(grant_json(g));
    return Response::json(200, out);
  }

  Reply create_grant(const Authed& who, Request& req) {
    // Taken before any work, so the floor covers the whole call: work of 50 ms leaves 350 ms to
    // wait, work of 500 ms leaves none. The steady clock is unaffected by changes to the system
    // time. Test mode has no floor.
    auto until =
        std::chrono::steady_clock::now() + (ctx_.config.test_mode ? std::chrono::milliseconds(0) : kGrantAnswerFloor);
    Response res = to_response(create_grant_now(who, req));
    // A 429 needs no delay: the limit is decided before the address is looked up, so its timing
    // reveals nothing about the recipient. Validation errors do wait.
    if (res.status != 429) res.not_before = until;
    return res;
  }

  Reply revoke_grant(const Authed& who, Request& req) {
    auto g = store_->revoke(who.account.id, req.param("id"), ctx_.now_iso());
    if (!g) return g.status();
    return Response::json(200, grant_json(*g));
  }

  Reply sent(const Authed& who, Request& req) {
    auto list = store_->sent(who.account.id);
    if (!list) return list.status();
    json out = json::array();
    for (const auto& s : *list) {
      // Starts from the common grant fields and adds what a list across several notes needs to
      // tell its rows apart.
      json item = grant_json(s.grant);
      item["note_id"] = s.grant.note_id;
      item["source_title"] = s.source_title;
      item["source_available"] = s.source_available;
      out.push_back(std::move(item));
    }
    return Response::json(200, out);
  }

  // ---------------------------------------------------------- grants: recipient

  Reply inbox(const Authed& who, Request& req) {
    auto list = store_->inbox(who.account.id);
    if (!list) return list.status();
    json items = json::array();
    for (const auto& i : *list)
      items.push_back({{"id", i.grant.id},
                       {"title", i.title},
                       {"sender_username", i.sender_username},
                       {"sender_email", i.sender_email},
                       {"mode", i.grant.mode},
                       {"created_at", i.grant.created_at},
                       {"has_copy", i.grant.has_copy},
                       {"has_reference", i.grant.reference_saved}});
    return Response::json(200, {{"items", items}});
  }

  Reply content(const Authed& who, Request& req) {
    const std::string& id = req.param("id");
    auto c = store_->content(who.account.id, id);
    if (!c) return c.status();
    // The recipient reads attachments through the grant, never by the
    // owner's addresses (which answer only the owner).
    std::string body = rewrite_attachment_addresses(c->body_md, [&](const std::string& att) {
      // For grant G and attachment A this gives "/api/account-shares/G/attachments/A", the route
      // that attachment() serves. The path must stay in step with the one registered below.
      return std::optional<std::string>("/api/account-shares/" + c->grant.id + "/attachments/" + att);
    });
    return Response::json(200, {{"title", c->title}, {"body_md", body}, {"mode", c->grant.mode}});
  }

  Reply attachment(const Authed& who, Request& req) {
    std::string id = ascii_lower(req.param("attachmentId"));
    if (!attachments::is_uuid(id)) return Status::NotFound(kFileMissing);
    auto file = store_->attachment(who.account.id, req.param("id"), id);
    if (!file) return file.status();
    return file_response(std::move(*file));
  }

  Reply copy(const Authed& who, Request& req) {
    json prefs = effective_editor_preferences(who.account.editor_preferences);
    // History is recorded unless the preference is exactly the boolean false; null or a value of
    // another type counts as on. The type test must come first, since get<bool>() throws on a
    // non-boolean.
    bool history = !(prefs["record_note_history"].is_boolean() && !prefs["record_note_history"].get<bool>());
    auto existed = store_->copy(who.account.id, req.param("id"), NoteWrite{ctx_.now_iso(), history});
    // This tests whether the call succeeded, not the flag inside: an existing copy and a new one
    // are both successes, told apart by already_exists.
    if (!existed) return existed.status();
    return Response::json(200, {{"already_exists", *existed}});
  }

  Reply reference(const Authed& who, Request& req, bool saved) {
    auto state = store_->set_reference(who.account.id, req.param("id"), saved);
    if (!state) return state.status();
    return Response::json(200, {{"saved", *state}});
  }

 private:
  // Does the work of create_grant, which adds the timing. It is kept apart so that each early
  // return below passes through the same delay rule.
  Reply create_grant_now(const Authed& who, Request& req) {
    JsonInput in(req.body);
    if (!in.ok()) return in.status();
    auto email = in.text("recipient_email", "收件人账户邮箱", Need::kRequired, 320, true, 1);
    auto mode = in.text("mode", "授权模式", Need::kRequired, 16, true, 1);
    if (email && !valid_email(*email)) in.fail("邮箱格式不正确。", "recipient_email");
    if (mode && *mode != "snapshot" && *mode != "live") in.fail("授权模式只能是 snapshot 或 live。", "mode");
    // The dereferences of email and mode further down rely on this return.
    if (!in.ok()) return in.status();
    // Taken after validation, so a malformed request costs nothing, but before the lookup, so
    // requests for unknown addresses count as well.
    if (!ctx_.limiter.take("share-grant:" + who.account.id, kGrantsPerHour, std::chrono::hours(1), ctx_.clock.now()))
      return Status::TooMany(kTooMany);

    NewGrant g;
    g.note_id = req.param("noteId");
    g.recipient_email = ascii_lower(*email);
    g.mode = *mode;
    g.now = ctx_.now_iso();
    // Only an account that holds the address now, verified, receives the
    // grant; nothing in the answer says whether one did.
    auto account = ctx_.account_store.find_account_by_email(g.recipient_email);
    // Two layers: the outer test is a failed lookup, the inner one on the next line an address
    // without an account.
    if (!account) return account.status();
    // With no account, or an unverified one, recipient_id stays unset, yet the grant still goes to
    // the store and the same message is returned.
    if (*account && (*account)->email_verified_at) g.recipient_id = (*account)->id;
    auto made = store_->create_grant(who.account.id, g);
    if (!made) return made.status();
    return Response::json(200, {{"message", kGrantRecorded}});
  }

  // Checks the misses without adding to them, then spends one read. Once the miss limit is
  // reached, further reads from that address are refused, even with a valid token, until the
  // limiter allows them again.
  bool public_read_allowed(const Request& req) {
    auto now = ctx_.clock.now();
    if (!ctx_.limiter.allowed("share-miss:" + req.remote_ip, kPublicMissesPer10Min, std::chrono::minutes(10), now))
      return false;
    return ctx_.limiter.take("share-read:" + req.remote_ip, kPublicReadsPerMinute, std::chrono::minutes(1), now);
  }

  // A token that names no readable link: counted against the client address.
  Status miss(const Request& req, const char* text) {
    ctx_.limiter.record("share-miss:" + req.remote_ip, ctx_.clock.now());
    return Status::NotFound(text);
  }

  AppContext& ctx_;
  std::unique_ptr<ShareStore> store_;
};

}  // namespace
}  // namespace shares

void register_share_routes(http::Router& router, AppContext& ctx) {
  // Thrown during registration, so a wrong setup shows at start-up rather than on the first
  // request.
  if (!ctx.pool) throw std::runtime_error("shares need the SQLite store");
  auto store = shares::ShareStore::open(ctx.pool, ctx.note_store);
  if (!store) throw std::runtime_error("cannot open the share store: " + store.status().message());
  // Each handler below captures a copy of this pointer, which keeps the object and its store alive
  // after this function returns.
  auto routes = std::make_shared<shares::Routes>(ctx, std::move(*store));
  using R = shares::Routes;
  // 16 KiB (16384 bytes) per request body; creating a grant is the only call here that reads one.
  const http::RouteOptions small{.body_limit = 16 * 1024};
  // The inner lambda copies routes and fn because it runs long after these locals are gone. The
  // outer one may capture by reference, as it is called only within this function.
  auto on = [&](const char* method, const char* pattern, Reply (R::*fn)(const Authed&, Request&)) {
    add_signed_in_route(
        router, ctx, method, pattern,
        [routes, fn](const Authed& who, Request& req) { return ((*routes).*fn)(who, req); }, small);
  };
  // For handlers without an account: no sign-in is asked, so each must check the link token
  // itself.
  auto open = [&](const char* method, const char* pattern, Reply (R::*fn)(Request&)) {
    add_open_route(
        router, method, pattern, [routes, fn](Request& req) { return ((*routes).*fn)(req); }, small);
  };

  // The names in braces must match those the handler gives to req.param, such as "id" here and
  // "noteId" below.
  on("GET", "/api/notes/{id}/share", &R::link_state);
  on("POST", "/api/notes/{id}/share", &R::make_link);
  on("DELETE", "/api/notes/{id}/share", &R::revoke_link);
  open("GET", "/api/public/shares", &R::public_note);
  open("GET", "/api/public/shares/attachments/{attachmentId}", &R::public_attachment);

  on("GET", "/api/account-shares/notes/{noteId}", &R::grants_of_note);
  on("POST", "/api/account-shares/notes/{noteId}", &R::create_grant);
  on("POST", "/api/account-shares/{id}/revoke", &R::revoke_grant);
  on("GET", "/api/account-shares/sent", &R::sent);
  on("GET", "/api/account-shares/inbox", &R::inbox);
  on("GET", "/api/account-shares/{id}/content", &R::content);
  on("GET", "/api/account-shares/{id}/attachments/{attachmentId}", &R::attachment);
  on("POST", "/api/account-shares/{id}/copy", &R::copy);
  // Registered by hand because reference() takes a third argument and does not fit the pointer
  // type of on(). POST saves the reference, DELETE removes it.
  add_signed_in_route(
      router, ctx, "POST", "/api/account-shares/{id}/reference",
      [routes](const Authed& who, Request& req) { return routes->reference(who, req, true); }, small);
  add_signed_in_route(
      router, ctx, "DELETE", "/api/account-shares/{id}/reference",
      [routes](const Authed& who, Request& req) { return routes->reference(who, req, false); }, small);
}

}  // namespace mellora
