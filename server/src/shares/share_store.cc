/*
 * Turns each sharing operation into SQL run inside one with_reader or with_writer callback, and
 * reports an unusable row as NotFound with a fixed message. Owner calls first load the note or
 * update the grant under the owner's id. Recipient calls on a single grant go through
 * grant_in_force, then read_content, then grant_file when bytes are wanted, so revocation and
 * availability are decided before content is returned. Snapshot grants are served from rows
 * written by create_grant, while live grants and public links read the owner's current note each
 * time. Copying joins both sides: it reads as the recipient of the grant and writes a new note
 * into that account.
 */
#include "shares/share_store.h"

#include "attachments/attachment_refs.h"
#include "core/crypto.h"
#include "notes/note_rows.h"
#include "shares/shared_body.h"

#include <map>

namespace mellora::shares {

using db::Connection;
using db::Stmt;

namespace {

// Each message covers several causes at once, so the caller cannot tell a revoked item from one
// that never existed. Keep one message for all the failing branches of a call, or that difference
// starts to show.
constexpr const char* kNoteMissing = "笔记不存在或已被删除。";
constexpr const char* kLinkMissing = "分享链接不存在、已撤销或笔记不可用。";
constexpr const char* kLinkFileMissing = "分享附件不存在、已撤销或暂时不可用。";
constexpr const char* kGrantMissing = "这条授权已不存在或无法撤销。";
constexpr const char* kContentMissing = "授权已撤销或分享内容暂不可用。";
constexpr const char* kFileMissing = "授权已撤销或分享附件暂不可用。";
constexpr const char* kSnapshotNoReference = "只有实时共享笔记可以保存为只读引用。";

// Selected from "account_shares s".
constexpr const char* kGrantCols =
    "s.id, s.owner_id, s.note_id, s.recipient_email, s.mode, s.created_at, s.revoked_at, "
    "s.copy_note_id IS NOT NULL, s.reference_saved";

// Reads by position: columns 0 to 8 must stay in the order of kGrantCols. Queries that append
// columns of their own read them from 9 on, so a column added to the list shifts those indexes in
// sent() and inbox() too.
Grant read_grant(const Stmt& st) {
  Grant g;
  g.id = st.text(0);
  g.owner_id = st.text(1);
  g.note_id = st.text(2);
  g.recipient_email = st.text(3);
  g.mode = st.text(4);
  g.created_at = st.text(5);
  g.revoked_at = st.opt_text(6);
  g.has_copy = st.boolean(7);
  g.reference_saved = st.boolean(8);
  return g;
}

// Finds trashed notes as well. The account is part of the WHERE clause, so a note of another
// account gives the same empty result as an unknown id.
std::optional<Note> load_note(Connection& c, const std::string& account_id, const std::string& note_id) {
  Stmt st(c, std::string("SELECT ") + notes::kNoteCols + " FROM notes WHERE account_id = ? AND id = ?");
  st.bind_all(account_id, note_id);
  if (!st.step()) return std::nullopt;
  return notes::read_note(st);
}

// Used wherever content is about to be shared or shown; a note in the recycle bin counts as
// missing here.
std::optional<Note> load_live_note(Connection& c, const std::string& account_id, const std::string& note_id) {
  auto n = load_note(c, account_id, note_id);
  if (!n || n->deleted_at) return std::nullopt;
  return n;
}

// The owner's attachment `id`, when `body` refers to it.
std::optional<SharedFile> referenced_file(Connection& c, const std::string& owner_id, const std::string& body,
                                          const std::string& id) {
  // The body decides before the table is read. Without this check, a reader of one note could
  // fetch any attachment of the owner by its id, including those used only in other notes.
  bool referenced = false;
  for (const auto& ref : attachments::referenced_attachment_ids(body))
    if (ref == id) referenced = true;
  if (!referenced) return std::nullopt;
  Stmt st(c, "SELECT filename, content_type, data FROM attachments WHERE account_id = ? AND id = ?");
  st.bind_all(owner_id, id);
  if (!st.step()) return std::nullopt;
  return SharedFile{st.text(0), st.text(1), st.blob(2)};
}

// The grant `id` as its recipient may use it: addressed to them and not revoked.
std::optional<Grant> grant_in_force(Connection& c, const std::string& recipient_id, const std::string& id) {
  // A grant whose recipient_id is NULL matches no caller, since a comparison with NULL is never
  // true in SQL. Unknown, foreign and revoked grants all come back empty.
  Stmt st(c, std::string("SELECT ") + kGrantCols +
                 " FROM account_shares s WHERE s.id = ? AND s.recipient_id = ? AND s.revoked_at IS NULL");
  st.bind_all(id, recipient_id);
  if (!st.step()) return std::nullopt;
  return read_grant(st);
}

// The content a grant in force shows: the frozen copy, or the live note
// while it is not in the recycle bin.
std::optional<GrantContent> read_content(Connection& c, const Grant& g) {
  // A snapshot is read from the grant's own row, so later edits, trashing or purging of the note
  // leave it unchanged.
  if (g.mode == "snapshot") {
    Stmt st(c, "SELECT snapshot_title, snapshot_body, snapshot_date FROM account_shares WHERE id = ?");
    st.bind(1, g.id);
    if (!st.step()) return std::nullopt;
    return GrantContent{g, st.text(0), st.text(1), st.text(2)};
  }
  // A live grant follows the note: an edit shows at the next read, and trashing the note makes the
  // content unavailable until it is restored, without touching the grant.
  auto n = load_live_note(c, g.owner_id, g.note_id);
  if (!n) return std::nullopt;
  return GrantContent{g, n->title, n->body_md, n->note_date};
}

// The bytes of attachment `id` as the grant shows it.
std::optional<SharedFile> grant_file(Connection& c, const GrantContent& content, const std::string& id) {
  // For a live grant the current body is the permission list, so removing a reference from the
  // note also withdraws the file. A snapshot needs no such check, because create_grant stored only
  // files that the frozen body referred to.
  if (content.grant.mode == "live") return referenced_file(c, content.grant.owner_id, content.body_md, id);
  Stmt st(c, "SELECT filename, content_type, data FROM account_share_files WHERE share_id = ? AND attachment_id = ?");
  st.bind_all(content.grant.id, id);
  if (!st.step()) return std::nullopt;
  return SharedFile{st.text(0), st.text(1), st.blob(2)};
}

}  // namespace

// The constructor is private, which is why the object is built with new rather than make_unique.
// The store is handed out only after the probe below has succeeded.
Result<std::unique_ptr<ShareStore>> ShareStore::open(std::shared_ptr<db::Pool> pool, NoteStore& notes) {
  std::unique_ptr<ShareStore> s(new ShareStore(std::move(pool), notes));
  auto present = s->with_reader([](Connection& c) -> Status {
    // Fails (a database error) when the table is missing: migrations have not run.
    Stmt probe(c, "SELECT COUNT(*) FROM account_shares WHERE 1 = 0");
    // The condition 1 = 0 matches no row, so the count is 0 whatever the table holds; only the
    // query's success matters.
    probe.step();
    return Status::Ok();
  });
  if (!present.ok()) return present;
  return s;
}

// ------------------------------------------------------------ public links

Result<LinkState> ShareStore::link_state(const std::string& account_id, const std::string& note_id) {
  return with_reader([&](Connection& c) -> Result<LinkState> {
    // Uses load_note, not load_live_note, so the owner can still see the link of a trashed note,
    // even though public_note refuses to serve it meanwhile.
    if (!load_note(c, account_id, note_id)) return Status::NotFound(kNoteMissing);
    Stmt st(c, "SELECT created_at FROM share_links WHERE note_id = ? AND account_id = ?");
    st.bind_all(note_id, account_id);
    // No row is a normal answer: the default LinkState has active false and no date.
    if (!st.step()) return LinkState{};
    return LinkState{true, st.text(0)};
  });
}

Status ShareStore::put_link(const std::string& account_id, const std::string& note_id, const std::string& token_hash,
                            const std::string& now) {
  return with_writer([&](Connection& c) -> Status {
    if (!load_live_note(c, account_id, note_id)) return Status::NotFound(kNoteMissing);
    // note_id is the primary key, so a second link overwrites the first row instead of adding one.
    // If hash A is stored and B is put, the row then holds B and a lookup of A finds nothing.
    // account_id needs no update, as the check above has tied the note to this account.
    Stmt st(c,
            "INSERT INTO share_links (note_id, account_id, token_hash, created_at) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (note_id) DO UPDATE SET token_hash = excluded.token_hash, created_at = excluded.created_at");
    st.bind_all(note_id, account_id, token_hash, now).run();
    return Status::Ok();
  });
}

Status ShareStore::delete_link(const std::string& account_id, const std::string& note_id) {
  return with_writer([&](Connection& c) -> Status {
    if (!load_note(c, account_id, note_id)) return Status::NotFound(kNoteMissing);
    // Deleting zero rows is not an error, so repeating the call gives Ok again while the note
    // exists.
    Stmt st(c, "DELETE FROM share_links WHERE note_id = ? AND account_id = ?");
    st.bind_all(note_id, account_id).run();
    return Status::Ok();
  });
}

Result<PublicNote> ShareStore::public_note(const std::string& token_hash) {
  return with_reader([&](Connection& c) -> Result<PublicNote> {
    Stmt st(c, "SELECT note_id, account_id, token_hash FROM share_links WHERE token_hash = ?");
    st.bind(1, token_hash);
    // The index finds the row; the hash is compared again in constant time
    // so that no comparison of secret-derived bytes depends on where they differ.
    if (!st.step() || !constant_time_equal(st.text(2), token_hash)) return Status::NotFound(kLinkMissing);
    // The owner comes from the link row, since a public reader has no account to scope by. It is
    // returned with the note because public_attachment needs it to find the files.
    std::string note_id = st.text(0), owner_id = st.text(1);
    auto n = load_live_note(c, owner_id, note_id);
    if (!n) return Status::NotFound(kLinkMissing);
    return PublicNote{*n, owner_id};
  });
}

Result<SharedFile> ShareStore::public_attachment(const std::string& token_hash, const std::string& attachment_id) {
  // Goes through public_note so that the token and live-note checks are the same for files as for
  // the note. That read ends before the next begins, and the body it returned is the one searched
  // for the reference. Any failure of it is answered with the attachment message.
  auto shared = public_note(token_hash);
  if (!shared.ok()) return Status::NotFound(kLinkFileMissing);
  return with_reader([&](Connection& c) -> Result<SharedFile> {
    auto file = referenced_file(c, shared->owner_id, shared->note.body_md, attachment_id);
    if (!file) return Status::NotFound(kLinkFileMissing);
    return *file;
  });
}

// ------------------------------------------------------------ grants: sender

Result<std::vector<Grant>> ShareStore::grants_of_note(const std::string& owner_id, const std::string& note_id) {
  return with_reader([&](Connection& c) -> Result<std::vector<Grant>> {
    // The note must still exist, trashed or not; grants of a purged note are reachable through
    // sent() only. Revoked grants stay in the list, and s.id settles the order of equal
    // timestamps.
    if (!load_note(c, owner_id, note_id)) return Status::NotFound(kNoteMissing);
    Stmt st(c, std::string("SELECT ") + kGrantCols +
                   " FROM account_shares s WHERE s.owner_id = ? AND s.note_id = ? ORDER BY s.created_at DESC, s.id");
    st.bind_all(owner_id, note_id);
    std::vector<Grant> out;
    while (st.step()) out.push_back(read_grant(st));
    return out;
  });
}

Result<Grant> ShareStore::create_grant(const std::string& owner_id, const NewGrant& in) {
  return with_writer([&](Connection& c) -> Result<Grant> {
    // The check, the grant row and the file copies share one write, so the snapshot's text and
    // files come from the same state of the note.
    auto n = load_live_note(c, owner_id, in.note_id);
    if (!n) return Status::NotFound(kNoteMissing);
    Grant g;
    g.id = random_uuid();
    g.owner_id = owner_id;
    g.note_id = in.note_id;
    g.recipient_email = in.recipient_email;
    g.mode = in.mode;
    g.created_at = in.now;
    const bool snapshot = in.mode == "snapshot";
    Stmt st(c,
            "INSERT INTO account_shares (id, owner_id, note_id, recipient_email, recipient_id, mode, "
            "source_title, snapshot_title, snapshot_body, snapshot_date, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // source_title is stored for both modes, because sent() falls back on it once the note is
    // purged. The three snapshot columns stay NULL for a live grant.
    st.bind_all(g.id, owner_id, in.note_id, in.recipient_email, in.recipient_id, in.mode, n->title,
                snapshot ? std::optional<std::string>(n->title) : std::nullopt,
                snapshot ? std::optional<std::string>(n->body_md) : std::nullopt,
                snapshot ? std::optional<std::string>(n->note_date) : std::nullopt, in.now)
        .run();
    if (snapshot) {
      Stmt files(c,
                 "INSERT INTO account_share_files (share_id, attachment_id, filename, content_type, size, data) "
                 "SELECT ?, id, filename, content_type, size, data FROM attachments WHERE account_id = ? AND id = ?");
      // INSERT ... SELECT copies the bytes inside the database. A reference to an attachment the
      // owner does not have selects no row, so it is skipped without failing the grant. The key
      // (share_id, attachment_id) takes each id once, so the loop relies on a list without
      // repeats.
      for (const auto& id : attachments::referenced_attachment_ids(n->body_md)) {
        // A statement has to be reset before it can be bound and run again for the next id.
        files.reset();
        files.bind_all(g.id, owner_id, id).run();
      }
    }
    // The fields not set above keep their defaults, which match the new row: not revoked, no copy,
    // no saved reference. Whether the address matched an account is not part of the result.
    return g;
  });
}

Result<Grant> ShareStore::revoke(const std::string& owner_id, const std::string& grant_id, const std::string& now) {
  return with_writer([&](Connection& c) -> Result<Grant> {
    // The revoked_at IS NULL condition keeps the first revocation time. Revoked at T1 and again at
    // T2, the second update changes nothing and the row read below still says T1.
    Stmt upd(c, "UPDATE account_shares SET revoked_at = ? WHERE id = ? AND owner_id = ? AND revoked_at IS NULL");
    upd.bind_all(now, grant_id, owner_id).run();
    // Selects without regard to revoked_at, so a repeated revoke finds its row and succeeds; only
    // an unknown or foreign grant ends in NotFound.
    Stmt st(c, std::string("SELECT ") + kGrantCols + " FROM account_shares s WHERE s.id = ? AND s.owner_id = ?");
    st.bind_all(grant_id, owner_id);
    if (!st.step()) return Status::NotFound(kGrantMissing);
    return read_grant(st);
  });
}

Result<std::vector<SentGrant>> ShareStore::sent(const std::string& owner_id) {
  return with_reader([&](Connection& c) -> Result<std::vector<SentGrant>> {
    // The LEFT JOIN keeps grants whose note is gone. A purged note gives the stored title and
    // false, a trashed one its current title and false, a live one its current title and true. The
    // n.id test is needed because deleted_at is also NULL when no note was joined.
    Stmt st(c, std::string("SELECT ") + kGrantCols +
                   ", COALESCE(n.title, s.source_title), n.id IS NOT NULL AND n.deleted_at IS NULL "
                   "FROM account_shares s LEFT JOIN notes n ON n.id = s.note_id AND n.account_id = s.owner_id "
                   "WHERE s.owner_id = ? ORDER BY s.created_at DESC, s.id");
    st.bind(1, owner_id);
    std::vector<SentGrant> out;
    while (st.step()) out.push_back({read_grant(st), st.text(9), st.boolean(10)});
    return out;
  });
}

// ------------------------------------------------------------ grants: recipient

Result<std::vector<InboxItem>> ShareStore::inbox(const std::string& recipient_id) {
  // The deleted_at condition belongs in the join, not in WHERE: a trashed note then joins as NULL,
  // which drops its live grants but keeps its snapshots.
  return with_reader([&](Connection& c) -> Result<std::vector<InboxItem>> {
    // A live grant is listed while its source is readable; a snapshot always.
    Stmt st(c, std::string("SELECT ") + kGrantCols +
                   ", CASE WHEN s.mode = 'snapshot' THEN s.snapshot_title ELSE n.title END, a.username, a.email "
                   "FROM account_shares s JOIN accounts a ON a.id = s.owner_id "
                   "LEFT JOIN notes n ON n.id = s.note_id AND n.account_id = s.owner_id AND n.deleted_at IS NULL "
                   "WHERE s.recipient_id = ? AND s.revoked_at IS NULL AND (s.mode = 'snapshot' OR n.id IS NOT NULL) "
                   "ORDER BY s.created_at DESC, s.id");
    st.bind(1, recipient_id);
    std::vector<InboxItem> out;
    while (st.step()) out.push_back({read_grant(st), st.text(9), st.text(10), st.text(11)});
    return out;
  });
}

Result<GrantContent> ShareStore::content(const std::string& recipient_id, const std::string& grant_id) {
  return with_reader([&](Connection& c) -> Result<GrantContent> {
    // The grant is checked first and its content second, in one read; both failures give the same
    // message.
    auto g = grant_in_force(c, recipient_id, grant_id);
    if (!g) return Status::NotFound(kContentMissing);
    auto content = read_content(c, *g);
    if (!content) return Status::NotFound(kContentMissing);
    return *content;
  });
}

Result<SharedFile> ShareStore::attachment(const std::string& recipient_id, const std::string& grant_id,
                                          const std::string& attachment_id) {
  return with_reader([&](Connection& c) -> Result<SharedFile> {
    auto g = grant_in_force(c, recipient_id, grant_id);
    if (!g) return Status::NotFound(kFileMissing);
    auto content = read_content(c, *g);
    if (!content) return Status::NotFound(kFileMissing);
    // The content is loaded even for a file request: a live grant needs its body for the reference
    // check, and a trashed source note must stop its files as well.
    auto file = grant_file(c, *content, attachment_id);
    if (!file) return Status::NotFound(kFileMissing);
    return *file;
  });
}

Result<bool> ShareStore::copy(const std::string& recipient_id, const std::string& grant_id, const NoteWrite& w) {
  return with_writer([&](Connection& c) -> Result<bool> {
    auto g = grant_in_force(c, recipient_id, grant_id);
    if (!g) return Status::NotFound(kContentMissing);
    // Checked inside the write transaction: two copies of one grant cannot both pass.
    if (g->has_copy) return true;
    auto content = read_content(c, *g);
    if (!content) return Status::NotFound(kContentMissing);

    // Each attachment the body refers to becomes an upload of the recipient;
    // the note insert below ties them to the new note (attachment triggers).
    std::map<std::string, std::string> new_ids;
    // note_id starts as NULL because the note does not exist yet. Parameter 9 is used twice, so
    // created_at and unreferenced_since both start at the time of the write.
    Stmt insert(c,
                "INSERT INTO attachments (id, account_id, upload_id, note_id, filename, content_type, "
                "size, sha256, data, created_at, unreferenced_since) "
                "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
    for (const auto& id : attachments::referenced_attachment_ids(content->body_md)) {
      auto file = grant_file(c, *content, id);
      // A file that cannot be read is left out of the copy and gets no entry in new_ids, so the
      // rest of the note is still copied.
      if (!file) continue;
      std::string new_id = random_uuid();
      insert.reset();
      insert.bind(1, new_id)
          .bind(2, recipient_id)
          .bind(3, random_uuid())
          .bind(4, file->filename)
          .bind(5, file->content_type)
          .bind(6, static_cast<std::int64_t>(file->bytes.size()))
          .bind(7, sha256_hex(file->bytes))
          .bind_blob(8, file->bytes)
          .bind(9, w.now)
          .run();
      new_ids[id] = new_id;
    }
    NewNote note;
    note.title = content->title;
    note.note_date = content->note_date;
    // The owner's attachment ids mean nothing in the recipient's account, so addresses must point
    // to the new rows. If A was copied as B, its address becomes /api/attachments/B; for an id
    // that was skipped the callback returns nullopt.
    note.body_md = rewrite_attachment_addresses(content->body_md, [&](const std::string& id) {
      auto it = new_ids.find(id);
      return it == new_ids.end() ? std::nullopt : std::optional<std::string>("/api/attachments/" + it->second);
    });
    // Joins this transaction (one writer connection): the note, its
    // revision, todos and change-log rows commit together with the grant's mark.
    auto made = notes_.create_note(recipient_id, note, w);
    // Leaves before the mark is set, so a failed attempt does not use up the grant's one copy.
    if (!made.ok()) return made.status();
    // A non-NULL copy_note_id is what has_copy reads, so this line makes the next call return true
    // early. The column has no foreign key, so deleting the copied note does not clear it and the
    // grant still counts as copied.
    Stmt mark(c, "UPDATE account_shares SET copy_note_id = ? WHERE id = ?");
    mark.bind_all(made->note.id, grant_id).run();
    return false;
  });
}

Result<bool> ShareStore::set_reference(const std::string& recipient_id, const std::string& grant_id, bool saved) {
  return with_writer([&](Connection& c) -> Result<bool> {
    auto g = grant_in_force(c, recipient_id, grant_id);
    // Availability is tested before the mode, so Conflict is given only to a recipient who can
    // read the grant. Removing a reference passes the same test as saving one.
    if (!g || !read_content(c, *g)) return Status::NotFound(kContentMissing);
    if (g->mode != "live") return Status::Conflict(kSnapshotNoReference);
    // The flag lives on the grant row itself, so saving twice leaves the same state and no
    // separate list has to be kept in step.
    Stmt st(c, "UPDATE account_shares SET reference_saved = ? WHERE id = ?");
    st.bind_all(saved, grant_id).run();
    return saved;
  });
}

}  // namespace mellora::shares
