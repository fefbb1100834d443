// Session cookies and the signed-in account of a request.
#pragma once

#include "app/app_context.h"
#include "http/message.h"

#include <nlohmann/json.hpp>

namespace mellora {

struct Authed {
  SessionRecord session;
  Account account;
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
Result<Authed> authenticate(AppContext& ctx, const http::Request& req);

// The session user record sent by /api/auth/me, login and settings calls.
nlohmann::json user_json(const Account& account);

}  // namespace mellora
