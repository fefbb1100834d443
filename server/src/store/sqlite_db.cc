/*
 * Opens one SQLite connection, runs prepared statements on it and groups writes in transactions
 * that roll back unless committed. A statement borrows its compiled form from the connection's
 * cache and hands it back when destroyed, so statements must be gone before their connection.
 * Parameters are bound first, then step() moves row by row and the column readers look at the
 * current row. Failing SQLite calls mostly surface as Error with the result code.
 */
#include "store/sqlite_db.h"

#include "attachments/attachment_refs.h"

namespace mellora::sqlite {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  throw Error(what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
}
}  // namespace

Connection::Connection(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, which may exist even after a failed open, so it is copied
    // before the close.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("open " + path + ": " + msg, rc);
  }
  sqlite3_busy_timeout(db_, 10000);
  // SQLite keeps this setting per connection, so it is issued on every open.
  exec("PRAGMA foreign_keys = ON");
  exec("PRAGMA journal_mode = WAL");
  exec("PRAGMA synchronous = FULL");
  // Used by the triggers that tie attachments to notes.
  attachments::register_attachment_functions(db_);
}

Connection::~Connection() {
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error("exec: " + msg, rc);
  }
}

Stmt::Stmt(Connection& c, std::string_view sql) : c_(c) {
  auto it = c.cache_.find(std::string(sql));
  // While one Stmt holds the cached entry, a second with the same text compiles its own copy, so
  // neither disturbs the other's cursor or bindings.
  if (it != c.cache_.end() && !it->second.in_use) {
    cached_ = &it->second;
    cached_->in_use = true;
    st_ = cached_->stmt;
    return;
  }
  int rc = sqlite3_prepare_v3(c.get(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
  if (rc != SQLITE_OK) fail(c.get(), rc, "prepare");
  // Nothing is evicted here: with 256 texts cached, a 257th is compiled for each use and finalized
  // afterwards.
  if (it == c.cache_.end() && c.cache_.size() < 256) {
    cached_ = &c.cache_[std::string(sql)];
    cached_->stmt = st_;
    cached_->in_use = true;
  }
}

Stmt::~Stmt() {
  if (cached_) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    cached_->in_use = false;
  } else {
    sqlite3_finalize(st_);
  }
}

Stmt& Stmt::bind(int i, std::string_view v) {
  int rc = sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(c_.get(), rc, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  int rc = sqlite3_bind_int64(st_, i, v);
  if (rc != SQLITE_OK) fail(c_.get(), rc, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, const std::optional<std::string>& v) {
  return v ? bind(i, std::string_view(*v)) : bind_null(i);
}

Stmt& Stmt::bind_null(int i) {
  int rc = sqlite3_bind_null(st_, i);
  if (rc != SQLITE_OK) fail(c_.get(), rc, "bind");
  return *this;
}

// The bytes are not copied, unlike text: they must outlive the statement's use or the next binding
// of `i`.
Stmt& Stmt::bind_blob(int i, std::string_view v) {
  // A null pointer would store NULL: empty data takes the zero-length form.
  int rc = v.empty() ? sqlite3_bind_zeroblob(st_, i, 0)
                     : sqlite3_bind_blob64(st_, i, v.data(), v.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(c_.get(), rc, "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(c_.get(), rc, "step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  // The result repeats an error step() has already thrown, so it is ignored.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

std::string Stmt::text(int col) const {
  // Fetched before the byte count, since conversion to text can change the length. NULL reads as
  // empty; opt_text() tells them apart.
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
  return text(col);
}

std::int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

std::string Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  if (!p) return {};
  return std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

// Takes the write lock at once, so a later write need not upgrade a read lock.
Transaction::Transaction(Connection& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      c_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  c_.exec("COMMIT");
  // Reached only if COMMIT succeeded; after a throw the destructor still tries to roll back.
  done_ = true;
}

}  // namespace mellora::sqlite
