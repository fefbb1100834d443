// The change log: one row per write of a synchronised entity, appended in the
// same transaction as the write, and read back in `seq` order by the feed.
#pragma once

#include "db/db.h"
#include "notes/note_search_index.h"

#include <stdexcept>
#include <string>

namespace mellora::sync {

// The log keeps the order of writes, not their times.
//
// A reader's cursor is the last `seq` it was given, so no row may become
// visible later with a smaller `seq` than one already visible. REQUIRES: `c`
// is in a write transaction (db::Transaction). On SQLite there is one
// writer. On PostgreSQL every write transaction of every instance takes one
// lock before anything else (PgConnection::begin_write_sql) and holds it
// until it ends; `seq` is drawn inside it (an identity without a cache) and
// PostgreSQL makes a commit visible before it releases the transaction's
// locks. So every smaller `seq` belongs to a transaction that has already
// committed (visible) or rolled back (a gap that stays empty); the next one
// can only be drawn once this one is visible.
//
// An entry refers to its account by the account's number, made here for an
// account that has none yet.
inline void append_change(db::Connection& c, const std::string& account_id, const std::string& entity,
                          const std::string& id, const std::string& op) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    db::Stmt st(c,
                "INSERT INTO change_log (account_key, entity, entity_id, op) "
                "SELECT space, ?, ?, ? FROM note_key_spaces WHERE account_id = ?");
    st.bind_all(entity, id, op, account_id).run();
    if (c.changes() > 0) return;
    notes::note_key_range(c, account_id, true);
  }
  throw std::runtime_error("change log: no number for account " + account_id);
}

}  // namespace mellora::sync
