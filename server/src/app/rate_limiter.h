// In-memory sliding-window counters for login and mail requests. Per
// process: several service instances each count on their own.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mellora {

class RateLimiter {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // True when fewer than `limit` events were recorded for `key` within
  // `window` before `now`. Does not record anything.
  bool allowed(const std::string& key, int limit, std::chrono::seconds window, TimePoint now);
  void record(const std::string& key, TimePoint now);
  // allowed() followed by record() when allowed, atomically.
  bool take(const std::string& key, int limit, std::chrono::seconds window, TimePoint now);
  void clear(const std::string& key);

 private:
  void prune(std::deque<TimePoint>& q, std::chrono::seconds window, TimePoint now);
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<TimePoint>> events_;
  std::size_t ops_since_sweep_ = 0;
};

}  // namespace mellora
