/*
 * Keeps recently read sessions in a hash map behind one mutex, with a counter that tells whether
 * anything was forgotten during a store read. Entry age runs on the steady clock, while session
 * expiry compares time texts.
 */
#include "auth/session_cache.h"

namespace mellora {

SessionCache::SessionCache(std::chrono::milliseconds max_age, std::size_t capacity)
    : max_age_(max_age), capacity_(capacity) {}

std::shared_ptr<const SessionCache::Entry> SessionCache::find(const std::string& token_hash, const std::string& now_iso,
                                                              std::uint64_t* generation, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  *generation = generation_;
  auto it = slots_.find(token_hash);
  if (it == slots_.end()) return nullptr;
  if (now - it->second.read_at >= max_age_ || it->second.entry->first.expires_at <= now_iso) {
    slots_.erase(it);
    return nullptr;
  }
  return it->second.entry;
}

void SessionCache::remember(const std::string& token_hash, std::shared_ptr<const Entry> entry, std::uint64_t generation,
                            Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  if (slots_.size() >= capacity_) drop_stale(now);
  // If dropping aged entries frees nothing, the whole map is emptied; the cost is one more store
  // read per session.
  if (slots_.size() >= capacity_) slots_.clear();
  slots_[token_hash] = Slot{std::move(entry), now};
}

void SessionCache::forget_account(const std::string& account_id) {
  std::lock_guard lock(mutex_);
  // Raised even when no slot matches, because a store read for this account may be under way.
  ++generation_;
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->second.entry->first.account_id == account_id)
      it = slots_.erase(it);
    else
      ++it;
  }
}

void SessionCache::forget_all() {
  std::lock_guard lock(mutex_);
  ++generation_;
  slots_.clear();
}

// The caller must hold mutex_, which is not recursive.
void SessionCache::drop_stale(Clock::time_point now) {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (now - it->second.read_at >= max_age_)
      it = slots_.erase(it);
    else
      ++it;
  }
}

}  // namespace mellora
