#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// The board's notes side and its activity: /api/board/activity (notes and
// todos per day of a range) and /api/board/notes (a page of the notes of a
// range or of its selected buckets). /api/board/todos is a todo call
// (todos/todo_routes.h). Throws std::runtime_error without a SQLite store.
void register_board_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
