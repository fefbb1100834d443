// The SQLite implementation of Store: one file, WAL with synchronous=FULL
// (an acknowledged write survives a power loss), foreign keys on.
//
// Invariants:
//  1. Reads and writes go through one ConnectionPool (one writer, pooled
//     readers), which other stores on the same file share.
//  2. Migrations have run before open() returns; open() fails otherwise.
#pragma once

#include "store/sqlite_pool.h"
#include "store/store.h"

#include <functional>
#include <memory>

namespace mellora {

class SqliteStore final : public Store {
 public:
  // Opens or creates the database file and brings its schema up to date.
  static Result<std::unique_ptr<SqliteStore>> open(const std::string& path, int readers = 4);
  // The same on a pool of either engine (a PostgreSQL database included).
  static Result<std::unique_ptr<SqliteStore>> open(std::shared_ptr<db::Pool> pool);

  Status create_account(const Account& account) override;
  Result<std::optional<Account>> find_account_by_email(const std::string& email_norm) override;
  Result<Account> get_account(const std::string& account_id) override;
  Status set_editor_preferences(const std::string& account_id, const nlohmann::json& prefs) override;
  Status update_editor_preferences(const std::string& account_id, const PreferencesChange& change) override;
  Status set_session_preferences(const std::string& account_id,
                                 const nlohmann::json& prefs) override;
  Status change_password(const std::string& account_id, const std::string& new_hash,
                         const std::optional<std::string>& keep_session_id) override;
  Status create_email_token(const std::string& account_id, EmailTokenKind kind,
                            const std::string& token_hash, const std::string& expires_at,
                            const std::string& now) override;
  Status verify_email(const std::string& token_hash, const std::string& now) override;
  Status reset_password(const std::string& token_hash, const std::string& new_hash,
                        const std::string& now) override;
  Status create_session(const SessionRecord& session, const std::string& token_hash) override;
  Result<std::optional<std::pair<SessionRecord, Account>>> find_session(
      const std::string& token_hash, const std::string& now) override;
  Result<std::vector<SessionRecord>> list_sessions(const std::string& account_id,
                                                   const std::string& now) override;
  Status delete_session(const std::string& account_id, const std::string& session_id) override;
  Status purge_expired(const std::string& now) override;

  Result<Note> get_note(const std::string& account_id, const std::string& note_id) override;
  Result<std::vector<Note>> list_day(const std::string& account_id,
                                     const std::string& note_date) override;
  Result<std::vector<Note>> list_trash(const std::string& account_id) override;
  Result<std::vector<std::pair<std::string, std::int64_t>>> count_by_day(
      const std::string& account_id, const std::string& first_date,
      const std::string& last_date) override;
  Result<Page<NoteSummary>> list_recent(const std::string& account_id, int limit,
                                        int offset) override;
  Result<Page<NoteSummary>> list_all(const std::string& account_id, int limit,
                                     int offset) override;
  Result<Page<NoteSummary>> search(const std::string& account_id,
                                   const SearchQuery& query) override;
  Result<Page<Note>> offline_set(const std::string& account_id, const std::string& since_date,
                                 int limit, int offset) override;
  Result<Page<Revision>> list_revisions(const std::string& account_id, const std::string& note_id,
                                        int limit) override;
  Result<std::optional<std::string>> newest_note_created_at(
      const std::string& account_id) override;
  Result<std::vector<ChangeLogEntry>> changes_since(const std::string& account_id,
                                                    std::int64_t after_seq, int limit) override;

  Result<CreateOutcome> create_note(const std::string& account_id, const NewNote& note,
                                    const NoteWrite& w) override;
  Result<Note> update_note(const std::string& account_id, const std::string& note_id,
                           std::int64_t expected_rev, const NotePatch& patch,
                           const NoteWrite& w) override;
  Result<Note> trash_note(const std::string& account_id, const std::string& note_id,
                          std::int64_t expected_rev, const NoteWrite& w) override;
  Result<Note> restore_note(const std::string& account_id, const std::string& note_id,
                            std::int64_t expected_rev, const NoteWrite& w) override;
  Result<Note> restore_revision(const std::string& account_id, const std::string& note_id,
                                std::int64_t rev, std::int64_t expected_rev,
                                const NoteWrite& w) override;
  Result<std::int64_t> purge_trash(const std::string& deleted_before, const std::string& now) override;

  // A write of something kept beside a live note (its topics and tags):
  // inside one transaction, checks `expected_rev` (Conflict, NotFound as for
  // update_note), runs `change` with the note as stored, and when it answers
  // true raises the note's rev with the change-log row and the revision hook
  // like any note write; when false, answers the note as it is.
  using BesideChange = std::function<Result<bool>(sqlite::Connection&, const Note&)>;
  Result<Note> write_beside_note(const std::string& account_id, const std::string& note_id,
                                 std::int64_t expected_rev, const NoteWrite& w,
                                 const BesideChange& change);

  // The connections of the database file, for other stores on it.
  std::shared_ptr<sqlite::ConnectionPool> pool() const { return pool_; }

  // Called inside the transaction of every note write that raises `rev`
  // (create, change, recycle, restore), after the note's change-log row, with
  // the note as stored; a throw fails the write. The todos module keeps the
  // note's todos in step through it. Set once, before the store is used.
  using RevisionHook = std::function<void(sqlite::Connection&, const std::string& account_id,
                                          const Note& note, const std::string& now)>;
  void set_revision_hook(RevisionHook hook) { revision_hook_ = std::move(hook); }

 private:
  SqliteStore() = default;

  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("store", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("store", std::forward<F>(f));
  }

  void after_revision(sqlite::Connection& c, const std::string& account_id, const Note& n,
                      const std::string& now) {
    if (revision_hook_) revision_hook_(c, account_id, n, now);
  }

  std::shared_ptr<sqlite::ConnectionPool> pool_;
  RevisionHook revision_hook_;
};

}  // namespace mellora
