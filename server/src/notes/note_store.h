// Notes, their revisions and lists, and the change log of their writes.
//
// Contract:
//  - every call is safe to make from any thread at the same time;
//  - every call that changes several rows does so in one write transaction
//    of the shared pool, and a call that returns ok has committed durably;
//  - every note read and write is scoped by account: another account's note
//    is NotFound;
//  - every note write appends (account, seq, entity, id, op) to the change
//    log in the same transaction (op "upsert", or "tombstone" for a purge);
//  - times are passed in by the caller as iso_time() texts, so the store
//    never reads a clock.
#pragma once

#include "core/status.h"
#include "db/db.h"
#include "db/pool.h"
#include "notes/note_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mellora {

class NoteStore {
 public:
  // REQUIRES: the schema of `pool` is up to date and the note search texts
  // are refreshed (see app/service_stores.h).
  explicit NoteStore(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) {}

  // Reads.
  Result<Note> get_note(const std::string& account_id, const std::string& note_id);
  // Live, non-todo-source notes of one day.
  Result<std::vector<Note>> list_day(const std::string& account_id, const std::string& note_date);
  // The same notes, in the same order, each given to `visit` as views into
  // the row being read (valid only during the call).
  Status for_each_day_note(const std::string& account_id, const std::string& note_date,
                           const std::function<void(const NoteView&)>& visit);
  Result<std::vector<Note>> list_trash(const std::string& account_id);
  // Live, non-todo-source notes per day for first_date..last_date.
  Result<std::vector<std::pair<std::string, std::int64_t>>> count_by_day(const std::string& account_id,
                                                                         const std::string& first_date,
                                                                         const std::string& last_date);
  Result<Page<NoteSummary>> list_recent(const std::string& account_id, int limit, int offset);
  Result<Page<NoteSummary>> list_all(const std::string& account_id, int limit, int offset);
  Result<Page<NoteSummary>> search(const std::string& account_id, const SearchQuery& query);
  // Live, non-todo-source notes that are pinned or dated on/after `since_date`.
  Result<Page<Note>> offline_set(const std::string& account_id, const std::string& since_date, int limit, int offset);
  Result<Page<Revision>> list_revisions(const std::string& account_id, const std::string& note_id, int limit);
  // created_at of the account's newest note, trashed and todo-source notes
  // included; nullopt when it has none.
  Result<std::optional<std::string>> newest_note_created_at(const std::string& account_id);
  Result<std::vector<ChangeLogEntry>> changes_since(const std::string& account_id, std::int64_t after_seq, int limit);

  // Writes. All refuse with Conflict when `expected_rev` is not the current
  // revision, and with NotFound for a missing or foreign note.
  // A create with a client_draft_id that exists answers that note with
  // created = false and changes nothing.
  Result<CreateOutcome> create_note(const std::string& account_id, const NewNote& note, const NoteWrite& w);
  // A patch that changes nothing answers the note unchanged (same rev).
  Result<Note> update_note(const std::string& account_id, const std::string& note_id, std::int64_t expected_rev,
                           const NotePatch& patch, const NoteWrite& w);
  // Moves a live note to the recycle bin (rev + 1). NotFound when deleted.
  Result<Note> trash_note(const std::string& account_id, const std::string& note_id, std::int64_t expected_rev,
                          const NoteWrite& w);
  // Brings a note back from the recycle bin (rev + 1). NotFound when live.
  Result<Note> restore_note(const std::string& account_id, const std::string& note_id, std::int64_t expected_rev,
                            const NoteWrite& w);
  // Makes revision `rev` of a live note its content again, stored as a new
  // revision (rev + 1) whatever the history preference. NotFound when the note
  // is missing, deleted or foreign, or has no such revision.
  Result<Note> restore_revision(const std::string& account_id, const std::string& note_id, std::int64_t rev,
                                std::int64_t expected_rev, const NoteWrite& w);
  // Deletes notes that entered the recycle bin before `deleted_before`.
  Result<std::int64_t> purge_trash(const std::string& deleted_before, const std::string& now);

  // A write of something kept beside a live note (its topics and tags):
  // inside one transaction, checks `expected_rev` (Conflict, NotFound as for
  // update_note), runs `change` with the note as stored, and when it answers
  // true raises the note's rev with the change-log row and the revision hook
  // like any note write; when false, answers the note as it is.
  using BesideChange = std::function<Result<bool>(db::Connection&, const Note&)>;
  Result<Note> write_beside_note(const std::string& account_id, const std::string& note_id, std::int64_t expected_rev,
                                 const NoteWrite& w, const BesideChange& change);

  // The connections of the database, which the other stores share.
  std::shared_ptr<db::Pool> pool() const { return pool_; }

  // Called inside the transaction of every note write that raises `rev`
  // (create, change, recycle, restore), after the note's change-log row, with
  // the note as stored; a throw fails the write. The todos module keeps the
  // note's todos in step through it. Set once, before the store is used.
  using RevisionHook =
      std::function<void(db::Connection&, const std::string& account_id, const Note& note, const std::string& now)>;
  void set_revision_hook(RevisionHook hook) { revision_hook_ = std::move(hook); }

 private:
  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("notes", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("notes", std::forward<F>(f));
  }

  void after_revision(db::Connection& c, const std::string& account_id, const Note& n, const std::string& now) {
    if (revision_hook_) revision_hook_(c, account_id, n, now);
  }

  std::shared_ptr<db::Pool> pool_;
  RevisionHook revision_hook_;
};

}  // namespace mellora
