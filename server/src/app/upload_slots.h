// Caps how many request bodies each account may be sending at once on the
// routes that take uploads, so one account cannot hold memory with many
// large bodies in flight.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mellora {

class UploadSlots {
 public:
  explicit UploadSlots(std::size_t per_account) : per_account_(per_account) {}

  // A held slot; releases it when destroyed.
  class Slot {
   public:
    Slot(UploadSlots& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    ~Slot() { owner_.release(key_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    UploadSlots& owner_;
    std::string key_;
  };

  // A slot for `account_id`, or null when it already holds all of its own.
  std::unique_ptr<Slot> acquire(const std::string& account_id);
  std::size_t held(const std::string& account_id);

 private:
  void release(const std::string& key);
  const std::size_t per_account_;
  std::mutex mu_;
  std::unordered_map<std::string, std::size_t> held_;
};

}  // namespace mellora
