// Note search on PostgreSQL. Each note row carries, written by the store
// with its text (PostgreSQL cannot compute the plain text of a body):
//  - search_text: the folded title and plain text of the body, as SQLite's
//    index reads it; pg_trgm's GIN index answers LIKE '%needle%' for needles
//    of three characters or more;
//  - search_grams: every character and every pair of neighbouring characters
//    of each line of that text, under a GIN index, which answers needles of
//    one or two characters by containment (trigrams cannot serve them).
// Both give the same matches as SQLite's index of character pairs: a needle
// (no line break in it) is found where it stands within one line.
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <string>
#include <vector>

namespace mellora::pg {

// Recomputes, in the program, the search columns of every note when they
// were computed by other rules than this build's. Reports progress on stderr.
Status refresh_search_texts(db::Connection& c);

// The search columns of a note with this text: `search_text` and
// `search_grams` (an array literal, bound as `?::text[]`). A write of the
// note's text sets them in the same statement: each statement that changes
// an indexed column writes the row's entries in every index again.
struct SearchColumns {
  std::string text, grams;
};
SearchColumns search_columns(const std::string& title, const std::string& body_md);

// Writes the search columns of the note with key `row_id` from its text.
void index_note_text(db::Connection& c, std::int64_t row_id, const std::string& title, const std::string& body_md);

// The characters and neighbouring pairs of `search_text`, as a PostgreSQL
// array literal (distinct, sorted).
std::string search_grams(const std::string& search_text);

// The condition (on `notes`) for notes whose title or body text holds
// `query`, appended to `where` with its argument; false (nothing appended)
// when the query has nothing to look for.
bool append_search_condition(const std::string& query, std::string& where, std::vector<std::string>& args);

// `text` as a LIKE pattern that matches it literally anywhere (escape `\`).
std::string contains_pattern(const std::string& text);

}  // namespace mellora::pg
