#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// GET /api/sync/snapshot and GET /api/sync/changes?cursor=&limit= for the
// desktop's full local copy. Throws std::runtime_error without a SQLite store.
void register_sync_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
