/*
 * Keeps attachment records and their bytes in SQLite, using one writer connection and a set of
 * reader connections that are lent out one call at a time. Reads borrow a connection through
 * with_reader; writes queue on writer_mu_ in with_writer and commit only when their lambda answers
 * ok. Both turn sqlite::Error into an Internal status, so the lambdas and BlobStmt can simply
 * throw. An upload is staged without a note, and purge_unreferenced later links it to a note that
 * mentions it or deletes it.
 */
#include "attachments/attachment_store.h"

#include "core/crypto.h"

#include <sqlite3.h>

namespace mellora::attachments {

using sqlite::Connection;
using sqlite::Stmt;

namespace {

// The order is a contract with read_record, which reads by position. AttachmentStore::read spells
// out the same seven columns and adds data as the eighth, so a change here has to be made there
// too.
constexpr const char* kRecordCols = "id, account_id, note_id, filename, content_type, size, created_at";

AttachmentRecord read_record(const Stmt& st) {
  AttachmentRecord r;
  r.id = st.text(0);
  r.account_id = st.text(1);
  r.note_id = st.opt_text(2);
  r.filename = st.text(3);
  r.content_type = st.text(4);
  r.size = st.integer(5);
  r.created_at = st.text(6);
  return r;
}

// A statement with blob access, which the shared helpers do not offer.
class BlobStmt {
 public:
  // When the prepare fails, the throw skips the destructor, but SQLite has then left st_ null and
  // there is nothing to finalize.
  BlobStmt(Connection& c, const char* sql) : c_(c) {
    int rc = sqlite3_prepare_v2(c.get(), sql, -1, &st_, nullptr);
    if (rc != SQLITE_OK) throw sqlite::Error(std::string("prepare: ") + sqlite3_errmsg(c.get()), rc);
  }
  ~BlobStmt() { sqlite3_finalize(st_); }
  BlobStmt(const BlobStmt&) = delete;
  BlobStmt& operator=(const BlobStmt&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary may be passed, as stage
  // does with the hash. An empty string is bound as empty text, not NULL.
  void text(int i, const std::string& v) { check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT)); }
  void integer(int i, std::int64_t v) { check(sqlite3_bind_int64(st_, i, v)); }
  // SQLITE_STATIC means the bytes are not copied: the memory behind v must stay valid and
  // unchanged until the statement has run.
  void blob(int i, std::string_view v) {
    // sqlite3_bind_blob with a null pointer stores NULL: use the zero-length form for empty data.
    check(v.empty() ? sqlite3_bind_zeroblob(st_, i, 0)
                    : sqlite3_bind_blob64(st_, i, v.data(), v.size(), SQLITE_STATIC));
  }
  // True means a row is ready and false means the statement has finished; anything else, such as a
  // constraint failure or a busy database, throws.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw sqlite::Error(std::string("step: ") + sqlite3_errmsg(c_.get()), rc);
  }
  // The text is fetched before its length, because the fetch may convert the value and the byte
  // count must describe the converted form. NULL reads as an empty string, so use column_is_null
  // where the difference matters.
  std::string column_text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_, col));
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }
  bool column_is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::int64_t column_int(int col) const { return sqlite3_column_int64(st_, col); }
  // SQLite gives a null pointer for a zero-length blob, so an empty attachment comes back as an
  // empty string here.
  std::string column_blob(int col) const {
    const void* p = sqlite3_column_blob(st_, col);
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_, col));
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw sqlite::Error(std::string("bind: ") + sqlite3_errmsg(c_.get()), rc);
  }
  // Held to fetch error messages, so the connection must outlive the statement.
  Connection& c_;
  sqlite3_stmt* st_ = nullptr;
};

// Filtering on both values makes another account's id look the same as one that does not exist.
std::optional<AttachmentRecord> find_record(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(c, std::string("SELECT ") + kRecordCols + " FROM attachments WHERE account_id = ? AND id = ?");
  st.bind_all(account_id, id);
  if (!st.step()) return std::nullopt;
  return read_record(st);
}

