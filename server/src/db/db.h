// The SQL access layer every store of the service is written against.
//
// Shape:
//  - Connection: one database session of either engine (SQLite file or
//    PostgreSQL server), with statements prepared once per connection and
//    cached by their text.
//  - Stmt: a statement on a connection. SQL is written once for both
//    engines with `?` placeholders (PostgreSQL's `$n` are derived from them),
//    values are bound by position and rows read by column, typed.
//  - Transaction / ReadTransaction: a write transaction (the one writer of
//    the pool, see pool.h) and a read-only one that sees one consistent state.
//  - Pool (pool.h): one writer and a few readers on one database; every
//    store of the service shares the one pool.
// What the engines do differently is asked of the connection (engine()) in
// the few places it matters: table definitions (per-engine migrations),
// text search, and the lock that puts the writers of several service
// instances in one order (PostgreSQL).
//
// Every call throws db::Error on a database failure; the pool turns it into
// Status::Internal at the store's boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mellora::db {

enum class Engine { kSqlite, kPostgres };

struct Error : std::runtime_error {
  Error(const std::string& what, int code, std::string state = {})
      : std::runtime_error(what), code(code), sqlstate(std::move(state)) {}
  int code;              // the SQLite result code (0 for PostgreSQL)
  std::string sqlstate;  // PostgreSQL's SQLSTATE ("" for SQLite)
};

// One prepared statement of a backend. Columns and parameters count from 0
// here; Stmt keeps the 1-based parameter numbers of SQL.
class StmtImpl {
 public:
  virtual ~StmtImpl() = default;
  virtual void bind_text(int i, std::string_view v) = 0;
  virtual void bind_int(int i, std::int64_t v) = 0;
  virtual void bind_null(int i) = 0;
  // REQUIRES: `v` outlives the statement's next step().
  virtual void bind_blob(int i, std::string_view v) = 0;
  virtual bool step() = 0;
  virtual void reset() = 0;
  virtual bool is_null(int col) const = 0;
  virtual std::string text(int col) const = 0;
  // The column's text without a copy where the engine can give one (valid
  // until the next step() or reset()), else copied into `scratch`.
  virtual std::string_view text_view(int col, std::string& scratch) const {
    scratch = text(col);
    return scratch;
  }
  virtual std::int64_t integer(int col) const = 0;
  virtual std::string blob(int col) const = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  virtual Engine engine() const = 0;
  // Runs one or more statements without parameters or rows.
  virtual void exec(const std::string& sql) = 0;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  virtual std::int64_t changes() const = 0;

  // SQL of the transaction statements of this engine.
  virtual const char* begin_write_sql() const = 0;
  virtual const char* begin_read_sql() const = 0;
  // True while a transaction is open on this connection (SQLite: the pool's
  // writer runs several writes in one; see Transaction).
  virtual bool in_transaction() const { return false; }

 protected:
  friend class Stmt;
  // A statement for `sql`, from the connection's cache when one is free.
  virtual StmtImpl* acquire(std::string_view sql) = 0;
  // Gives back what acquire() answered, reset.
  virtual void release(StmtImpl* st) = 0;
};

class Stmt {
 public:
  Stmt(Connection& c, std::string_view sql) : c_(c), st_(c.acquire(sql)) {}
  ~Stmt() { c_.release(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::string_view v) {
    st_->bind_text(i - 1, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, std::int64_t v) {
    st_->bind_int(i - 1, v);
    return *this;
  }
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, const std::optional<std::string>& v) { return v ? bind(i, std::string_view(*v)) : bind_null(i); }
  Stmt& bind_null(int i) {
    st_->bind_null(i - 1);
    return *this;
  }
  // Binds bytes without copying them. REQUIRES: `v` outlives the statement.
  Stmt& bind_blob(int i, std::string_view v) {
    st_->bind_blob(i - 1, v);
    return *this;
  }

  template <class... A>
  Stmt& bind_all(const A&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // True while a row is available.
  bool step() { return st_->step(); }
  // Runs to completion (for statements without rows).
  void run() {
    while (step()) {
    }
  }
  void reset() { st_->reset(); }

  std::string text(int col) const { return st_->text(col); }
  // See StmtImpl::text_view.
  std::string_view text_view(int col, std::string& scratch) const { return st_->text_view(col, scratch); }
  std::optional<std::string> opt_text(int col) const {
    if (st_->is_null(col)) return std::nullopt;
    return st_->text(col);
  }
  bool is_null(int col) const { return st_->is_null(col); }
  std::int64_t integer(int col) const { return st_->integer(col); }
  std::string blob(int col) const { return st_->blob(col); }
  bool boolean(int col) const { return integer(col) != 0; }

 private:
  Connection& c_;
  StmtImpl* st_;
};

// Begins a write transaction on construction (on PostgreSQL this also takes
// the lock that orders the writers of every instance); rolls back unless
// commit() ran. Inside a transaction already open on the connection (the
// pool's writer runs several writes in one transaction) it is a savepoint
// instead: commit() keeps its changes for the enclosing transaction, and
// rolling back undoes only its own.
class Transaction {
 public:
  explicit Transaction(Connection& c) : c_(c), nested_(c.in_transaction()) {
    c_.exec(nested_ ? "SAVEPOINT nested_write" : c_.begin_write_sql());
  }
  ~Transaction() {
    if (!done_) {
      try {
        c_.exec(nested_ ? "ROLLBACK TO nested_write; RELEASE nested_write" : "ROLLBACK");
      } catch (...) {
      }
    }
  }
  void commit() {
    c_.exec(nested_ ? "RELEASE nested_write" : "COMMIT");
    done_ = true;
  }

 private:
  Connection& c_;
  bool nested_;
  bool done_ = false;
};

// A read-only transaction: every statement inside it sees the same
// committed state. Ends (without changes) on destruction.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& c) : c_(c) { c_.exec(c_.begin_read_sql()); }
  ~ReadTransaction() {
    try {
      c_.exec("COMMIT");
    } catch (...) {
    }
  }

 private:
  Connection& c_;
};

// "?" placeholders of `sql` as PostgreSQL's "$1", "$2", ... Quoted texts,
// quoted names and comments are copied unchanged.
std::string numbered_placeholders(std::string_view sql);

}  // namespace mellora::db
