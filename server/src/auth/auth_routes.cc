/*
 * Serves the account endpoints: registration, mailed verification and reset links, login and
 * logout, the session list, passwords and preferences. register_auth_routes binds the handlers to
 * their paths, either open or signed in, the latter receiving the authenticated account and
 * session. A handler reads its body through JsonInput, stops at the first failed Status and
 * otherwise works through the stores in the context. Mail and session tokens go out in a link or
 * cookie while the stores receive only their SHA-256. Handlers that change preferences, passwords
 * or existing sessions call forget_sessions before they look at the store's Status, so it runs
 * after a failed write too.
 */
#include "auth/auth_routes.h"

#include "app/route_kit.h"
#include "auth/preferences.h"
#include "core/json_input.h"
#include "core/text.h"

#include <chrono>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;
using Need = JsonInput::Need;

namespace {

// The 24 hours are also written out in kRegistered and in the mail of send_verification; change
// them together.
constexpr auto kVerifyTokenLifetime = std::chrono::hours(24);
// The mail text of send_reset names this one hour as well.
constexpr auto kResetTokenLifetime = std::chrono::hours(1);

const char* kTooMany = "请求过于频繁，请稍后再试。";
// Used for an unknown address and for a wrong password alike, so the answer does not tell which it
// was.
const char* kBadLogin = "邮箱或密码错误。";
const char* kUnverified =
    "邮箱尚未验证，请先打开验证邮件中的链接完成验证后再登录；如未收到邮件，可以重新发送验证邮件。";
// Answered for a new, an unverified and a verified address alike; only the mail that is sent
// differs.
const char* kRegistered = "注册申请已提交，请查收邮件并在 24 小时内完成邮箱验证。";
const char* kResent = "如果该邮箱已注册且尚未验证，验证邮件已重新发送，请查收。";
const char* kResetSent = "如果该邮箱已注册，重置邮件已发送，请查收。";

// Answers of the mail calls go out no sooner than a fixed time after the
// call started, so whether an address has an account does not show in the
// response time. The server keeps the answer on a timer; a refusal for too
// many requests (which says nothing about the address) goes out at once.
class ResponseFloor {
 public:
  // The clock starts at construction, so the object must exist before the work begins. With a
  // floor of 600 ms, work that takes 200 ms is answered at 600 ms, while work that takes 900 ms is
  // not held back further. In test mode the floor is zero.
  ResponseFloor(const AppContext& ctx, std::chrono::milliseconds floor)
      : until_(std::chrono::steady_clock::now() + (ctx.config.test_mode ? std::chrono::milliseconds(0) : floor)) {}
  Response operator()(Reply reply) const {
    Response res = to_response(std::move(reply));
    if (res.status != 429) res.not_before = until_;
    return res;
  }

 private:
  std::chrono::steady_clock::time_point until_;
};

// Requires exactly one '@' with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c" do
// not. No dot is asked for in the domain.
bool valid_email(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos)
    return false;
  // The bytes must be read as unsigned: as signed values, those from 0x80 up would be negative and
  // fail the first comparison, refusing every non-ASCII address. The refused punctuation separates
  // or encloses addresses in a mail header.
  for (unsigned char c : e)
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';') return false;
  return true;
}

// Callers check only in.ok() before they dereference the result, so a malformed address has to be
// recorded with in.fail as well as answered as nullopt.
std::optional<std::string> read_email(JsonInput& in) {
  auto email = in.text("email", "邮箱", Need::kRequired, 320, true, 1);
  if (email && !valid_email(*email)) {
    in.fail("邮箱格式不正确。", "email");
    return std::nullopt;
  }
  return email;
}

// Registration, reset and password change share these limits. Login and the current-password field
// end their call with 1 instead of 12, so the rule for new passwords is not applied to existing
// ones.
std::optional<std::string> read_new_password(JsonInput& in, const char* key) {
  return in.text(key, "密码", Need::kRequired, 1024, false, 12);
}

Status too_many() { return Status::TooMany(kTooMany); }

