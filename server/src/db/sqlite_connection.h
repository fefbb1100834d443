// The SQLite backend of db::Connection: one connection to a database file.
#pragma once

#include "db/db.h"

#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace mellora::db {

class SqliteConnection final : public Connection {
 public:
  // Opens (creating when asked) the file and applies the connection
  // settings: foreign keys on, busy timeout, WAL + synchronous=FULL, and the
  // SQL functions the schema's triggers call.
  SqliteConnection(const std::string& path, bool create);
  ~SqliteConnection() override;

  Engine engine() const override { return Engine::kSqlite; }
  void exec(const std::string& sql) override;
  std::int64_t changes() const override { return sqlite3_changes(db_); }
  const char* begin_write_sql() const override { return "BEGIN IMMEDIATE"; }
  const char* begin_read_sql() const override { return "BEGIN"; }
  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  sqlite3* get() const { return db_; }

 protected:
  StmtImpl* acquire(std::string_view sql) override;
  void release(StmtImpl* st) override;

 private:
  class Statement;
  sqlite3* db_ = nullptr;
  // Prepared statements by SQL text, reused across calls; only the thread
  // holding the connection touches them.
  std::unordered_map<std::string, Statement*> cache_;
};

}  // namespace mellora::db
