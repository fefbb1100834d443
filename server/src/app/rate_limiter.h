// Sliding-window counters for login and mail requests.
//
// Two homes for the counts:
//  - in this process (the default; the service on a SQLite file runs as one
//    process);
//  - in the database (PostgreSQL, table rate_limit_hits), so that several
//    service instances on one database count the same events and a limit
//    holds however requests are spread over them. Each key is one row
//    holding the times of its events; take() checks and records in one
//    upsert, which the row's lock makes atomic across instances.
// A database failure lets the request through (logged): the request itself
// needs the same database and fails there.
#pragma once

#include "db/db.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mellora {

class RateLimiter {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // Counts in this process.
  RateLimiter() = default;
  // Counts in the database behind `shared` (a PostgreSQL session of its
  // own, with the table of app/rate_limit_schema.h).
  explicit RateLimiter(std::unique_ptr<db::Connection> shared);

  // True when fewer than `limit` events were recorded for `key` within
  // `window` before `now`. Does not record anything.
  bool allowed(const std::string& key, int limit, std::chrono::seconds window, TimePoint now);
  void record(const std::string& key, TimePoint now);
  // allowed() followed by record() when allowed, atomically.
  bool take(const std::string& key, int limit, std::chrono::seconds window, TimePoint now);
  void clear(const std::string& key);

 private:
  void prune(std::deque<TimePoint>& q, std::chrono::seconds window, TimePoint now);
  // The database's answer to `f(conn)`, or `fallback` when it fails.
  bool in_database(const char* what, const std::function<bool(db::Connection&)>& f, bool fallback);
  void sweep_database(TimePoint now);

  std::mutex mu_;
  std::unordered_map<std::string, std::deque<TimePoint>> events_;
  std::size_t ops_since_sweep_ = 0;
  std::unique_ptr<db::Connection> shared_;  // null: counts in this process
};

}  // namespace mellora
