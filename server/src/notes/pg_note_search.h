// The search text of notes on PostgreSQL: the same column `search_text` as
// on SQLite (the folded title and plain text of the body, always written by
// the store with the text), indexed by pg_trgm, which serves substring
// matches of any length (needles under three characters scan).
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <string>
#include <vector>

namespace mellora::pg {

// Recomputes, in the program, the search text of every note when it was
// computed by other rules than this build's. Reports progress on stderr.
Status refresh_search_texts(db::Connection& c);

// The condition (on `notes`) for notes whose title or body text holds
// `query`, appended to `where` with its argument.
void append_search_condition(const std::string& query, std::string& where, std::vector<std::string>& args);

// `text` as a LIKE pattern that matches it literally anywhere (escape `\`).
std::string contains_pattern(const std::string& text);

}  // namespace mellora::pg