// Mail requests: per client address (checked before anything else) and
// per mail address.
bool mail_ip_allowed(AppContext& ctx, const Request& req) {
  // Register, resend and forgot draw on the same counter, so the 30 requests in ten minutes are a
  // total over all three calls.
  return ctx.limiter.take("mail-ip:" + req.remote_ip, 30, std::chrono::minutes(10), ctx.clock.now());
}
// Also one counter for the three mail calls: three registrations and two resends for an address
// use up its hour, and a reset request after that is refused. Callers pass the lower-cased
// address, so a change of case gives no new allowance.
bool mail_to_allowed(AppContext& ctx, const std::string& email_norm) {
  return ctx.limiter.take("mail-to:" + email_norm, 5, std::chrono::hours(1), ctx.clock.now());
}

// Returns nothing on purpose of its callers' uniform answer: when the token cannot be stored, no
// mail goes out and the response stays the same.
void send_verification(AppContext& ctx, const Account& a) {
  std::string token = random_token();
  // Read once, so that the creation and expiry times are exactly one lifetime apart.
  auto now = ctx.clock.now();
  Status s = ctx.account_store.create_email_token(a.id, EmailTokenKind::kVerifyEmail, sha256_hex(token),
                                                  iso_time(now + kVerifyTokenLifetime), iso_time(now));
  if (!s.ok()) return;
  // The token stands after '#', a part of the address that browsers do not send when they load the
  // page; do_verify_email takes it from a JSON body instead.
  std::string link = ctx.config.public_origin + "/#verify-email/" + token;
  ctx.mailer.send({a.email, "验证你的 Mellora 邮箱", "verify-email", link,
                   "你好，" + a.username + "：\n\n请在 24 小时内打开下面的链接，完成 Mellora 账户的邮箱验证：\n\n" +
                       link + "\n\n如果这不是你本人的操作，请忽略这封邮件。"});
}

// Works like send_verification with the shorter lifetime. Unverified accounts get this mail too,
// since using the link proves the address and reset_password marks it verified.
void send_reset(AppContext& ctx, const Account& a) {
  std::string token = random_token();
  auto now = ctx.clock.now();
  Status s = ctx.account_store.create_email_token(a.id, EmailTokenKind::kResetPassword, sha256_hex(token),
                                                  iso_time(now + kResetTokenLifetime), iso_time(now));
  if (!s.ok()) return;
  std::string link = ctx.config.public_origin + "/#reset-password/" + token;
  ctx.mailer.send(
      {a.email, "重置你的 Mellora 密码", "reset-password", link,
       "你好，" + a.username + "：\n\n请在 1 小时内打开下面的链接，为你的 Mellora 账户设置新密码：\n\n" + link +
           "\n\n重置成功后，所有已登录设备都需要重新登录。如果这不是你本人的操作，请忽略这封邮件，你的密码不会改变。"});
}

// Carries no token. The holder of the mailbox learns of the attempt by mail, while the caller of
// the register endpoint sees the usual answer.
void send_account_exists(AppContext& ctx, const Account& a) {
  ctx.mailer.send(
      {a.email, "你的 Mellora 账户", "account-exists", ctx.config.public_origin + "/",
       "你好，" + a.username +
           "：\n\n有人（可能是你）尝试用这个邮箱注册 Mellora 账户，但该邮箱已经注册并验证。"
           "如果忘记了密码，可以在登录页选择“忘记密码？”重新设置。\n\n如果这不是你本人的操作，请忽略这封邮件。"});
}

// Reads the account again, because the record in the caller's Authed was loaded before the change
// and would show the old preferences.
Reply user_response(AppContext& ctx, const std::string& account_id) {
  auto a = ctx.account_store.get_account(account_id);
  if (!a.ok()) return a.status();
  return Response::json(200, user_json(*a));
}

Result<StyleHistoryHint> style_history_hint(AppContext& ctx, const std::string& account_id) {
  auto newest = ctx.note_store.newest_note_created_at(account_id);
  if (!newest.ok()) return newest.status();
  return StyleHistoryHint{*newest};
}

