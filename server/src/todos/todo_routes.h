#pragma once

#include "app/app_context.h"
#include "http/router.h"
#include "todos/todo_store.h"

#include <memory>

namespace mellora {

// The todo calls: /api/todos (open, completed, filtered pages),
// /api/todos/history, /api/board/todos, /api/todos/mutation-capabilities,
// the writes under /api/notes/{note_id}/todos/{block_key} (complete or
// reopen, schedule, pin, delete), /api/todos/history/{occurrence_id}/reopen
// and /api/notes/todo-source.
// Opens the TodoStore on the service's SQLite database and hooks it into the
// note store, so every note revision from then on has its todos extracted.
// Throws std::runtime_error without a SQLite store.
std::shared_ptr<todos::TodoStore> register_todo_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
