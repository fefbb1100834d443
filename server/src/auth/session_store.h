// The sign-in sessions of accounts, found by the SHA-256 of their token.
//
// Contract: every call is safe from any thread at the same time; a write
// that returns ok has committed durably; times are passed in by the caller
// as iso_time() texts.
#pragma once

#include "auth/auth_types.h"
#include "core/status.h"
#include "db/pool.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mellora {

class SessionStore {
 public:
  // REQUIRES: the schema of `pool` is up to date.
  explicit SessionStore(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) {}

  Status create_session(const SessionRecord& session, const std::string& token_hash);
  // The live session for the token hash with its account, or nullopt.
  Result<std::optional<std::pair<SessionRecord, Account>>> find_session(const std::string& token_hash,
                                                                        const std::string& now);
  Result<std::vector<SessionRecord>> list_sessions(const std::string& account_id, const std::string& now);
  // NotFound when the account has no such session.
  Status delete_session(const std::string& account_id, const std::string& session_id);
  // Removes expired sessions.
  Status purge_expired(const std::string& now);

 private:
  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("sessions", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("sessions", std::forward<F>(f));
  }

  std::shared_ptr<db::Pool> pool_;
};

}  // namespace mellora