// Applies `incoming` to the stored editor preferences in one write
// transaction and answers the session user record.
Reply update_editor_preferences(AppContext& ctx, const Authed& who, const json& incoming) {
  // The hint and the time are fetched before the write starts, so the lambda that runs inside the
  // transaction makes no store call of its own.
  auto hint = style_history_hint(ctx, who.account.id);
  if (!hint.ok()) return hint.status();
  const std::string now = ctx.now_iso();
  Status s = ctx.account_store.update_editor_preferences(
      who.account.id, [&](const json& current) { return apply_editor_preferences(current, incoming, now, &*hint); });
  forget_sessions(ctx, who.account.id);
  if (!s.ok()) return s;
  return user_response(ctx, who.account.id);
}

// ------------------------------------------------------------ handlers

Reply register_account(AppContext& ctx, Request& req);

Reply do_register(AppContext& ctx, Request& req) {
  if (!mail_ip_allowed(ctx, req)) return too_many();
  // Built before register_account runs, so that parsing, hashing and the store calls all count
  // towards the 600 ms. The other two mail calls use 300 ms and hash no password.
  ResponseFloor floor(ctx, std::chrono::milliseconds(600));
  return floor(register_account(ctx, req));
}

Reply register_account(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto username = in.text("username", "用户名", Need::kRequired, 80, true, 1);
  auto email = read_email(in);
  auto password = read_new_password(in, "password");
  if (!in.ok()) return in.status();
  // Lookups, the limiter and the unique column use the lower-cased form, while the account keeps
  // the address as entered: "A@B" is stored as email "A@B" and email_norm "a@b".
  std::string norm = ascii_lower(*email);
  if (!mail_to_allowed(ctx, norm)) return too_many();

  // Hash first on every path so the time taken does not depend on whether
  // the address is taken.
  std::string hash = ctx.hasher.hash(*password);
  // The hasher reports failure as an empty string, which must not reach the password_hash column.
  if (hash.empty()) return Status::Internal("password hashing failed");

  auto existing = ctx.account_store.find_account_by_email(norm);
  if (!existing.ok()) return existing.status();
  if (!existing.value()) {
    Account a;
    a.id = random_uuid();
    a.username = *username;
    a.email = *email;
    a.email_norm = norm;
    a.password_hash = hash;
    a.created_at = ctx.now_iso();
    a.editor_preferences = default_editor_preferences();
    a.session_preferences = default_session_preferences();
    Status s = ctx.account_store.create_account(a);
    // A conflict means that another request took the address between the lookup and this insert.
    // It falls through to the common message without a mail; other store errors are returned.
    if (s.ok()) {
      send_verification(ctx, a);
    } else if (s.code() != Code::kConflict) {
      return s;
    }
  } else if (!existing.value()->email_verified_at) {
    // The link belongs to the stored account. The username and password of this request are
    // dropped, so a repeated registration cannot overwrite those chosen first.
    send_verification(ctx, *existing.value());
  } else {
    send_account_exists(ctx, *existing.value());
  }
  return Response::json(200, {{"message", kRegistered}});
}

Reply do_verify_email(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto token = in.text("token", "验证链接", Need::kRequired, 256, true, 1);
  if (!in.ok()) return in.status();
  // The stores know a mailed token only by its hash, so the received text is hashed before the
  // lookup. Success creates no session; the user still has to log in.
  Status s = ctx.account_store.verify_email(sha256_hex(*token), ctx.now_iso());
  forget_sessions(ctx, "");
  if (!s.ok()) return s;
  return Response::json(200, {{"message", "邮箱验证成功。现在可以使用邮箱和密码登录。"}});
}

Reply resend(AppContext& ctx, Request& req);

Reply do_resend(AppContext& ctx, Request& req) {
  if (!mail_ip_allowed(ctx, req)) return too_many();
  ResponseFloor floor(ctx, std::chrono::milliseconds(300));
  return floor(resend(ctx, req));
}

Reply resend(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto email = read_email(in);
  if (!in.ok()) return in.status();
  std::string norm = ascii_lower(*email);
  if (!mail_to_allowed(ctx, norm)) return too_many();
  auto existing = ctx.account_store.find_account_by_email(norm);
  if (!existing.ok()) return existing.status();
  // Unknown and already verified addresses get no mail, yet the message below is the same for
  // them.
  if (existing.value() && !existing.value()->email_verified_at) send_verification(ctx, *existing.value());
  return Response::json(200, {{"message", kResent}});
}

