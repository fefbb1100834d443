// The search text of notes in the SQLite store: a column `search_text` of
// `notes` (the folded title and plain text of the body, see
// notes/plain_text.h), kept in step by triggers that call the SQL function
// note_search_text(title, body_md), and a trigram FTS5 table over it.
#pragma once

#include "core/status.h"
#include "store/sqlite_db.h"

#include <string>
#include <vector>

namespace mellora::sqlite {

// Registers note_search_text() on `c`. Every connection that writes notes
// needs it (the triggers call it); readers do not.
void register_search_text_function(Connection& c);

// Recomputes the search text of every note when it was computed by other
// rules than this build's (after the migration that adds it, or a change of
// the rules), then rebuilds the index. Reports progress on stderr.
Status refresh_search_texts(Connection& c);

// The condition (on `notes`) for notes whose title or body text holds
// `query`, appended to `where` with its arguments. Three characters and more
// use the trigram index; shorter needles are looked for in the column.
void append_search_condition(const std::string& query, std::string& where,
                             std::vector<std::string>& args);

}  // namespace mellora::sqlite
