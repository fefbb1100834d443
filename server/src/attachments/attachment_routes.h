#pragma once

#include "app/app_context.h"
#include "attachments/attachment_store.h"
#include "http/router.h"

#include <nlohmann/json.hpp>

namespace mellora {

// PUT /api/attachments/staging/{uploadId}: stores an upload (raw bytes, at
// most 20 MiB) and answers its address; the upload id is the idempotency key.
// GET /api/attachments/{id}: the bytes, to the owner only.
// Opens its own AttachmentStore on the service's SQLite database.
// Throws std::runtime_error when the store cannot be opened.
void register_attachment_routes(http::Router& router, AppContext& ctx);

namespace attachments {

// The attachment record as the full synchronisation sends it.
nlohmann::json attachment_json(const AttachmentRecord& r);

// Unreferenced uploads are kept this long before the purge deletes them, so a
// note saved later from a queued offline draft still finds its attachments.
inline constexpr int kUnreferencedGraceDays = 30;

}  // namespace attachments
}  // namespace mellora