Reply forgot(AppContext& ctx, Request& req);

Reply do_forgot(AppContext& ctx, Request& req) {
  if (!mail_ip_allowed(ctx, req)) return too_many();
  ResponseFloor floor(ctx, std::chrono::milliseconds(300));
  return floor(forgot(ctx, req));
}

Reply forgot(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto email = read_email(in);
  if (!in.ok()) return in.status();
  std::string norm = ascii_lower(*email);
  if (!mail_to_allowed(ctx, norm)) return too_many();
  auto existing = ctx.account_store.find_account_by_email(norm);
  if (!existing.ok()) return existing.status();
  // Only whether a mail is sent depends on the account; the message does not.
  if (existing.value()) send_reset(ctx, *existing.value());
  return Response::json(200, {{"message", kResetSent}});
}

Reply do_reset(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto token = in.text("token", "重置链接", Need::kRequired, 256, true, 1);
  auto password = read_new_password(in, "new_password");
  if (!in.ok()) return in.status();
  // Hashing comes before the token is checked, because reset_password takes the finished hash and
  // does the check and the change in one call.
  std::string hash = ctx.hasher.hash(*password);
  if (hash.empty()) return Status::Internal("password hashing failed");
  Status s = ctx.account_store.reset_password(sha256_hex(*token), hash, ctx.now_iso());
  forget_sessions(ctx, "");
  if (!s.ok()) return s;
  // The reset ended every session of the account, so a session cookie still held by this browser
  // is cleared along with it.
  return Response::json(200, {{"message", "密码已重置，请使用新密码登录。"}})
      .header("Set-Cookie", cleared_session_cookie(ctx.config));
}

Reply do_login(AppContext& ctx, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto email = in.text("email", "邮箱", Need::kRequired, 320, true, 1);
  auto password = in.text("password", "密码", Need::kRequired, 1024, false, 1);
  auto label = in.text("device_label", "设备名称", Need::kOptional);
  auto platform = in.text("client_platform", "客户端平台", Need::kOptional, 40);
  if (!in.ok()) return in.status();
  std::string norm = ascii_lower(*email);
  auto now = ctx.clock.now();
  // Two limits with different counting. Each attempt uses one of the 60 per minute for its client
  // address, whereas the second check only looks at the failures of this mail address, which are
  // recorded further down. Successful logins therefore do not add to the ten failures in 15
  // minutes.
  if (!ctx.limiter.take("login-ip:" + req.remote_ip, 60, std::chrono::minutes(1), now) ||
      !ctx.limiter.allowed("login-fail:" + norm, 10, std::chrono::minutes(15), now))
    return Status::TooMany("登录尝试过于频繁，请稍后再试。");

  auto found = ctx.account_store.find_account_by_email(norm);
  if (!found.ok()) return found.status();
  bool good = false;
  // For an unknown address a comparable amount of hashing time is spent, so that the response time
  // does not give away whether the account exists.
  if (found.value())
    good = ctx.hasher.verify(found.value()->password_hash, *password);
  else
    ctx.hasher.burn_equivalent_time(*password);
  if (!good) {
    ctx.limiter.record("login-fail:" + norm, now);
    return Status::Unauthorized(kBadLogin);
  }
  const Account& a = *found.value();
  // Checked only once the password has proved right, so the unverified state is shown to nobody
  // who merely knows the address. It is not recorded as a failed login.
  if (!a.email_verified_at) return Status::Forbidden(kUnverified);

  std::string kind = platform.value_or("web");
  // An unknown platform is treated as web rather than refused. This has to come before the
  // lifetime lookup, which is made by kind.
  if (kind != "web" && kind != "mobile_app" && kind != "desktop_app") kind = "web";
  std::string device = utf8_prefix(trim(label.value_or("")), 100);
  int days = session_lifetime_days(a.session_preferences, kind);
  std::string token = random_token();
  // The stored expiry and the cookie's age come from the same number of days: 30 days give an
  // expiry 720 hours from now and a cookie age of 2,592,000 seconds.
  SessionRecord s{random_uuid(), a.id, device, kind, iso_time(now), iso_time(now + std::chrono::hours(24 * days))};
  Status st = ctx.session_store.create_session(s, sha256_hex(token));
  if (!st.ok()) return st;
  return Response::json(200, user_json(a)).header("Set-Cookie", session_cookie(ctx.config, token, 24LL * 3600 * days));
}

