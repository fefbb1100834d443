// One writer connection and a pool of reader connections on one database.
// Every store of the service (accounts, notes, attachments, and the module
// stores beside them) shares one pool.
//
// Invariants:
//  1. All writes go through the writer connection, serialised by writer_mu_,
//     each inside one write transaction that commits only when the
//     callback's result is ok. On PostgreSQL the transaction also takes a
//     lock that every instance takes (see PgConnection), so the writes of
//     all instances on the database form one order, as on SQLite.
//  2. A reader connection is held by exactly one thread at a time; it sees
//     committed state only and never blocks the writer.
//  3. SQLite: commits only append to the WAL; a checkpoint thread with a
//     connection of its own copies it back into the file, so that never
//     holds the writer.
// Every member is safe from any thread.
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mellora::db {

class Pool {
 public:
  // SQLite: opens the writer (creating the file when `create`), `readers`
  // reader connections and the checkpoint thread. Throws db::Error.
  Pool(const std::string& path, int readers, bool create);
  // PostgreSQL at `url`: one writer and `readers` reader sessions.
  // Throws db::Error (its text never holds the password).
  static std::shared_ptr<Pool> postgres(const std::string& url, int readers);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Engine engine() const { return writer_->engine(); }

  // The writer connection outside any transaction, for start-up work such as
  // migrations. REQUIRES: no other thread uses the pool yet.
  Connection& writer_for_setup() { return *writer_; }

  // Runs `f(conn)` on a pooled reader; a database failure becomes
  // Status::Internal, logged with `what`.
  template <class F>
  auto read(const char* what, F&& f) {
    Connection* conn;
    {
      std::unique_lock lock(pool_mu_);
      pool_cv_.wait(lock, [&] { return !free_readers_.empty(); });
      conn = free_readers_.back();
      free_readers_.pop_back();
    }
    struct GiveBack {
      Pool* pool;
      Connection* c;
      ~GiveBack() {
        {
          std::lock_guard lock(pool->pool_mu_);
          pool->free_readers_.push_back(c);
        }
        pool->pool_cv_.notify_one();
      }
    } give_back{this, conn};
    using R = decltype(f(*conn));
    try {
      return f(*conn);
    } catch (const Error& e) {
      std::cerr << what << ": read failed: " << e.what() << std::endl;
      return R(Status::Internal(e.what()));
    }
  }

  // Runs `f(conn)` on the writer inside one transaction, committed when the
  // result is ok; a database failure rolls back and becomes
  // Status::Internal. Called again from inside `f` (a store whose write
  // includes another store's write, such as a todo write that saves its
  // note), the inner call joins the transaction in progress: it runs at
  // once, and its failures reach the outer call, which rolls everything back.
  template <class F>
  auto write(const char* what, F&& f) {
    using R = decltype(f(*writer_));
    if (writer_owner_.load() == std::this_thread::get_id()) return f(*writer_);
    std::lock_guard lock(writer_mu_);
    struct Owner {
      std::atomic<std::thread::id>& id;
      explicit Owner(std::atomic<std::thread::id>& i) : id(i) { id.store(std::this_thread::get_id()); }
      ~Owner() { id.store(std::thread::id()); }
    } owner(writer_owner_);
    try {
      Transaction tx(*writer_);
      R r = f(*writer_);
      if (is_ok(r)) tx.commit();
      return r;
    } catch (const Error& e) {
      std::cerr << what << ": write failed: " << e.what() << std::endl;
      return R(Status::Internal(e.what()));
    }
  }

 private:
  class Checkpointer;
  Pool() = default;

  static bool is_ok(const Status& s) { return s.ok(); }
  template <class T>
  static bool is_ok(const Result<T>& r) {
    return r.ok();
  }

  std::unique_ptr<Connection> writer_;
  std::mutex writer_mu_;
  std::atomic<std::thread::id> writer_owner_{};  // the thread inside write(), if any
  std::vector<std::unique_ptr<Connection>> readers_;
  std::vector<Connection*> free_readers_;
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::unique_ptr<Checkpointer> checkpointer_;  // SQLite only
};

}  // namespace mellora::db
