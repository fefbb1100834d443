// What every route handler may use. Owned by main(); outlives the server.
#pragma once

#include "app/maintenance.h"
#include "app/rate_limiter.h"
#include "auth/session_cache.h"
#include "config.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "mail/mailer.h"
#include "store/sqlite_pool.h"
#include "store/store.h"

#include <memory>
#include <string>

namespace mellora {

struct AppContext {
  const Config& config;
  Store& store;
  const Clock& clock;
  Mailer& mailer;
  const PasswordHasher& hasher;
  RateLimiter& limiter;
  // The connections of the SQLite database behind `store`, for stores of
  // other modules on the same file; null with another kind of store.
  std::shared_ptr<sqlite::ConnectionPool> sqlite_pool;
  // The maintenance schedule modules add their clean-up to; null where
  // nothing is cleaned up (unit tests).
  Maintenance* maintenance = nullptr;
  // Sessions recently read from `store` (see auth/session_cache.h for how
  // long an entry is trusted); one per instance of the service.
  std::shared_ptr<SessionCache> sessions = std::make_shared<SessionCache>();

  std::string now_iso() const { return iso_time(clock.now()); }
};

}  // namespace mellora