// Runs on the caller's connection, so the log entry commits or vanishes together with the row
// change it describes.
void log_change(Connection& c, const std::string& account_id, const std::string& id, const char* op,
                const std::string& now) {
  Stmt st(c,
          "INSERT INTO change_log (account_id, entity, entity_id, op, created_at) "
          "VALUES (?, 'attachment', ?, ?, ?)");
  st.bind_all(account_id, id, std::string(op), now).run();
}

}  // namespace

// Lends f a free reader connection, waiting while all are out. The pool needs at least one reader
// or the wait never ends, and f must not call with_reader again: with a single reader it would
// wait for the connection it holds itself. The result type of f must be constructible from a
// Status.
template <class F>
auto AttachmentStore::with_reader(F&& f) {
  Connection* conn;
  {
    std::unique_lock lock(pool_mu_);
    pool_cv_.wait(lock, [this] { return !free_readers_.empty(); });
    conn = free_readers_.back();
    free_readers_.pop_back();
  }
  // The destructor returns the connection on every way out, including exceptions the handler below
  // does not catch. The lock is dropped before the notify, so the woken thread does not run
  // straight into a held mutex.
  struct Return {
    AttachmentStore* s;
    Connection* c;
    ~Return() {
      {
        std::lock_guard lock(s->pool_mu_);
        s->free_readers_.push_back(c);
      }
      s->pool_cv_.notify_one();
    }
  } give_back{this, conn};
  using R = decltype(f(*conn));
  try {
    return f(*conn);
  } catch (const sqlite::Error& e) {
    return R(Status::Internal(std::string("attachments read: ") + e.what()));
  }
}

template <class F>
auto AttachmentStore::with_writer(F&& f) {
  std::lock_guard lock(writer_mu_);
  using R = decltype(f(*writer_));
  try {
    // Declared after the lock, so the transaction ends before another writer can enter.
    sqlite::Transaction tx(*writer_);
    R result = f(*writer_);
    // A refusal returned by f skips the commit just as an exception does, so f can give up halfway
    // by returning a failed result.
    if (result.ok()) tx.commit();
    return result;
  } catch (const sqlite::Error& e) {
    return R(Status::Internal(std::string("attachments write: ") + e.what()));
  }
}

