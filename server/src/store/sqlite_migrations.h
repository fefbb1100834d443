// Numbered schema migrations of the database (SQLite or PostgreSQL): each
// module's schema header holds its parts for both engines. Each runs in one
// transaction together with the row that records it in schema_migrations,
// so a failed migration leaves the database at the previous version.
#pragma once

#include "core/status.h"
#include "store/sqlite_db.h"

#include <span>
#include <string>

namespace mellora {

struct Migration {
  int version;      // strictly increasing, starting at 1
  const char* sql;  // one or more statements
};

// The migrations of this build, in order, for each engine.
std::span<const Migration> sqlite_migrations();
std::span<const Migration> postgres_migrations();
std::span<const Migration> migrations_for(db::Engine engine);

// Brings the database to the last version of `migrations`. Refuses (Internal)
// a database whose version is newer than this build knows, or a list that
// is not strictly increasing.
Status run_migrations(sqlite::Connection& db, std::span<const Migration> migrations);

// The highest applied version (0 for a fresh database).
int schema_version(sqlite::Connection& db);

}  // namespace mellora
