// The storage interface of the note service. One implementation per
// database (SQLite now; PostgreSQL shares the schema and semantics).
//
// Contract for every implementation:
//  - every call is safe to make from any thread at the same time;
//  - every call that changes several rows does so in one transaction, and a
//    call that returns ok has committed durably;
//  - every note read and write is scoped by account: another account's note
//    is NotFound;
//  - every note write appends (account, seq, entity, id, op) to the change
//    log in the same transaction (op "upsert", or "tombstone" for a purge);
//  - times are passed in by the caller as iso_time() texts, so the store
//    never reads a clock.
#pragma once

#include "core/status.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mellora {

struct Account {
  std::string id;
  std::string username;
  std::string email;       // as given at registration, trimmed
  std::string email_norm;  // lower-cased; unique
  std::string password_hash;
  std::optional<std::string> email_verified_at;
  std::string created_at;
  nlohmann::json editor_preferences = nlohmann::json::object();
  nlohmann::json session_preferences = nlohmann::json::object();
};

struct SessionRecord {
  std::string id;
  std::string account_id;
  std::string device_label;
  std::string client_platform;
  std::string created_at;
  std::string expires_at;
};

struct Note {
  std::string id;
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string source = "text";
  bool pinned = false;
  std::optional<std::string> client_draft_id;
  std::int64_t rev = 1;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool is_todo_source = false;
};

// A note for lists: the body is cut to its start.
struct NoteSummary {
  std::string id;
  std::string title;
  std::string note_date;
  std::string updated_at;
  std::int64_t rev = 1;
  std::string snippet;
  bool pinned = false;
  std::optional<std::string> deleted_at;
};

template <class T>
struct Page {
  std::int64_t total = 0;
  std::vector<T> items;
};

struct NewNote {
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string source = "text";
  bool pinned = false;
  std::optional<std::string> client_draft_id;
  bool is_todo_source = false;
};

struct NotePatch {
  std::optional<std::string> title;
  std::optional<std::string> body_md;
  std::optional<std::string> note_date;
  std::optional<bool> pinned;
};

struct NoteWrite {
  std::string now;            // iso_time of the change
  bool record_history = true; // store a revision row for a content change
};

struct CreateOutcome {
  Note note;
  bool created = true;  // false: a note with this client_draft_id existed
};

struct SearchQuery {
  std::optional<std::string> text;  // matched as a case-insensitive substring
  // Notes filed under this topic or a topic below it / carrying this tag.
  std::optional<std::string> topic_id;
  std::optional<std::string> tag_id;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  int limit = 50;
  int offset = 0;
};

struct Revision {
  std::string id;
  std::int64_t rev = 1;
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string created_at;
  bool is_checkbox_only = false;
};

struct ChangeLogEntry {
  std::int64_t seq = 0;
  std::string entity;
  std::string entity_id;
  std::string op;
};

enum class EmailTokenKind { kVerifyEmail, kResetPassword };

class Store {
 public:
  virtual ~Store() = default;

  // Accounts. create_account: Conflict when the address is taken.
  virtual Status create_account(const Account& account) = 0;
  virtual Result<std::optional<Account>> find_account_by_email(const std::string& email_norm) = 0;
  virtual Result<Account> get_account(const std::string& account_id) = 0;
  virtual Status set_editor_preferences(const std::string& account_id,
                                        const nlohmann::json& prefs) = 0;
  // Reads the account's editor preferences, hands them to `change` and
  // stores its answer, in one write transaction: two updates of one account
  // never lose each other's keys. A refusal from `change` stores nothing and
  // is answered as it is; NotFound for an unknown account.
  using PreferencesChange = std::function<Result<nlohmann::json>(const nlohmann::json& current)>;
  virtual Status update_editor_preferences(const std::string& account_id,
                                           const PreferencesChange& change) = 0;
  virtual Status set_session_preferences(const std::string& account_id,
                                         const nlohmann::json& prefs) = 0;
  // Sets the password hash and ends every session but `keep_session_id`.
  virtual Status change_password(const std::string& account_id, const std::string& new_hash,
                                 const std::optional<std::string>& keep_session_id) = 0;

