#pragma once
// The change log: one row per write of a synchronised entity, appended in the
// same transaction as the write, and read back in `seq` order.

#include "store/sqlite_db.h"

#include <string>

namespace mellora::sqlite {

// The log keeps the order of writes, not their times.
inline void append_change(Connection& c, const std::string& account_id, const std::string& entity,
                          const std::string& id, const std::string& op) {
  Stmt st(c, "INSERT INTO change_log (account_id, entity, entity_id, op) VALUES (?, ?, ?, ?)");
  st.bind_all(account_id, entity, id, op).run();
}

}  // namespace mellora::sqlite
