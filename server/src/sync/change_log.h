// The change log: one row per write of a synchronised entity, appended in the
// same transaction as the write, and read back in `seq` order by the feed.
#pragma once

#include "db/db.h"

#include <string>

namespace mellora::sync {

// The log keeps the order of writes, not their times.
inline void append_change(db::Connection& c, const std::string& account_id, const std::string& entity,
                          const std::string& id, const std::string& op) {
  db::Stmt st(c, "INSERT INTO change_log (account_id, entity, entity_id, op) VALUES (?, ?, ?, ?)");
  st.bind_all(account_id, entity, id, op).run();
}

}  // namespace mellora::sync