  // Mailed tokens (stored as SHA-256 only).
  virtual Status create_email_token(const std::string& account_id, EmailTokenKind kind,
                                    const std::string& token_hash, const std::string& expires_at,
                                    const std::string& now) = 0;
  // Marks the address verified. BadRequest when the token is unknown, used
  // or expired.
  virtual Status verify_email(const std::string& token_hash, const std::string& now) = 0;
  // Sets the password, marks the address verified, ends every session and
  // spends every open reset token of the account. BadRequest as above.
  virtual Status reset_password(const std::string& token_hash, const std::string& new_hash,
                                const std::string& now) = 0;

  // Sessions.
  virtual Status create_session(const SessionRecord& session, const std::string& token_hash) = 0;
  // The live session for the token hash with its account, or nullopt.
  virtual Result<std::optional<std::pair<SessionRecord, Account>>> find_session(
      const std::string& token_hash, const std::string& now) = 0;
  virtual Result<std::vector<SessionRecord>> list_sessions(const std::string& account_id,
                                                           const std::string& now) = 0;
  // NotFound when the account has no such session.
  virtual Status delete_session(const std::string& account_id, const std::string& session_id) = 0;
  // Removes expired sessions and spent or expired mailed tokens.
  virtual Status purge_expired(const std::string& now) = 0;

  // Notes: reads.
  virtual Result<Note> get_note(const std::string& account_id, const std::string& note_id) = 0;
  // Live, non-todo-source notes of one day.
  virtual Result<std::vector<Note>> list_day(const std::string& account_id,
                                             const std::string& note_date) = 0;
  virtual Result<std::vector<Note>> list_trash(const std::string& account_id) = 0;
  // Live, non-todo-source notes per day for first_date..last_date.
  virtual Result<std::vector<std::pair<std::string, std::int64_t>>> count_by_day(
      const std::string& account_id, const std::string& first_date,
      const std::string& last_date) = 0;
  virtual Result<Page<NoteSummary>> list_recent(const std::string& account_id, int limit,
                                                int offset) = 0;
  virtual Result<Page<NoteSummary>> list_all(const std::string& account_id, int limit,
                                             int offset) = 0;
  virtual Result<Page<NoteSummary>> search(const std::string& account_id,
                                           const SearchQuery& query) = 0;
  // Live, non-todo-source notes that are pinned or dated on/after `since_date`.
  virtual Result<Page<Note>> offline_set(const std::string& account_id,
                                         const std::string& since_date, int limit,
                                         int offset) = 0;
  virtual Result<Page<Revision>> list_revisions(const std::string& account_id,
                                                const std::string& note_id, int limit) = 0;
  // created_at of the account's newest note, trashed and todo-source notes
  // included; nullopt when it has none.
  virtual Result<std::optional<std::string>> newest_note_created_at(
      const std::string& account_id) = 0;
  virtual Result<std::vector<ChangeLogEntry>> changes_since(const std::string& account_id,
                                                            std::int64_t after_seq, int limit) = 0;

  // Notes: writes. All refuse with Conflict when `expected_rev` is not the
  // current revision, and with NotFound for a missing or foreign note.
  // A create with a client_draft_id that exists answers that note with
  // created = false and changes nothing.
  virtual Result<CreateOutcome> create_note(const std::string& account_id, const NewNote& note,
                                            const NoteWrite& w) = 0;
  // A patch that changes nothing answers the note unchanged (same rev).
  virtual Result<Note> update_note(const std::string& account_id, const std::string& note_id,
                                   std::int64_t expected_rev, const NotePatch& patch,
                                   const NoteWrite& w) = 0;
  // Moves a live note to the recycle bin (rev + 1). NotFound when deleted.
  virtual Result<Note> trash_note(const std::string& account_id, const std::string& note_id,
                                  std::int64_t expected_rev, const NoteWrite& w) = 0;
  // Brings a note back from the recycle bin (rev + 1). NotFound when live.
  virtual Result<Note> restore_note(const std::string& account_id, const std::string& note_id,
                                    std::int64_t expected_rev, const NoteWrite& w) = 0;
  // Makes revision `rev` of a live note its content again, stored as a new
  // revision (rev + 1) whatever the history preference. NotFound when the note
  // is missing, deleted or foreign, or has no such revision.
  virtual Result<Note> restore_revision(const std::string& account_id, const std::string& note_id,
                                        std::int64_t rev, std::int64_t expected_rev,
                                        const NoteWrite& w) = 0;
  // Deletes notes that entered the recycle bin before `deleted_before`.
  virtual Result<std::int64_t> purge_trash(const std::string& deleted_before,
                                           const std::string& now) = 0;
};

}  // namespace mellora
