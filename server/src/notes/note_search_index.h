// Search over the text of notes in the SQLite store.
//
// The index is the FTS5 table `note_grams`, contentless, over the search
// text of each live note (its folded title and the plain text of its body,
// see notes/plain_text.h). Its tokenizer `mellora_grams` cuts that text into
// overlapping pairs of characters (the last character of the title and of
// the body also stands alone), so any needle of two or more characters is a
// phrase of its pairs and one character is a prefix: every search, Chinese
// or not, short or long, is answered from the index and never by reading
// bodies. Triggers on `notes` keep it in step with every write.
//
// Invariants:
//  1. The index holds exactly the notes that are not in the recycle bin and
//     not todo-source notes, each under its `row_id`.
//  2. `row_id` of a note lies in its account's key range (note_key_range):
//     the store gives each write of a note the next key of that range, so in
//     a range keys ascend in the order of writes. A search of one account
//     reads only its own range of the index, newest write first, and its
//     count and page come from the index alone.
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <string>
#include <utility>
#include <vector>

namespace mellora::notes {

// Makes every connection this process opens from now on register
// note_search_text(), the search tokenizer and deflate_text()/inflate_text().
// Every connection that writes notes or searches needs them.
void register_search_extensions();

// Registers them on `c` (opened before register_search_extensions()).
void register_search_text_function(db::Connection& c);

// Recomputes the index when its texts were computed by other rules than this
// build's (a change of the rules). Reports progress on stderr.
Status refresh_search_texts(db::Connection& c);

// Compacts the database with VACUUM when a migration asked for it
// (compaction_state) or at least a quarter of the file is free, and the file
// is at most `limit_bytes` (VACUUM writes a copy of the database and blocks
// writers while it runs). Reports what it does on stderr.
Status reclaim_free_space(db::Connection& c, std::int64_t limit_bytes = std::int64_t{8} << 30);

// The key range [first, last] of the account's notes; made at the account's
// first note when `create`, else {0, -1} (empty) for an account without one.
std::pair<std::int64_t, std::int64_t> note_key_range(db::Connection& c, const std::string& account_id, bool create);

// The key for the next write of a note of the account.
std::int64_t next_note_key(db::Connection& c, const std::string& account_id);

// The FTS5 query for notes whose search text holds `query` (after
// search_needle()); empty when the query is empty after folding.
std::string search_match_expression(const std::string& query);

// Revision bodies are kept deflated: `deflate_text` makes the stored form,
// `inflate_text` gives back the exact bytes. Throws on a damaged blob.
std::string deflate_text(std::string_view text);
std::string inflate_text(std::string_view blob);

}  // namespace mellora::notes
