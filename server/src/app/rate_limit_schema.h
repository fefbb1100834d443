// The table of the rate limiter when the service stores in PostgreSQL (see
// app/rate_limiter.h): one row per counted key with the times (ms since the
// epoch) of its recent events, so that every instance on the database counts
// the same events. SQLite keeps these counters in the process.
#pragma once

#include "db/migrations.h"

namespace mellora::app {

inline constexpr const char* kRateLimitSchemaPg = R"sql(
CREATE TABLE rate_limit_hits (
  key TEXT PRIMARY KEY,
  hits BIGINT[] NOT NULL,
  last_at BIGINT NOT NULL
);
CREATE INDEX rate_limit_hits_last ON rate_limit_hits(last_at);
)sql";

// The versions of the rate limiter's table.
inline constexpr db::Migration kRateLimitMigrations[] = {
    // The counters every instance on one PostgreSQL database shares; on
    // SQLite they stay in the process.
    {11, nullptr, kRateLimitSchemaPg},
};

}  // namespace mellora::app
