/*
 * Reads and writes accounts, their preferences and passwords, and the mailed tokens that verify an
 * address or reset a password. Each call passes a lambda to with_reader or with_writer, so steps
 * that belong together commit together. A mailed token goes in through create_email_token and is
 * used up by verify_email or reset_password, which both go through spend_token before touching the
 * account. Preferences are kept as JSON text, written by dump and read back by parse_object.
 */
#include "auth/account_store.h"

#include "core/json_input.h"

namespace mellora {

using db::Connection;
using db::Stmt;

namespace {

// read_account reads these nine columns by position and create_account binds its values in the
// same order, so a change to the list has to be made in all three places.
constexpr const char* kAccountCols =
    "id, username, email, email_norm, password_hash, email_verified_at, created_at, "
    "editor_preferences, session_preferences";

// Stored preference records are written only after the input checks, which
// bound their nesting; the bound applies here too so that no stored text can
// make the (recursive) copies and dumps that follow go deep.
nlohmann::json parse_object(const std::string& text) {
  bool too_deep = false;
  auto j = parse_json_bounded(text, too_deep);
  // Broken JSON, text nested too deeply and values such as "[1]" all read as an empty object, so a
  // bad record does not stop the account from loading.
  return j && !too_deep && j->is_object() ? std::move(*j) : nlohmann::json::object();
}

// These names are stored in the rows; renaming one would leave tokens already mailed unmatched.
const char* kind_name(EmailTokenKind k) {
  return k == EmailTokenKind::kVerifyEmail ? "verify_email" : "reset_password";
}

// Writes compact JSON. The replace handler swaps invalid UTF-8 for the replacement character,
// where the default would throw.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Spends a live token of `kind`; answers its account id.
std::optional<std::string> spend_token(Connection& c, const std::string& token_hash, EmailTokenKind kind,
                                       const std::string& now) {
  // Matching on kind keeps a verification token from resetting a password. A token whose
  // expires_at equals now is already dead. Call this inside a write transaction, so that the
  // spending mark and the change it allows are stored together.
  Stmt st(c,
          "SELECT account_id FROM email_tokens WHERE token_hash = ? AND kind = ? "
          "AND used_at IS NULL AND expires_at > ?");
  st.bind_all(token_hash, kind_name(kind), now);
  if (!st.step()) return std::nullopt;
  std::string account_id = st.text(0);
  Stmt use(c, "UPDATE email_tokens SET used_at = ? WHERE token_hash = ?");
  use.bind_all(now, token_hash).run();
  return account_id;
}

}  // namespace

// base lets the account columns follow others in a joined row: with base 2, id is read from column
// 2 and session_preferences from column 10.
Account read_account(const Stmt& st, int base) {
  Account a;
  a.id = st.text(base + 0);
  a.username = st.text(base + 1);
  a.email = st.text(base + 2);
  a.email_norm = st.text(base + 3);
  a.password_hash = st.text(base + 4);
  a.email_verified_at = st.opt_text(base + 5);
  a.created_at = st.text(base + 6);
  a.editor_preferences = parse_object(st.text(base + 7));
  a.session_preferences = parse_object(st.text(base + 8));
  return a;
}

Status AccountStore::create_account(const Account& a) {
  return with_writer([&](Connection& c) -> Status {
    // Checking first gives a taken address its own Conflict answer; the UNIQUE constraint on
    // email_norm would otherwise surface as a database error.
    Stmt exists(c, "SELECT 1 FROM accounts WHERE email_norm = ?");
    exists.bind(1, a.email_norm);
    if (exists.step()) return Status::Conflict("该邮箱已注册。");
    Stmt st(c, std::string("INSERT INTO accounts (") + kAccountCols + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind_all(a.id, a.username, a.email, a.email_norm, a.password_hash, a.email_verified_at, a.created_at,
                dump(a.editor_preferences), dump(a.session_preferences))
        .run();
    return Status::Ok();
  });
}

Result<std::optional<Account>> AccountStore::find_account_by_email(const std::string& email_norm) {
  return with_reader([&](Connection& c) -> Result<std::optional<Account>> {
    Stmt st(c, std::string("SELECT ") + kAccountCols + " FROM accounts WHERE email_norm = ?");
    st.bind(1, email_norm);
    // An unknown address is an ok result holding an empty optional, unlike get_account, which
    // answers NotFound.
    if (!st.step()) return std::optional<Account>();
    return std::optional<Account>(read_account(st));
  });
}

Result<Account> AccountStore::get_account(const std::string& account_id) {
  return with_reader([&](Connection& c) -> Result<Account> {
    Stmt st(c, std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ?");
    st.bind(1, account_id);
    if (!st.step()) return Status::NotFound("账户不存在。");
    return read_account(st);
  });
}

Status AccountStore::set_editor_preferences(const std::string& account_id, const nlohmann::json& prefs) {
  return with_writer([&](Connection& c) -> Status {
    Stmt st(c, "UPDATE accounts SET editor_preferences = ? WHERE id = ?");
    st.bind_all(dump(prefs), account_id).run();
    // An update counts the rows it matched even if the value stays the same, so zero means there
    // is no such account.
    return c.changes() ? Status::Ok() : Status::NotFound("账户不存在。");
  });
}

Status AccountStore::update_editor_preferences(const std::string& account_id, const PreferencesChange& change) {
  return with_writer([&](Connection& c) -> Status {
    Stmt read(c, "SELECT editor_preferences FROM accounts WHERE id = ?");
    read.bind(1, account_id);
    if (!read.step()) return Status::NotFound("账户不存在。");
    // change runs while the write transaction is open, so it should be quick. It sees an empty
    // object if the stored text cannot be used.
    auto next = change(parse_object(read.text(0)));
    if (!next.ok()) return next.status();
    Stmt st(c, "UPDATE accounts SET editor_preferences = ? WHERE id = ?");
    st.bind_all(dump(*next), account_id).run();
    return Status::Ok();
  });
}

Status AccountStore::set_session_preferences(const std::string& account_id, const nlohmann::json& prefs) {
  return with_writer([&](Connection& c) -> Status {
    Stmt st(c, "UPDATE accounts SET session_preferences = ? WHERE id = ?");
    st.bind_all(dump(prefs), account_id).run();
    return c.changes() ? Status::Ok() : Status::NotFound("账户不存在。");
  });
}

Status AccountStore::change_password(const std::string& account_id, const std::string& new_hash,
                                     const std::optional<std::string>& keep_session_id) {
  return with_writer([&](Connection& c) -> Status {
    Stmt st(c, "UPDATE accounts SET password_hash = ? WHERE id = ?");
    st.bind_all(new_hash, account_id).run();
    // Checked before any session is touched, so an unknown account ends here.
    if (!c.changes()) return Status::NotFound("账户不存在。");
    if (keep_session_id) {
      // If the kept id matches none of the account's sessions, all of them are removed.
      Stmt del(c, "DELETE FROM sessions WHERE account_id = ? AND id <> ?");
      del.bind_all(account_id, *keep_session_id).run();
    } else {
      Stmt del(c, "DELETE FROM sessions WHERE account_id = ?");
      del.bind(1, account_id).run();
    }
    return Status::Ok();
  });
}

Status AccountStore::create_email_token(const std::string& account_id, EmailTokenKind kind,
                                        const std::string& token_hash, const std::string& expires_at,
                                        const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    Stmt st(c,
            "INSERT INTO email_tokens (token_hash, account_id, kind, created_at, expires_at) "
            "VALUES (?, ?, ?, ?, ?)");
    st.bind_all(token_hash, account_id, kind_name(kind), now, expires_at).run();
    return Status::Ok();
  });
}

Status AccountStore::verify_email(const std::string& token_hash, const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    auto account = spend_token(c, token_hash, EmailTokenKind::kVerifyEmail, now);
    if (!account) return Status::BadRequest("验证链接无效或已过期，请重新发送验证邮件。");
    // COALESCE keeps the time of the first verification when the address is verified again.
    Stmt st(c, "UPDATE accounts SET email_verified_at = COALESCE(email_verified_at, ?) WHERE id = ?");
    st.bind_all(now, *account).run();
    return Status::Ok();
  });
}

