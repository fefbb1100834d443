#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// Topics and tags: /api/taxonomy/topics (list, create, rename, delete, move),
// /api/taxonomy/tags (list, create, rename, delete) and a note's topics and
// tags at /api/notes/{id}/taxonomy. Throws std::runtime_error without a
// SQLite store.
void register_taxonomy_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
