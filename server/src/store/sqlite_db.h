// Thin RAII helpers over the SQLite C API, used only by the SQLite store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mellora::sqlite {

// Thrown by the helpers on any SQLite error; the store catches it at its
// boundary and turns it into Status::Internal.
struct Error : std::runtime_error {
  Error(const std::string& what, int code) : std::runtime_error(what), code(code) {}
  int code;
};

class Connection {
 public:
  // Opens (creating when asked) the file and applies the connection
  // settings: foreign keys on, busy timeout, WAL + synchronous=FULL.
  Connection(const std::string& path, bool create);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  void exec(const std::string& sql);
  std::int64_t changes() const { return sqlite3_changes(db_); }

 private:
  friend class Stmt;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  sqlite3* db_ = nullptr;
  // Prepared statements by SQL text, reused across calls. Only the thread
  // holding the connection touches it.
  std::unordered_map<std::string, Cached> cache_;
};

class Stmt {
 public:
  Stmt(Connection& c, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, std::int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, const std::optional<std::string>& v);
  Stmt& bind_null(int i);
  // Binds bytes without copying them. REQUIRES: `v` outlives the statement.
  Stmt& bind_blob(int i, std::string_view v);

  template <class... A>
  Stmt& bind_all(const A&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // True while a row is available.
  bool step();
  // Runs to completion (for statements without rows).
  void run();
  void reset();

  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::int64_t integer(int col) const;
  std::string blob(int col) const;
  bool boolean(int col) const { return integer(col) != 0; }

 private:
  Connection& c_;
  sqlite3_stmt* st_ = nullptr;
  Connection::Cached* cached_ = nullptr;  // set when st_ belongs to the cache
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace mellora::sqlite
