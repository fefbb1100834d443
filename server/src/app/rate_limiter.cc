#include "app/rate_limiter.h"

#include <iostream>

namespace mellora {

namespace {
// Events older than this are never needed by any caller's window.
constexpr std::chrono::seconds kLongestWindow{24 * 3600};
// A key keeps at most this many recent events in the database; every limit
// callers ask for is below it, so a count below a limit is still exact.
constexpr int kMostKeptEvents = 1000;
// Operations of this instance between two removals of expired keys.
constexpr std::size_t kSweepEvery = 10000;

std::int64_t ms(RateLimiter::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
std::int64_t ms(std::chrono::seconds s) { return std::chrono::duration_cast<std::chrono::milliseconds>(s).count(); }

// ?1 key, ?2 now (ms), ?3 window (ms), ?4 limit. Answers a row when the
// event was counted: the conflict branch updates (and so returns) only
// while fewer than ?4 events lie within the window.
constexpr const char* kTakeSql =
    "INSERT INTO rate_limit_hits AS r (key, hits, last_at) VALUES (?1, ARRAY[?2::bigint], ?2::bigint) "
    "ON CONFLICT (key) DO UPDATE SET "
    "hits = ARRAY(SELECT h FROM unnest(r.hits) AS h WHERE h > ?2::bigint - ?3::bigint ORDER BY h) || ?2::bigint, "
    "last_at = ?2::bigint "
    "WHERE (SELECT count(*) FROM unnest(r.hits) AS h WHERE h > ?2::bigint - ?3::bigint) < ?4::bigint "
    "RETURNING 1";

// ?1 key, ?2 now (ms), ?3 longest window (ms), ?4 events kept besides the new one.
constexpr const char* kRecordSql =
    "INSERT INTO rate_limit_hits AS r (key, hits, last_at) VALUES (?1, ARRAY[?2::bigint], ?2::bigint) "
    "ON CONFLICT (key) DO UPDATE SET "
    "hits = ARRAY(SELECT h FROM (SELECT h FROM unnest(r.hits) AS h WHERE h > ?2::bigint - ?3::bigint "
    "ORDER BY h DESC LIMIT ?4::bigint) AS kept ORDER BY h) || ?2::bigint, "
    "last_at = GREATEST(r.last_at, ?2::bigint)";

constexpr const char* kCountSql =
    "SELECT count(*) FROM rate_limit_hits AS r, unnest(r.hits) AS h WHERE r.key = ? AND h > ?::bigint";
}  // namespace

RateLimiter::RateLimiter(std::unique_ptr<db::Connection> shared) : shared_(std::move(shared)) {}

bool RateLimiter::in_database(const char* what, const std::function<bool(db::Connection&)>& f, bool fallback) {
  // Called with mu_ held: the one session is used by one thread at a time.
  try {
    return f(*shared_);
  } catch (const db::Error& e) {
    std::cerr << "rate limit " << what << ": " << e.what() << std::endl;
    return fallback;
  }
}

void RateLimiter::sweep_database(TimePoint now) {
  if (++ops_since_sweep_ <= kSweepEvery) return;
  ops_since_sweep_ = 0;
  in_database(
      "sweep",
      [&](db::Connection& c) {
        db::Stmt st(c, "DELETE FROM rate_limit_hits WHERE last_at <= ?::bigint");
        st.bind(1, ms(now - kLongestWindow)).run();
        return true;
      },
      false);
}

void RateLimiter::prune(std::deque<TimePoint>& q, std::chrono::seconds window, TimePoint now) {
  while (!q.empty() && q.front() <= now - window) q.pop_front();
}

bool RateLimiter::allowed(const std::string& key, int limit, std::chrono::seconds window, TimePoint now) {
  std::lock_guard lock(mu_);
  if (shared_) {
    return in_database(
        "check",
        [&](db::Connection& c) {
          db::Stmt st(c, kCountSql);
          st.bind_all(key, ms(now - window));
          return st.step() && st.integer(0) < limit;
        },
        true);
  }
  auto it = events_.find(key);
  if (it == events_.end()) return true;
  int n = 0;
  for (auto t : it->second)
    if (t > now - window) ++n;
  return n < limit;
}

void RateLimiter::record(const std::string& key, TimePoint now) {
  std::lock_guard lock(mu_);
  if (shared_) {
    in_database(
        "record",
        [&](db::Connection& c) {
          db::Stmt st(c, kRecordSql);
          st.bind_all(key, ms(now), ms(kLongestWindow), kMostKeptEvents - 1).run();
          return true;
        },
        false);
    sweep_database(now);
    return;
  }
  auto& q = events_[key];
  prune(q, kLongestWindow, now);
  q.push_back(now);
  if (++ops_since_sweep_ > kSweepEvery) {
    ops_since_sweep_ = 0;
    for (auto it = events_.begin(); it != events_.end();) {
      prune(it->second, kLongestWindow, now);
      it = it->second.empty() ? events_.erase(it) : std::next(it);
    }
  }
}

bool RateLimiter::take(const std::string& key, int limit, std::chrono::seconds window, TimePoint now) {
  std::lock_guard lock(mu_);
  if (limit <= 0) return false;
  if (shared_) {
    const bool counted = in_database(
        "take",
        [&](db::Connection& c) {
          db::Stmt st(c, kTakeSql);
          st.bind_all(key, ms(now), ms(window), limit);
          return st.step();
        },
        true);
    sweep_database(now);
    return counted;
  }
  auto& q = events_[key];
  int n = 0;
  for (auto t : q)
    if (t > now - window) ++n;
  if (n >= limit) return false;
  prune(q, kLongestWindow, now);
  q.push_back(now);
  return true;
}

void RateLimiter::clear(const std::string& key) {
  std::lock_guard lock(mu_);
  if (shared_) {
    in_database(
        "clear",
        [&](db::Connection& c) {
          db::Stmt st(c, "DELETE FROM rate_limit_hits WHERE key = ?");
          st.bind(1, key).run();
          return true;
        },
        false);
    return;
  }
  events_.erase(key);
}

}  // namespace mellora
