#pragma once

#include "app/app_context.h"
#include "http/router.h"
#include "notes/note_types.h"

#include <nlohmann/json.hpp>

namespace mellora {

// /api/notes/...: day, trash, calendar, recent, all, search, offline-cache
// reads; create, change, delete, restore; revisions of a note.
void register_note_routes(http::Router& router, AppContext& ctx);

// Wire forms of the note record and the note list item.
nlohmann::json note_json(const Note& n);
nlohmann::json summary_json(const NoteSummary& s);
// The JSON text of note_json(n), written without building the tree.
void append_note_json(std::string& out, const Note& n);
void append_note_json(std::string& out, const NoteView& n);
// The JSON array of `notes` (their note_json forms) as a 200 answer.
http::Response note_list_response(const std::vector<Note>& notes);

// Notes in the recycle bin longer than this are purged.
inline constexpr int kTrashDays = 30;
// The offline set holds notes dated within this many days before today
// (one day more than the client keeps, so no time zone loses a day).
inline constexpr int kOfflineWindowDays = 90;

}  // namespace mellora