// Registered as an open route and authenticates by itself, so a request whose session is gone
// still gets a success answer and a cleared cookie.
Reply do_logout(AppContext& ctx, Request& req) {
  auto authed = authenticate(ctx, req);
  if (authed.ok()) {
    Status s = ctx.session_store.delete_session(authed->account.id, authed->session.id);
    forget_sessions(ctx, authed->account.id);
    // NotFound means the session had already ended, which is the result logout wants.
    if (!s.ok() && s.code() != Code::kNotFound) return s;
  }
  return Response::json(200, {{"message", "已退出登录。"}}).header("Set-Cookie", cleared_session_cookie(ctx.config));
}

Reply do_me(AppContext& ctx, const Authed& who, Request& req) { return Response::json(200, user_json(who.account)); }

Reply do_put_editor_prefs(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  return update_editor_preferences(ctx, who, in.root());
}

// PATCH of one editor preference key, read from `key` and checked by
// apply_editor_preferences.
Reply patch_editor_pref(AppContext& ctx, const Authed& who, Request& req, const char* key, const char* label) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  const json* v = in.raw(key);
  // An explicit null is refused like a missing key, so this call cannot be used to unset a
  // preference.
  if (!v || v->is_null()) return Status::Invalid(std::string("缺少") + label + "。");
  // Both keys take a plain value: a list or object is refused as such
  // without being copied.
  json incoming = {{key, v->is_structured() ? json::object() : *v}};
  return update_editor_preferences(ctx, who, incoming);
}

Reply do_put_session_prefs(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  // Validation comes first, and only its result is stored, not the raw body. do_login reads the
  // lifetime from these preferences when it creates a session.
  auto prefs = validate_session_preferences(in.root());
  if (!prefs.ok()) return prefs.status();
  Status s = ctx.account_store.set_session_preferences(who.account.id, *prefs);
  forget_sessions(ctx, who.account.id);
  if (!s.ok()) return s;
  return user_response(ctx, who.account.id);
}

Reply do_change_password(AppContext& ctx, const Authed& who, Request& req) {
  JsonInput in(req.body);
  if (!in.ok()) return in.status();
  auto current = in.text("current_password", "当前密码", Need::kRequired, 1024, false, 1);
  auto next = read_new_password(in, "new_password");
  if (!in.ok()) return in.status();
  // This comparison needs no hashing, so it comes before the limiter and the costly verification.
  if (*current == *next) return Status::Invalid("新密码不能与当前密码相同。");
  auto now = ctx.clock.now();
  std::string key = "password-fail:" + who.account.id;
  // Only wrong current passwords are recorded under this key. After ten within 15 minutes even the
  // right one is refused, before any hashing is done.
  if (!ctx.limiter.allowed(key, 10, std::chrono::minutes(15), now)) return too_many();
  if (!ctx.hasher.verify(who.account.password_hash, *current)) {
    ctx.limiter.record(key, now);
    return Status::BadRequest("当前密码不正确。");
  }
  std::string hash = ctx.hasher.hash(*next);
  if (hash.empty()) return Status::Internal("password hashing failed");
  // The session that made the request is kept, so this device stays signed in, unlike after a
  // reset by mail.
  Status s = ctx.account_store.change_password(who.account.id, hash, who.session.id);
  forget_sessions(ctx, who.account.id);
  if (!s.ok()) return s;
  return Response::json(200, {{"message", "密码已更新，其他设备需要重新登录。"}});
}

Reply do_list_sessions(AppContext& ctx, const Authed& who, Request& req) {
  auto list = ctx.session_store.list_sessions(who.account.id, ctx.now_iso());
  if (!list.ok()) return list.status();
  json out = json::array();
  // is_current compares each id with the session of this request, which lets a client mark the
  // entry that do_delete_session would refuse.
  for (const auto& s : *list)
    out.push_back({{"id", s.id},
                   {"device_label", s.device_label},
                   {"client_platform", s.client_platform},
                   {"is_current", s.id == who.session.id},
                   {"created_at", s.created_at},
                   {"expires_at", s.expires_at}});
  return Response::json(200, out);
}

