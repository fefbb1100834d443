#include "db/migrations.h"

#include "core/clock.h"

#include <set>
#include <string>

namespace mellora::db {

int schema_version(Connection& db) {
  {
    // Inside a write transaction: instances starting together on one
    // PostgreSQL database take turns.
    Transaction tx(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    tx.commit();
  }
  Stmt st(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  st.step();
  return static_cast<int>(st.integer(0));
}

Status run_migrations(Connection& db, std::span<const Migration> migrations) {
  try {
    int prev = 0;
    for (const auto& m : migrations) {
      if (m.version < prev || m.version < 1) return Status::Internal("migration versions must not decrease");
      prev = m.version;
    }
    int current = schema_version(db);
    if (current > prev)
      return Status::Internal("database schema version " + std::to_string(current) + " is newer than this program (" +
                              std::to_string(prev) + ")");
    const bool postgres = db.engine() == Engine::kPostgres;
    // A migration missing below the newest applied one is still run: numbers
    // are handed out ahead of landing, so a database may have taken 9 before 8
    // existed.
    std::set<int> applied;
    {
      Stmt st(db, "SELECT version FROM schema_migrations");
      while (st.step()) applied.insert(static_cast<int>(st.integer(0)));
    }
    for (std::size_t i = 0; i < migrations.size();) {
      const int version = migrations[i].version;
      std::size_t end = i;
      while (end < migrations.size() && migrations[end].version == version) ++end;
      if (!applied.count(version)) {
        Transaction tx(db);
        // Another instance may have applied it since the list was read.
        Stmt again(db, "SELECT 1 FROM schema_migrations WHERE version = ?");
        again.bind(1, version);
        if (again.step()) {
          i = end;
          continue;
        }
        for (std::size_t k = i; k < end; ++k) {
          const char* sql = postgres ? migrations[k].postgres_sql : migrations[k].sqlite_sql;
          if (sql) db.exec(sql);
        }
        Stmt st(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
        st.bind_all(version, iso_time(std::chrono::system_clock::now())).run();
        tx.commit();
      }
      i = end;
    }
    return Status::Ok();
  } catch (const Error& e) {
    return Status::Internal(std::string("migration failed: ") + e.what());
  }
}

}  // namespace mellora::db
