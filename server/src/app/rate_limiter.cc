#include "app/rate_limiter.h"

namespace mellora {

namespace {
// Events older than this are never needed by any caller's window.
constexpr std::chrono::seconds kLongestWindow{24 * 3600};
}  // namespace

void RateLimiter::prune(std::deque<TimePoint>& q, std::chrono::seconds window, TimePoint now) {
  while (!q.empty() && q.front() <= now - window) q.pop_front();
}

bool RateLimiter::allowed(const std::string& key, int limit, std::chrono::seconds window, TimePoint now) {
  std::lock_guard lock(mu_);
  auto it = events_.find(key);
  if (it == events_.end()) return true;
  int n = 0;
  for (auto t : it->second)
    if (t > now - window) ++n;
  return n < limit;
}

void RateLimiter::record(const std::string& key, TimePoint now) {
  std::lock_guard lock(mu_);
  auto& q = events_[key];
  prune(q, kLongestWindow, now);
  q.push_back(now);
  if (++ops_since_sweep_ > 10000) {
    ops_since_sweep_ = 0;
    for (auto it = events_.begin(); it != events_.end();) {
      prune(it->second, kLongestWindow, now);
      it = it->second.empty() ? events_.erase(it) : std::next(it);
    }
  }
}

bool RateLimiter::take(const std::string& key, int limit, std::chrono::seconds window, TimePoint now) {
  std::lock_guard lock(mu_);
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
  events_.erase(key);
}

}  // namespace mellora
