#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// Public links of a note (owner only):
//   GET|POST|DELETE /api/notes/{id}/share
// Reads with a link's token, no login (Authorization: Bearer <token>):
//   GET /api/public/shares, GET /api/public/shares/attachments/{attachmentId}
// Grants between accounts:
//   GET|POST /api/account-shares/notes/{noteId}, POST /api/account-shares/{id}/revoke,
//   GET /api/account-shares/sent (sender);
//   GET /api/account-shares/inbox, GET /api/account-shares/{id}/content,
//   GET /api/account-shares/{id}/attachments/{attachmentId},
//   POST /api/account-shares/{id}/copy, POST|DELETE /api/account-shares/{id}/reference (recipient).
// Opens its own ShareStore on the service's SQLite database. Throws
// std::runtime_error when the store cannot be opened.
void register_share_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
