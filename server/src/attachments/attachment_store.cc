/*
 * Runs the SQL behind AttachmentStore, each method passing a lambda to the pool's reader or writer
 * and returning what the lambda returns. Selects that answer a record start with kAttachmentCols,
 * so read_attachment can pick the columns by position. An upload enters the table with no note;
 * the triggers on notes link it later, and purge_unreferenced settles the rows they left unlinked
 * by linking or deleting them.
 */
#include "attachments/attachment_store.h"

#include "attachments/attachment_rows.h"
#include "core/crypto.h"
#include "sync/change_log.h"

namespace mellora::attachments {

using attachments::kAttachmentCols;
using attachments::read_attachment;
using db::Connection;
using db::Stmt;

namespace {

// The account is part of the WHERE clause, so a foreign id comes back as nullopt exactly like a
// missing one, and record() turns both into NotFound.
std::optional<AttachmentRecord> find_record(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(c, std::string("SELECT ") + kAttachmentCols + " FROM attachments WHERE account_id = ? AND id = ?");
  st.bind_all(account_id, id);
  if (!st.step()) return std::nullopt;
  return read_attachment(st);
}

}  // namespace

Result<std::unique_ptr<AttachmentStore>> AttachmentStore::open(std::shared_ptr<db::Pool> pool) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<AttachmentStore> s(new AttachmentStore());
  s->pool_ = std::move(pool);
  auto present = s->with_reader([](Connection& c) -> Status {
    // Fails (a database error) when the table is missing: migrations have not run.
    Stmt probe(c, "SELECT COUNT(*) FROM attachments WHERE 1 = 0");
    probe.step();
    return Status::Ok();
  });
  if (!present.ok()) return present;
  return s;
}

Result<std::pair<AttachmentRecord, bool>> AttachmentStore::stage(const std::string& account_id, const NewUpload& u) {
  return with_writer([&](Connection& c) -> Result<std::pair<AttachmentRecord, bool>> {
    {
      // A retried upload ends here with false and the first record. The inner braces destroy this
      // statement before the insert is prepared.
      Stmt existing(
          c, std::string("SELECT ") + kAttachmentCols + " FROM attachments WHERE account_id = ? AND upload_id = ?");
      existing.bind_all(account_id, u.upload_id);
      if (existing.step()) return std::make_pair(read_attachment(existing), false);
    }
    AttachmentRecord r;
    r.id = random_uuid();
    r.account_id = account_id;
    r.filename = u.filename;
    r.content_type = u.content_type;
    r.size = static_cast<std::int64_t>(u.bytes.size());
    r.created_at = u.now;
    // Parameter 9 fills both created_at and unreferenced_since, so the grace period of a fresh
    // upload runs from the upload itself. note_id is NULL, matching the unset note_id of the
    // returned record.
    Stmt insert(c,
                "INSERT INTO attachments (id, account_id, upload_id, note_id, filename, content_type, "
                "size, sha256, data, created_at, unreferenced_since) "
                "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
    insert.bind(1, r.id)
        .bind(2, account_id)
        .bind(3, u.upload_id)
        .bind(4, r.filename)
        .bind(5, r.content_type)
        .bind(6, r.size)
        .bind(7, sha256_hex(std::string(u.bytes)))
        .bind_blob(8, u.bytes)
        .bind(9, u.now)
        .run();
    return std::make_pair(r, true);
  });
}

Result<AttachmentFile> AttachmentStore::read(const std::string& account_id, const std::string& id) {
  return with_reader([&](Connection& c) -> Result<AttachmentFile> {
    Stmt st(c, std::string("SELECT ") + kAttachmentCols + ", data FROM attachments WHERE account_id = ? AND id = ?");
    st.bind_all(account_id, id);
    if (!st.step()) return Status::NotFound("附件不存在。");
    AttachmentFile file;
    file.record = read_attachment(st);
    // kAttachmentCols holds seven columns, 0 to 6, so the appended data column is 7. A column
    // added to that list moves this index.
    file.bytes = st.blob(7);
    return file;
  });
}

Result<AttachmentRecord> AttachmentStore::record(const std::string& account_id, const std::string& id) {
  return with_reader([&](Connection& c) -> Result<AttachmentRecord> {
    auto rec = find_record(c, account_id, id);
    if (!rec) return Status::NotFound("附件不存在。");
    return *rec;
  });
}

Result<std::vector<AttachmentRecord>> AttachmentStore::list_owned(const std::string& account_id) {
  return with_reader([&](Connection& c) -> Result<std::vector<AttachmentRecord>> {
    // Uploads not yet tied to a note are left out; the id settles the order of records created at
    // the same time.
    Stmt st(c, std::string("SELECT ") + kAttachmentCols +
                   " FROM attachments WHERE account_id = ? AND note_id IS NOT NULL ORDER BY created_at, id");
    st.bind(1, account_id);
    std::vector<AttachmentRecord> out;
    while (st.step()) out.push_back(read_attachment(st));
    return out;
  });
}

Result<PurgeCounts> AttachmentStore::purge_unreferenced(const std::string& cutoff, const std::string& now) {
  return with_writer([&](Connection& c) -> Result<PurgeCounts> {
    struct Candidate {
      std::string id;
      std::string account_id;
    };
    // Candidates are collected in full first, so the select is finished before the loop updates
    // and deletes rows of the same table.
    std::vector<Candidate> candidates;
    {
      // Times are compared as text, so cutoff must have the format of the stored ones. A row
      // stamped exactly at the cutoff stays; one without unreferenced_since is judged by
      // created_at.
      Stmt st(c,
              "SELECT id, account_id FROM attachments "
              "WHERE note_id IS NULL AND COALESCE(unreferenced_since, created_at) < ?");
      st.bind(1, cutoff);
      while (st.step()) candidates.push_back({st.text(0), st.text(1)});
    }
    PurgeCounts counts;
    for (const auto& a : candidates) {
      // Both functions give a 1-based position, or 0 when the address is absent. The body is
      // lower-cased because ids are stored in lower case, and the oldest matching note becomes the
      // owner.
      Stmt ref(c, c.engine() == db::Engine::kPostgres
                      ? "SELECT id FROM notes WHERE account_id = ? "
                        "AND strpos(lower(body_md), '/api/attachments/' || ?) > 0 ORDER BY created_at LIMIT 1"
                      : "SELECT id FROM notes WHERE account_id = ? "
                        "AND instr(lower(body_md), '/api/attachments/' || ?) > 0 ORDER BY created_at LIMIT 1");
      ref.bind_all(a.account_id, a.id);
      if (ref.step()) {
        std::string note_id = ref.text(0);
        Stmt link(c, "UPDATE attachments SET note_id = ?, unreferenced_since = NULL WHERE id = ?");
        link.bind_all(note_id, a.id).run();
        // The link triggers fire on writes to notes, not on this update, so the change-log entry
        // has to be added here for the link to show in the feed.
        sync::append_change(c, a.account_id, "attachment", a.id, "upsert");
        ++counts.relinked;
      } else {
        Stmt del(c, "DELETE FROM attachments WHERE id = ?");
        del.bind(1, a.id).run();
        ++counts.deleted;
      }
    }
    return counts;
  });
}

}  // namespace mellora::attachments
