// Session cookies and the signed-in account of a request.
#pragma once

#include "app/app_context.h"
#include "auth/session_cache.h"
#include "http/message.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace mellora {

// The signed-in session of a request and its account. Shares the entry the
// session cache holds (or the one just read from the store) rather than
// copying the account and its preferences into every request.
struct Authed {
  explicit Authed(std::shared_ptr<const SessionCache::Entry> e)
      : entry(std::move(e)), session(entry->first), account(entry->second) {}
  Authed(const Authed& other) : Authed(other.entry) {}
  Authed& operator=(const Authed&) = delete;

  std::shared_ptr<const SessionCache::Entry> entry;
  const SessionRecord& session;
  const Account& account;
};

// "__Host-mellora_session" when the public origin is https, else
// "mellora_session".
std::string session_cookie_name(const Config& config);
// Set-Cookie value for a new session token. Over https: Secure and
// SameSite=None (the desktop host calls from its own origin); over plain
// http: SameSite=Lax.
std::string session_cookie(const Config& config, const std::string& token, long long max_age_s);
std::string cleared_session_cookie(const Config& config);

// The live session named by the request's cookie. Unauthorized otherwise.
// Reads through ctx.sessions; whoever ends a session or changes an account
// calls forget_sessions afterwards.
Result<Authed> authenticate(AppContext& ctx, const http::Request& req);
// The account id of that session, without a copy of the account.
Result<std::string> authenticated_account_id(AppContext& ctx, const http::Request& req);
// The same answer when it needs no store read (the session is cached, or the
// cookie is missing or malformed); nullopt when only the store can tell.
// Never blocks on storage.
std::optional<Result<std::string>> account_id_without_store(AppContext& ctx, const http::Request& req);

// Drops what this instance keeps of the account's sessions (all accounts'
// when `account_id` is empty), after a write that ended a session or changed
// the account.
void forget_sessions(AppContext& ctx, const std::string& account_id);

// The session user record sent by /api/auth/me, login and settings calls.
nlohmann::json user_json(const Account& account);

}  // namespace mellora
