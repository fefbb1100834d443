/*
 * Turns a path or a ready pool into usable stores. The path form builds a pool and passes it to
 * the pool form, which migrates and refreshes search texts on the writer connection before it
 * constructs a store. Each form turns a db::Error into an Internal status.
 */
#include "app/service_stores.h"

#include "app/service_migrations.h"
#include "notes/note_search_index.h"
#include "notes/pg_note_search.h"

namespace mellora {

Result<ServiceStores> open_service_stores(const std::string& path, int readers) {
  std::shared_ptr<db::Pool> pool;
  try {
    notes::register_search_extensions();  // on every connection of the pool
    pool = std::make_shared<db::Pool>(path, readers, true);
  } catch (const db::Error& e) {
    return Status::Internal(e.what());
  }
  return open_service_stores(std::move(pool));
}

Result<ServiceStores> open_service_stores(std::shared_ptr<db::Pool> pool) {
  try {
    db::Connection& setup = pool->writer_for_setup();
    const bool sqlite_file = setup.engine() == db::Engine::kSqlite;
    if (sqlite_file) notes::register_search_text_function(setup);
    Status m = db::run_migrations(setup, app::service_migrations());
    if (!m.ok()) return m;
    m = sqlite_file ? notes::refresh_search_texts(setup) : pg::refresh_search_texts(setup);
    if (!m.ok()) return m;
    // On PostgreSQL this step is skipped and the check below sees the earlier ok status again.
    if (sqlite_file) m = notes::reclaim_free_space(setup);
    if (!m.ok()) return m;
  } catch (const db::Error& e) {
    return Status::Internal(e.what());
  }
  ServiceStores s;
  s.accounts = std::make_unique<AccountStore>(pool);
  s.sessions = std::make_unique<SessionStore>(pool);
  s.notes = std::make_unique<NoteStore>(pool);
  // Moved last, because the lines above still read pool.
  s.pool = std::move(pool);
  return s;
}

}  // namespace mellora
