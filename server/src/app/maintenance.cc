#include "app/maintenance.h"

#include <cassert>
#include <chrono>

namespace mellora {

namespace {
constexpr long long kEverySeconds = 3600;
}  // namespace

void Maintenance::add(std::string name, Task task) {
  assert(!thread_.joinable() && "tasks are added before the schedule starts");
  auto entry = std::make_unique<Entry>();
  entry->name = std::move(name);
  entry->task = std::move(task);
  entries_.push_back(std::move(entry));
}

void Maintenance::run_due() {
  const auto now = clock_.now();
  const long long now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (auto& entry : entries_) {
    long long last = entry->last_start_s.load();
    if (last != 0 && now_s - last < kEverySeconds && now_s >= last) continue;
    // Whoever moves the mark runs the task; a concurrent caller skips it.
    if (!entry->last_start_s.compare_exchange_strong(last, now_s)) continue;
    entry->task(now);
  }
}

void Maintenance::start() {
  // The first round runs before the service answers anyone, so no request
  // sees what start-up clean-up is about to remove.
  run_due();
  thread_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      cv_.wait_for(lock, std::chrono::hours(1), [this] { return stopping_; });
      if (stopping_) break;
      lock.unlock();
      run_due();
      lock.lock();
    }
  });
}

void Maintenance::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace mellora