Result<std::unique_ptr<AttachmentStore>> AttachmentStore::open(const std::string& path, int readers) {
  std::unique_ptr<AttachmentStore> s(new AttachmentStore());
  try {
    s->writer_ = std::make_unique<Connection>(path, false);
    for (int i = 0; i < readers; ++i) {
      s->readers_.push_back(std::make_unique<Connection>(path, false));
      // readers_ owns the connections and free_readers_ only points at them. The pointers survive
      // growth of readers_ because each connection has its own heap allocation.
      s->free_readers_.push_back(s->readers_.back().get());
    }
    Stmt probe(*s->writer_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'attachments'");
    if (!probe.step()) return Status::Internal("the attachments table is missing: migrations have not run");
  } catch (const sqlite::Error& e) {
    return Status::Internal(e.what());
  }
  return s;
}

Result<std::pair<AttachmentRecord, bool>> AttachmentStore::stage(const std::string& account_id,
                                                                  const NewUpload& u) {
  return with_writer([&](Connection& c) -> Result<std::pair<AttachmentRecord, bool>> {
    {
      Stmt existing(c, std::string("SELECT ") + kRecordCols +
                           " FROM attachments WHERE account_id = ? AND upload_id = ?");
      existing.bind_all(account_id, u.upload_id);
      // False tells the caller that nothing was inserted; the pair carries the record of the first
      // upload.
      if (existing.step()) return std::make_pair(read_record(existing), false);
    }
    AttachmentRecord r;
    r.id = random_uuid();
    r.account_id = account_id;
    r.filename = u.filename;
    r.content_type = u.content_type;
    r.size = static_cast<std::int64_t>(u.bytes.size());
    r.created_at = u.now;
    // Nine parameters fill eleven columns: note_id is a literal NULL, and ?9 serves as both
    // created_at and unreferenced_since.
    BlobStmt insert(c,
                    "INSERT INTO attachments (id, account_id, upload_id, note_id, filename, content_type, "
                    "size, sha256, data, created_at, unreferenced_since) "
                    "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
    insert.text(1, r.id);
    insert.text(2, account_id);
    insert.text(3, u.upload_id);
    insert.text(4, r.filename);
    insert.text(5, r.content_type);
    insert.integer(6, r.size);
    insert.text(7, sha256_hex(std::string(u.bytes)));
    insert.blob(8, u.bytes);
    insert.text(9, u.now);
    // Executes the insert. A failure throws past the return, and with_writer reports it without
    // committing.
    insert.step();
    return std::make_pair(r, true);
  });
}

Result<AttachmentFile> AttachmentStore::read(const std::string& account_id, const std::string& id) {
  return with_reader([&](Connection& c) -> Result<AttachmentFile> {
    BlobStmt st(c,
                "SELECT id, account_id, note_id, filename, content_type, size, created_at, data "
                "FROM attachments WHERE account_id = ?1 AND id = ?2");
    st.text(1, account_id);
    st.text(2, id);
    if (!st.step()) return Status::NotFound("附件不存在。");
    AttachmentFile file;
    file.record.id = st.column_text(0);
    file.record.account_id = st.column_text(1);
    // The null check comes before the text is read, since SQLite leaves the type undefined after a
    // conversion. An unlinked attachment keeps note_id unset instead of empty.
    if (!st.column_is_null(2)) file.record.note_id = st.column_text(2);
    file.record.filename = st.column_text(3);
    file.record.content_type = st.column_text(4);
    file.record.size = st.column_int(5);
    file.record.created_at = st.column_text(6);
    file.bytes = st.column_blob(7);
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
    // The id breaks ties between equal times, so the order is the same on every call.
    Stmt st(c, std::string("SELECT ") + kRecordCols +
                   " FROM attachments WHERE account_id = ? AND note_id IS NOT NULL ORDER BY created_at, id");
    st.bind(1, account_id);
    std::vector<AttachmentRecord> out;
    while (st.step()) out.push_back(read_record(st));
    return out;
  });
}

Result<PurgeCounts> AttachmentStore::purge_unreferenced(const std::string& cutoff, const std::string& now) {
  return with_writer([&](Connection& c) -> Result<PurgeCounts> {
    struct Candidate {
      std::string id;
      std::string account_id;
    };
    std::vector<Candidate> candidates;
    {
      // The comparison is strict and made on text: a row marked exactly at cutoff survives this
      // run. Rows with no unreferenced_since fall back to created_at.
      Stmt st(c,
              "SELECT id, account_id FROM attachments "
              "WHERE note_id IS NULL AND COALESCE(unreferenced_since, created_at) < ?");
      st.bind(1, cutoff);
      while (st.step()) candidates.push_back({st.text(0), st.text(1)});
    }
    PurgeCounts counts;
    for (const auto& a : candidates) {
      // Looks for the attachment's path in the bodies of the same account's notes before anything
      // is deleted. lower() lets a link typed in capitals count, which relies on stored ids being
      // lower-case.
      Stmt ref(c,
               "SELECT id FROM notes WHERE account_id = ? "
               "AND instr(lower(body_md), '/api/attachments/' || ?) > 0 ORDER BY created_at LIMIT 1");
      ref.bind_all(a.account_id, a.id);
      if (ref.step()) {
        std::string note_id = ref.text(0);
        Stmt link(c, "UPDATE attachments SET note_id = ?, unreferenced_since = NULL WHERE id = ?");
        link.bind_all(note_id, a.id).run();
        // Logged in the same transaction as the link, with now as the entry's time.
        log_change(c, a.account_id, a.id, "upsert", now);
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
