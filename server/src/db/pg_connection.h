// The PostgreSQL backend of db::Connection (libpq): one session to the
// server, its statements prepared once (by name) and run with their values
// sent apart from the SQL text.
#pragma once

#include "db/db.h"

#include <libpq-fe.h>
#include <string>
#include <unordered_map>

namespace mellora::db {

class PgConnection final : public Connection {
 public:
  // Connects with `url` (a postgres:// address or a libpq key=value text);
  // the session works in UTC. Throws Error without the password.
  explicit PgConnection(const std::string& url);
  ~PgConnection() override;

  Engine engine() const override { return Engine::kPostgres; }
  void exec(const std::string& sql) override;
  std::int64_t changes() const override { return changes_; }
  // Every write transaction of every instance takes one lock first, so
  // writes commit one at a time as with SQLite's single writer: change-log
  // sequence numbers are drawn in commit order, and a note's read-check-
  // write (its rev) cannot interleave with another instance's.
  const char* begin_write_sql() const override { return "BEGIN; SELECT pg_advisory_xact_lock(7306238401)"; }
  const char* begin_read_sql() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"; }
  // As the server tells it: a transaction spoilt by a failed statement is
  // still open (until rolled back, to a savepoint or whole); a lost
  // connection has none (the next one begins after reconnecting).
  bool in_transaction() const override {
    const auto s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }

  PGconn* get() const { return conn_; }

 protected:
  StmtImpl* acquire(std::string_view sql) override;
  void release(StmtImpl* st) override;

 private:
  class Statement;
  friend class Statement;
  // Reconnects a session the server dropped, between transactions only.
  void revive();

  std::string url_;
  PGconn* conn_ = nullptr;
  std::int64_t changes_ = 0;
  bool in_transaction_ = false;
  int next_name_ = 0;
  std::unordered_map<std::string, Statement*> cache_;
};

// The address without its password, for messages.
std::string redacted_url(const std::string& url);

}  // namespace mellora::db
