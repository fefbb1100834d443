// The service's one maintenance schedule. Modules add their clean-up tasks
// (the recycle bin, expired sessions and tokens, unreferenced uploads); each
// runs at most once per hour of the service clock. start() runs the due tasks
// on the calling thread, before the service answers anyone; a background
// thread then looks every hour.
//
// Invariant: a task never runs twice at once, and runs again only after an
// hour of the service clock has passed since it last started (or the clock
// went back).
#pragma once

#include "core/clock.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mellora {

class Maintenance {
 public:
  using Task = std::function<void(Clock::TimePoint now)>;

  explicit Maintenance(const Clock& clock) : clock_(clock) {}
  ~Maintenance() { stop(); }
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;

  // REQUIRES: start() has not been called yet.
  void add(std::string name, Task task);
  // Runs the due tasks, then starts the background thread.
  void start();
  // Ends the background thread; tasks already running finish first.
  void stop();
  // Runs, on the calling thread, each task whose hour has come.
  void run_due();

 private:
  struct Entry {
    std::string name;
    Task task;
    std::atomic<long long> last_start_s{0};  // service clock; 0: never
  };

  const Clock& clock_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mellora
