// What every route handler may use. Owned by main(); outlives the server.
#pragma once

#include "app/rate_limiter.h"
#include "config.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "mail/mailer.h"
#include "store/store.h"

#include <string>

namespace mellora {

struct AppContext {
  const Config& config;
  Store& store;
  const Clock& clock;
  Mailer& mailer;
  const PasswordHasher& hasher;
  RateLimiter& limiter;

  std::string now_iso() const { return iso_time(clock.now()); }
};

}  // namespace mellora
