// Numbered schema migrations, for SQLite and PostgreSQL.
//
// Each module declares the versions of its own tables as a list of
// Migration, with the SQL of each engine (nullptr where a version has nothing
// to do on that engine); the service merges the modules' lists
// (app/service_migrations.h). A version may have parts in several modules:
// they run in the order of the merged list, in one transaction together with
// the row that records the version in schema_migrations, so a failed
// migration leaves the database at the previous version.
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <span>

namespace mellora::db {

struct Migration {
  int version;                         // not decreasing along a list, starting at 1
  const char* sqlite_sql;              // one or more statements, or nullptr
  const char* postgres_sql = nullptr;  // the same for PostgreSQL
};

// Brings the database to the last version of `migrations`, running the parts
// of the connection's engine. A version is recorded once all its parts ran,
// also when none of them has SQL for this engine. A version missing below the
// newest applied one is still run. Refuses (Internal) a database whose
// version is newer than this build knows, or a list whose versions decrease.
Status run_migrations(Connection& db, std::span<const Migration> migrations);

// The highest applied version (0 for a fresh database).
int schema_version(Connection& db);

}  // namespace mellora::db
