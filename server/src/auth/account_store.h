// Accounts, their preference records and passwords, and the tokens mailed to
// them (verify an address, reset a password).
//
// Contract:
//  - every call is safe to make from any thread at the same time;
//  - every call that changes several rows does so in one write transaction
//    of the shared pool, and a call that returns ok has committed durably;
//  - times are passed in by the caller as iso_time() texts, so the store
//    never reads a clock.
#pragma once

#include "auth/auth_types.h"
#include "core/status.h"
#include "db/db.h"
#include "db/pool.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mellora {

class AccountStore {
 public:
  // REQUIRES: the schema of `pool` is up to date.
  explicit AccountStore(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) {}

  // Conflict when the address is taken.
  Status create_account(const Account& account);
  Result<std::optional<Account>> find_account_by_email(const std::string& email_norm);
  Result<Account> get_account(const std::string& account_id);
  Status set_editor_preferences(const std::string& account_id, const nlohmann::json& prefs);
  // Reads the account's editor preferences, hands them to `change` and
  // stores its answer, in one write transaction: two updates of one account
  // never lose each other's keys. A refusal from `change` stores nothing and
  // is answered as it is; NotFound for an unknown account.
  using PreferencesChange = std::function<Result<nlohmann::json>(const nlohmann::json& current)>;
  Status update_editor_preferences(const std::string& account_id, const PreferencesChange& change);
  Status set_session_preferences(const std::string& account_id, const nlohmann::json& prefs);
  // Sets the password hash and ends every session but `keep_session_id`.
  Status change_password(const std::string& account_id, const std::string& new_hash,
                         const std::optional<std::string>& keep_session_id);

  // Mailed tokens (stored as SHA-256 only).
  Status create_email_token(const std::string& account_id, EmailTokenKind kind, const std::string& token_hash,
                            const std::string& expires_at, const std::string& now);
  // Marks the address verified. BadRequest when the token is unknown, used
  // or expired.
  Status verify_email(const std::string& token_hash, const std::string& now);
  // Sets the password, marks the address verified, ends every session and
  // spends every open reset token of the account. BadRequest as above.
  Status reset_password(const std::string& token_hash, const std::string& new_hash, const std::string& now);
  // Removes spent or expired mailed tokens.
  Status purge_email_tokens(const std::string& now);

 private:
  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("accounts", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("accounts", std::forward<F>(f));
  }

  std::shared_ptr<db::Pool> pool_;
};

// Reads an account from the row `st` holds, its columns from `base` on in
// the order id, username, email, email_norm, password_hash,
// email_verified_at, created_at, editor_preferences, session_preferences.
Account read_account(const db::Stmt& st, int base = 0);

}  // namespace mellora