Reply do_delete_session(AppContext& ctx, const Authed& who, Request& req) {
  const std::string& id = req.param("id");
  // Ending the current session belongs to do_logout, which clears the cookie as well; this handler
  // leaves cookies alone.
  if (id == who.session.id) return Status::BadRequest("当前设备不能从此处撤销；如需退出，请使用“退出登录”。");
  Status s = ctx.session_store.delete_session(who.account.id, id);
  forget_sessions(ctx, who.account.id);
  if (!s.ok()) return s;
  return Response::no_content();
}

}  // namespace

// The handlers and the maintenance task hold ctx by reference, so it must outlive the router and
// the task runner. Without a maintenance runner in the context, the purge of expired sessions and
// mail tokens is simply not registered.
void register_auth_routes(http::Router& r, AppContext& ctx) {
  if (ctx.maintenance) {
    ctx.maintenance->add("expired sessions and mail tokens", [&ctx](Clock::TimePoint now) {
      (void)ctx.session_store.purge_expired(iso_time(now));
      (void)ctx.account_store.purge_email_tokens(iso_time(now));
    });
  }
  using OpenFn = Reply (*)(AppContext&, Request&);
  using SignedInFn = Reply (*)(AppContext&, const Authed&, Request&);
  // The stored handler copies fn, since the parameter is gone once this helper returns; r is used
  // only during registration.
  auto open = [&r, &ctx](const char* method, const char* pattern, OpenFn fn, http::RouteOptions options) {
    add_open_route(
        r, method, pattern, [&ctx, fn](Request& req) { return fn(ctx, req); }, options);
  };
  auto signed_in = [&r, &ctx](const char* method, const char* pattern, SignedInFn fn, http::RouteOptions options = {}) {
    add_signed_in_route(
        r, ctx, method, pattern, [&ctx, fn](const Authed& who, Request& req) { return fn(ctx, who, req); }, options);
  };
  // Bodies here are a few small fields; preference records are capped.
  const http::RouteOptions small{.body_limit = 16 * 1024};
  // Twice the preference cap leaves room for whitespace and escapes in the JSON text.
  const http::RouteOptions prefs{.body_limit = 2 * kMaxEditorPreferencesBytes};
  // Meant for the handlers that call ctx.hasher: register, reset, login and password change. A new
  // handler that hashes belongs in this group.
  const http::RouteOptions hashing{.body_limit = 16 * 1024, .hashes_password = true};
  open("POST", "/api/auth/register", do_register, hashing);
  open("POST", "/api/auth/verify-email", do_verify_email, small);
  open("POST", "/api/auth/resend-verification", do_resend, small);
  open("POST", "/api/auth/forgot-password", do_forgot, small);
  open("POST", "/api/auth/reset-password", do_reset, hashing);
  open("POST", "/api/auth/login", do_login, hashing);
  open("POST", "/api/auth/logout", do_logout, small);
  signed_in("GET", "/api/auth/me", do_me);
  signed_in("PUT", "/api/auth/editor-preferences", do_put_editor_prefs, prefs);
  // Registered directly because patch_editor_pref takes a key and a label on top of the SignedInFn
  // parameters; the lambda supplies both.
  add_signed_in_route(
      r, ctx, "PATCH", "/api/auth/editor-preferences/todo-date-mode",
      [&ctx](const Authed& who, Request& req) {
        return patch_editor_pref(ctx, who, req, "todo_date_mode", "待办分组方式");
      },
      small);
  add_signed_in_route(
      r, ctx, "PATCH", "/api/auth/editor-preferences/note-history",
      [&ctx](const Authed& who, Request& req) {
        return patch_editor_pref(ctx, who, req, "record_note_history", "历史版本设置");
      },
      small);
  signed_in("PUT", "/api/auth/session-preferences", do_put_session_prefs, small);
  signed_in("POST", "/api/auth/password", do_change_password, hashing);
  signed_in("GET", "/api/auth/sessions", do_list_sessions);
  signed_in("DELETE", "/api/auth/sessions/{id}", do_delete_session, small);
}

}  // namespace mellora