Status AccountStore::reset_password(const std::string& token_hash, const std::string& new_hash,
                                    const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    auto account = spend_token(c, token_hash, EmailTokenKind::kResetPassword, now);
    if (!account) return Status::BadRequest("重置链接无效或已过期，请重新申请重置密码。");
    // Using a mailed reset link also shows that the address is reachable, so an unverified account
    // becomes verified here.
    Stmt st(c,
            "UPDATE accounts SET password_hash = ?, "
            "email_verified_at = COALESCE(email_verified_at, ?) WHERE id = ?");
    st.bind_all(new_hash, now, *account).run();
    // Closes the other reset links still open: if three were mailed and one is used, the remaining
    // two stop working.
    Stmt spend(c,
               "UPDATE email_tokens SET used_at = ? WHERE account_id = ? AND kind = ? "
               "AND used_at IS NULL");
    spend.bind_all(now, *account, kind_name(EmailTokenKind::kResetPassword)).run();
    // No session is spared here, whereas change_password can keep one.
    Stmt del(c, "DELETE FROM sessions WHERE account_id = ?");
    del.bind(1, *account).run();
    return Status::Ok();
  });
}

Status AccountStore::purge_email_tokens(const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    // The time test is the exact opposite of the one in spend_token, so a token that could still
    // be spent is not removed.
    Stmt t(c, "DELETE FROM email_tokens WHERE expires_at <= ? OR used_at IS NOT NULL");
    t.bind(1, now).run();
    return Status::Ok();
  });
}

}  // namespace mellora
