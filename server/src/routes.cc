#include "routes.h"

#include "attachments/attachment_routes.h"
#include "auth/auth_routes.h"
#include "board/board_routes.h"
#include "notes/note_routes.h"
#include "shares/share_routes.h"
#include "sync/sync_routes.h"
#include "todos/todo_routes.h"
#include "topics/taxonomy_routes.h"

namespace mellora {

void register_all_routes(http::Router& router, AppContext& ctx) {
  register_auth_routes(router, ctx);
  register_note_routes(router, ctx);
  register_attachment_routes(router, ctx);
  register_todo_routes(router, ctx);
  register_sync_routes(router, ctx);
  register_share_routes(router, ctx);
  register_taxonomy_routes(router, ctx);
  register_board_routes(router, ctx);
  // Further modules (attachments, todos, sync, taxonomy, shares) register
  // here, one line each: register_<module>_routes(router, ctx);
}

}  // namespace mellora
