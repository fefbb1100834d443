/*
 * Turns the session cookie of a request into a session and its account, and builds the cookie
 * headers that set or clear it. A lookup first judges the cookie itself, then asks the optional
 * session cache by token hash, and goes to the store only if neither settles it; what the store
 * finds is then put in the cache. Since cached entries carry account data, code that ends a
 * session or changes an account must call forget_sessions after its write.
 */
#include "auth/session_auth.h"

#include "auth/preferences.h"
#include "core/crypto.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace mellora {

// Browsers accept the __Host- prefix only with Secure, Path=/ and no Domain, so both cookie
// builders below must keep to that.
std::string session_cookie_name(const Config& config) {
  return config.public_origin_is_https() ? "__Host-mellora_session" : "mellora_session";
}

std::string session_cookie(const Config& config, const std::string& token, long long max_age_s) {
  std::string c =
      session_cookie_name(config) + "=" + token + "; Path=/; HttpOnly; Max-Age=" + std::to_string(max_age_s);
  // Browsers refuse SameSite=None without Secure, so the two go together and plain http gets Lax.
  c += config.public_origin_is_https() ? "; Secure; SameSite=None" : "; SameSite=Lax";
  return c;
}

std::string cleared_session_cookie(const Config& config) {
  // Name and path must match those of session_cookie, or the browser keeps the old cookie beside
  // this one.
  std::string c = session_cookie_name(config) + "=; Path=/; HttpOnly; Max-Age=0";
  c += config.public_origin_is_https() ? "; Secure; SameSite=None" : "; SameSite=Lax";
  return c;
}

namespace {

constexpr char kExpired[] = "未登录或登录已过期，请重新登录。";

// What can be told of the request's session without the store: Unauthorized
// for a missing or malformed cookie, the entry the session cache holds, or
// nothing (then `hash` and `generation` are set for the store's read).
std::optional<Result<std::shared_ptr<const SessionCache::Entry>>> session_without_store(
    AppContext& ctx, const http::Request& req, const std::string& now, std::string& hash, std::uint64_t& generation) {
  auto token = req.cookie(session_cookie_name(ctx.config));
  using Found = Result<std::shared_ptr<const SessionCache::Entry>>;
  // The length limit comes before hashing, so an oversized cookie costs neither a hash nor a
  // lookup.
  if (!token || token->empty() || token->size() > 256) return Found(Status::Unauthorized(kExpired));
  // Cache and store are both asked by this hash, not by the token.
  hash = sha256_hex(*token);
  if (ctx.sessions) {
    // A miss sets `generation` before the store is read; find_live_session hands the same value to
    // remember() after that read.
    if (auto cached = ctx.sessions->find(hash, now, &generation)) return Found(std::move(cached));
  }
  return std::nullopt;
}

// The live session named by the request's cookie with its account, through
// ctx.sessions.
Result<std::shared_ptr<const SessionCache::Entry>> find_live_session(AppContext& ctx, const http::Request& req) {
  const std::string now = ctx.now_iso();
  std::string hash;
  std::uint64_t generation = 0;
  if (auto known = session_without_store(ctx, req, now, hash, generation)) return std::move(*known);
  auto found = ctx.session_store.find_session(hash, now);
  // A store failure is passed on as it is, so it is not mistaken for an expired login.
  if (!found.ok()) return found.status();
  if (!found.value()) return Status::Unauthorized(kExpired);
  auto entry = std::make_shared<const SessionCache::Entry>(std::move(*found.value()));
  // Only sessions that were found are remembered; an unknown token reaches the store on each
  // request.
  if (ctx.sessions) ctx.sessions->remember(hash, entry, generation);
  return entry;
}

}  // namespace

Result<Authed> authenticate(AppContext& ctx, const http::Request& req) {
  auto found = find_live_session(ctx, req);
  if (!found.ok()) return found.status();
  return Authed(std::move(*found));
}

Result<std::string> authenticated_account_id(AppContext& ctx, const http::Request& req) {
  auto found = find_live_session(ctx, req);
  if (!found.ok()) return found.status();
  return (*found)->second.id;
}

std::optional<Result<std::string>> account_id_without_store(AppContext& ctx, const http::Request& req) {
  std::string hash;
  std::uint64_t generation = 0;
  // Three outcomes: nullopt for undecided, an error for a bad cookie, or the id from the cache.
  // The hash and generation are dropped, so a caller that gets nullopt has to start over with
  // authenticated_account_id.
  auto known = session_without_store(ctx, req, ctx.now_iso(), hash, generation);
  if (!known) return std::nullopt;
  if (!known->ok()) return Result<std::string>(known->status());
  return Result<std::string>((**known)->second.id);
}

void forget_sessions(AppContext& ctx, const std::string& account_id) {
  // Without a cache each lookup reads the store, so there is nothing to drop.
  if (!ctx.sessions) return;
  if (account_id.empty())
    ctx.sessions->forget_all();
  else
    ctx.sessions->forget_account(account_id);
}

// The password hash and the normalized email are left out. Preferences go out filled with
// defaults, so the client gets complete records even when the stored ones are partial.
nlohmann::json user_json(const Account& a) {
  return {{"id", a.id},
          {"username", a.username},
          {"email", a.email},
          {"email_verified", a.email_verified_at.has_value()},
          {"created_at", a.created_at},
          {"editor_preferences", effective_editor_preferences(a.editor_preferences)},
          {"session_preferences", effective_session_preferences(a.session_preferences)}};
}

}  // namespace mellora
