// What every route handler may use. Owned by main(); outlives the server.
#pragma once

#include "app/maintenance.h"
#include "app/rate_limiter.h"
#include "auth/account_store.h"
#include "auth/session_cache.h"
#include "auth/session_store.h"
#include "config.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "db/pool.h"
#include "mail/mailer.h"
#include "notes/note_store.h"

#include <memory>
#include <string>

namespace mellora {

struct AppContext {
  const Config& config;
  AccountStore& account_store;
  SessionStore& session_store;
  NoteStore& note_store;
  const Clock& clock;
  Mailer& mailer;
  const PasswordHasher& hasher;
  RateLimiter& limiter;
  // The connections of the database behind the stores above, which the
  // stores of the other modules share.
  std::shared_ptr<db::Pool> pool;
  // The maintenance schedule modules add their clean-up to; null where
  // nothing is cleaned up (unit tests).
  Maintenance* maintenance = nullptr;
  // Sessions recently read from `session_store` (see auth/session_cache.h for how
  // long an entry is trusted); one per instance of the service.
  std::shared_ptr<SessionCache> sessions = std::make_shared<SessionCache>();

  std::string now_iso() const { return iso_time(clock.now()); }
};

}  // namespace mellora
