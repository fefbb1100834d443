// Storage of public links and account-to-account grants in the service's
// SQLite database (tables in shares/share_schema.h).
//
// Works on the connection pool of the database the note store opened and
// migrated, so the file keeps one writer; each write is one transaction.
// Every call is safe from any thread.
//
// Access rules, held here so that no route can forget them:
//  - link calls are scoped by the owner: another account's note is NotFound;
//  - the public reads find the note by the hash of the link's token and
//    answer only while the note is live; attachments only when the note's
//    current body refers to them;
//  - grant calls of the sender (list, revoke) are scoped by owner_id, those
//    of the recipient (inbox, content, attachments, copy, reference) by
//    recipient_id and answer only while the grant is in force; anything else
//    is NotFound, the same answer as for an id that does not exist.
#pragma once

#include "core/status.h"
#include "db/pool.h"
#include "notes/note_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mellora::shares {

struct LinkState {
  bool active = false;
  std::optional<std::string> created_at;
};

// A note as a public link shows it, with the owner whose style it carries.
struct PublicNote {
  Note note;
  std::string owner_id;
};

struct SharedFile {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct Grant {
  std::string id;
  std::string owner_id;
  std::string note_id;
  std::string recipient_email;
  std::string mode;  // "snapshot" or "live"
  std::string created_at;
  std::optional<std::string> revoked_at;
  bool has_copy = false;
  bool reference_saved = false;
};

struct SentGrant {
  Grant grant;
  std::string source_title;  // the note's title now, else at grant time
  bool source_available = false;
};

struct InboxItem {
  Grant grant;
  std::string title;
  std::string sender_username;
  std::string sender_email;
};

// What the recipient reads: title and body as written by the owner
// (attachment addresses not yet rewritten).
struct GrantContent {
  Grant grant;
  std::string title;
  std::string body_md;
  std::string note_date;
};

struct NewGrant {
  std::string note_id;
  std::string recipient_email;              // trimmed, lower-cased
  std::optional<std::string> recipient_id;  // the verified account of that address, if any
  std::string mode;
  std::string now;
};

class ShareStore {
 public:
  // REQUIRES: the pool's database has run its migrations; `notes` writes to
  // the same pool (copies are made inside the grant's transaction).
  static Result<std::unique_ptr<ShareStore>> open(std::shared_ptr<db::Pool> pool, NoteStore& notes);

  // ---- public links
  // NotFound for a missing or foreign note (trashed notes included).
  Result<LinkState> link_state(const std::string& account_id, const std::string& note_id);
  // Makes or replaces the note's link; the old token stops working in the
  // same transaction. NotFound for a missing, trashed or foreign note.
  Status put_link(const std::string& account_id, const std::string& note_id, const std::string& token_hash,
                  const std::string& now);
  // NotFound for a missing or foreign note; ok when it had no link.
  Status delete_link(const std::string& account_id, const std::string& note_id);
  Result<PublicNote> public_note(const std::string& token_hash);
  // REQUIRES: `attachment_id` is a lower-case UUID.
  Result<SharedFile> public_attachment(const std::string& token_hash, const std::string& attachment_id);

  // ---- grants, sender side
  Result<std::vector<Grant>> grants_of_note(const std::string& owner_id, const std::string& note_id);
  // Takes the snapshot (title, body, date, attachment bytes) for a snapshot
  // grant. NotFound for a missing, trashed or foreign note.
  Result<Grant> create_grant(const std::string& owner_id, const NewGrant& g);
  // Ok also when already revoked. NotFound for a grant of another sender.
  Result<Grant> revoke(const std::string& owner_id, const std::string& grant_id, const std::string& now);
  Result<std::vector<SentGrant>> sent(const std::string& owner_id);

  // ---- grants, recipient side
  Result<std::vector<InboxItem>> inbox(const std::string& recipient_id);
  Result<GrantContent> content(const std::string& recipient_id, const std::string& grant_id);
  // REQUIRES: `attachment_id` is a lower-case UUID.
  Result<SharedFile> attachment(const std::string& recipient_id, const std::string& grant_id,
                                const std::string& attachment_id);
  // Makes the recipient's own note from the grant, once: its attachments are
  // copied into the recipient's account. Answers true when the grant had
  // already produced a copy (nothing is made then).
  Result<bool> copy(const std::string& recipient_id, const std::string& grant_id, const NoteWrite& w);
  // Saves or removes a live grant in the recipient's saved list; Conflict
  // for a snapshot grant. Answers the new state.
  Result<bool> set_reference(const std::string& recipient_id, const std::string& grant_id, bool saved);

 private:
  ShareStore(std::shared_ptr<db::Pool> pool, NoteStore& notes) : pool_(std::move(pool)), notes_(notes) {}
  template <class F>
  auto with_reader(F&& f) {
    return pool_->read("shares", std::forward<F>(f));
  }
  template <class F>
  auto with_writer(F&& f) {
    return pool_->write("shares", std::forward<F>(f));
  }

  std::shared_ptr<db::Pool> pool_;
  NoteStore& notes_;
};

}  // namespace mellora::shares
