/*
 * Wraps one SQLite handle, turning failures to open, prepare, bind, step or exec into Error with
 * SQLite's result code. acquire() hands out a prepared statement, from the cache when it can. The
 * holder binds, steps and reads columns through the StmtImpl interface, then release() resets it
 * for the next user or deletes it. Nothing here locks, so a connection, its cache and its
 * statements belong to one thread at a time.
 */
#include "db/sqlite_connection.h"

#include "attachments/attachment_refs.h"

namespace mellora::db {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  throw Error(what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
}
}  // namespace

class SqliteConnection::Statement final : public StmtImpl {
 public:
  Statement(sqlite3* db, sqlite3_stmt* st, bool cached) : db_(db), st_(st), cached_(cached) {}
  ~Statement() override { sqlite3_finalize(st_); }

  // Parameters count from 0 here but from 1 in SQLite, hence i + 1; columns count from 0 in both.
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go at once.
  void bind_text(int i, std::string_view v) override {
    check(sqlite3_bind_text(st_, i + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  void bind_int(int i, std::int64_t v) override { check(sqlite3_bind_int64(st_, i + 1, v)); }
  void bind_null(int i) override { check(sqlite3_bind_null(st_, i + 1)); }
  // SQLITE_STATIC binds without a copy: the caller's bytes must stay alive and unchanged until the
  // statement is reset or bound anew.
  void bind_blob(int i, std::string_view v) override {
    // A null pointer would store NULL: empty data takes the zero-length form.
    check(v.empty() ? sqlite3_bind_zeroblob(st_, i + 1, 0)
                    : sqlite3_bind_blob64(st_, i + 1, v.data(), v.size(), SQLITE_STATIC));
  }
  bool step() override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, "step");
  }
  void reset() override {
    // Repeats the error of a failed step, which step() has already thrown, so the result is not
    // checked. Clearing the bindings then drops pointers to callers' blobs and leaves every
    // parameter NULL for the next user.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  bool is_null(int col) const override { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string text(int col) const override {
    const unsigned char* p = sqlite3_column_text(st_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
  }
  // Points into SQLite's own buffer, so the unnamed scratch string stays unused. The view ends
  // with the next step or reset. NULL reads as empty; is_null() tells the two apart.
  std::string_view text_view(int col, std::string&) const override {
    const unsigned char* p = sqlite3_column_text(st_, col);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col))};
  }
  std::int64_t integer(int col) const override { return sqlite3_column_int64(st_, col); }
  std::string blob(int col) const override {
    const void* p = sqlite3_column_blob(st_, col);
    if (!p) return {};
    return std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
  }

  bool cached() const { return cached_; }
  bool in_use = false;

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* st_;
  bool cached_;
};

SqliteConnection::SqliteConnection(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed, so
    // the text is copied first.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("open " + path + ": " + msg, rc);
  }
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA foreign_keys = ON");
  exec("PRAGMA journal_mode = WAL");
  exec("PRAGMA synchronous = FULL");
  // Used by the triggers that tie attachments to notes.
  attachments::register_attachment_functions(db_);
}

SqliteConnection::~SqliteConnection() {
  // Statements go before the handle: sqlite3_close_v2 keeps a connection alive while any of its
  // statements is not finalized.
  for (auto& [sql, st] : cache_) delete st;
  sqlite3_close_v2(db_);
}

void SqliteConnection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error("exec: " + msg, rc);
  }
}

StmtImpl* SqliteConnection::acquire(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  // A cached statement already in use, as when a query runs the same SQL inside its own loop, is
  // not shared: stepping it twice would mix the two cursors.
  if (it != cache_.end() && !it->second->in_use) {
    it->second->in_use = true;
    return it->second;
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc, "prepare");
  // Kept only if this SQL has no entry yet and fewer than 256 are stored. Nothing is evicted, so
  // later SQL is prepared on each call and deleted by release().
  const bool keep = it == cache_.end() && cache_.size() < 256;
  auto* st = new Statement(db_, raw, keep);
  if (keep) {
    st->in_use = true;
    cache_.emplace(std::string(sql), st);
  }
  return st;
}

void SqliteConnection::release(StmtImpl* impl) {
  auto* st = static_cast<Statement*>(impl);
  if (st->cached()) {
    st->reset();
    st->in_use = false;
  } else {
    delete st;
  }
}

}  // namespace mellora::db
