/*
 * Counts the slots in use per account under one mutex: acquire adds one and hands out a Slot,
 * whose destructor gives it back through release.
 */
#include "app/upload_slots.h"

namespace mellora {

std::unique_ptr<UploadSlots::Slot> UploadSlots::acquire(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto& n = held_[account_id];
  if (n >= per_account_) return nullptr;
  ++n;
  return std::make_unique<Slot>(*this, account_id);
}

std::size_t UploadSlots::held(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto it = held_.find(account_id);
  return it == held_.end() ? 0 : it->second;
}

void UploadSlots::release(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = held_.find(key);
  if (it == held_.end()) return;
  // With two slots held, the first release leaves 1 and the second erases the entry.
  if (--it->second == 0) held_.erase(it);
}

}  // namespace mellora
