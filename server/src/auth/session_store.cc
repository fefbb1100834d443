/*
 * Runs the SQL for sign-in sessions, each call inside a single reader or writer callback of the
 * pool. Rows are found by the token's hash, so callers hash the token before they ask. Expiry is a
 * text comparison with the caller's `now`, which holds only while both use the same time format. A
 * session expiring exactly at `now` is already over for the lookups and is removed by the purge.
 */
#include "auth/session_store.h"

#include "auth/account_store.h"

namespace mellora {

using db::Connection;
using db::Stmt;

Status SessionStore::create_session(const SessionRecord& s, const std::string& token_hash) {
  return with_writer([&](Connection& c) -> Status {
    Stmt st(c,
            "INSERT INTO sessions (id, account_id, token_hash, device_label, client_platform, "
            "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bind_all(s.id, s.account_id, token_hash, s.device_label, s.client_platform, s.created_at, s.expires_at).run();
    return Status::Ok();
  });
}

Result<std::optional<std::pair<SessionRecord, Account>>> SessionStore::find_session(const std::string& token_hash,
                                                                                    const std::string& now) {
  using R = Result<std::optional<std::pair<SessionRecord, Account>>>;
  return with_reader([&](Connection& c) -> R {
    // Columns 0 to 5 are the session and the account starts at column 6, the offset given to
    // read_account. The inner join also means that a session without an account row is not found.
    Stmt st(c,
            "SELECT s.id, s.account_id, s.device_label, s.client_platform, s.created_at, "
            "s.expires_at, a.id, a.username, a.email, a.email_norm, a.password_hash, "
            "a.email_verified_at, a.created_at, a.editor_preferences, a.session_preferences "
            "FROM sessions s JOIN accounts a ON a.id = s.account_id "
            "WHERE s.token_hash = ? AND s.expires_at > ?");
    st.bind_all(token_hash, now);
    if (!st.step()) return std::optional<std::pair<SessionRecord, Account>>();
    // Filled by position from texts, so the select list must keep the order of the record's
    // fields; swapped columns would still compile.
    SessionRecord s{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)};
    return std::optional(std::make_pair(std::move(s), read_account(st, 6)));
  });
}

Result<std::vector<SessionRecord>> SessionStore::list_sessions(const std::string& account_id, const std::string& now) {
  return with_reader([&](Connection& c) -> Result<std::vector<SessionRecord>> {
    Stmt st(c,
            "SELECT id, account_id, device_label, client_platform, created_at, expires_at "
            "FROM sessions WHERE account_id = ? AND expires_at > ? ORDER BY created_at DESC");
    st.bind_all(account_id, now);
    std::vector<SessionRecord> out;
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)});
    return out;
  });
}

Status SessionStore::delete_session(const std::string& account_id, const std::string& session_id) {
  return with_writer([&](Connection& c) -> Status {
    // Matching the account as well as the id keeps one account from ending another's session; the
    // caller gets the same NotFound as for an unknown id.
    Stmt st(c, "DELETE FROM sessions WHERE account_id = ? AND id = ?");
    st.bind_all(account_id, session_id).run();
    return c.changes() ? Status::Ok() : Status::NotFound("该登录会话不存在或已失效。");
  });
}

Status SessionStore::purge_expired(const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    Stmt s(c, "DELETE FROM sessions WHERE expires_at <= ?");
    s.bind(1, now).run();
    return Status::Ok();
  });
}

}  // namespace mellora
