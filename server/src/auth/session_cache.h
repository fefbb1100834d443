// Sessions recently read from the store, by token hash, so that a signed-in
// request does not query the sessions and accounts tables each time.
//
// The rule that keeps this correct with several instances of the service on
// one database: an entry is trusted for at most `max_age` (one second by
// default) after it was read from the store, and never past its session's
// own expiry. A sign-out, revoke, password change, password reset or account
// change made through this instance drops the affected entries at once
// (`forget_account`, `forget_all`); one made through another instance takes
// effect here once the entry has aged out, within `max_age`. Keep `max_age`
// short: it is how long another instance may still accept a session that
// was ended elsewhere.
//
// A read from the store that began before a `forget_*` call is not kept
// (`remember` compares the generation taken by `find`), so a change that
// commits while a request is reading the old row cannot be covered by a
// stale entry.
#pragma once

#include "auth/auth_types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace mellora {

class SessionCache {
 public:
  using Entry = std::pair<SessionRecord, Account>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kDefaultMaxAge{1000};
  static constexpr std::size_t kDefaultCapacity = 10000;

  explicit SessionCache(std::chrono::milliseconds max_age = kDefaultMaxAge, std::size_t capacity = kDefaultCapacity);

  // The entry for `token_hash` when it is fresh and its session has not
  // expired at `now_iso` (ISO-8601 UTC, compared as the store compares it).
  // On a miss, `*generation` is what to pass to `remember` after reading the
  // store.
  std::shared_ptr<const Entry> find(const std::string& token_hash, const std::string& now_iso,
                                    std::uint64_t* generation, Clock::time_point now = Clock::now());
  // Keeps `entry`, read from the store after `find` gave `generation`,
  // unless something was forgotten since.
  void remember(const std::string& token_hash, std::shared_ptr<const Entry> entry, std::uint64_t generation,
                Clock::time_point now = Clock::now());
  // Drops every entry of the account (its sessions or the account changed).
  void forget_account(const std::string& account_id);
  // Drops every entry (a change whose account is not known here).
  void forget_all();

 private:
  struct Slot {
    std::shared_ptr<const Entry> entry;
    Clock::time_point read_at;
  };

  void drop_stale(Clock::time_point now);

  const std::chrono::milliseconds max_age_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::string, Slot> slots_;
};

}  // namespace mellora
