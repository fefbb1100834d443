// The database of the service and the stores of the accounts, sessions and
// notes on it. Opening brings the schema up to date (every module's
// migrations) and the notes' search texts, so the stores built here, and
// the module stores built later on `pool`, find the schema they expect.
#pragma once

#include "auth/account_store.h"
#include "auth/session_store.h"
#include "core/status.h"
#include "db/pool.h"
#include "notes/note_store.h"

#include <memory>
#include <string>

namespace mellora {

struct ServiceStores {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<AccountStore> accounts;
  std::unique_ptr<SessionStore> sessions;
  std::unique_ptr<NoteStore> notes;
};

// Opens or creates the SQLite database file at `path` with `readers` reader
// connections.
Result<ServiceStores> open_service_stores(const std::string& path, int readers = 4);
// The same on a pool of either engine (a PostgreSQL database included).
Result<ServiceStores> open_service_stores(std::shared_ptr<db::Pool> pool);

}  // namespace mellora
