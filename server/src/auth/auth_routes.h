#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// /api/auth/...: registration, mail links, login, logout, the session user,
// preferences, password and signed-in devices.
void register_auth_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
