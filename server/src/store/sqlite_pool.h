// One writer connection and a pool of reader connections on one SQLite file.
// Every store on the file (notes and accounts, attachments) shares one pool,
// so the file has exactly one writer.
//
// Invariants:
//  1. All writes go through the writer connection, serialised by writer_mu_,
//     each inside BEGIN IMMEDIATE ... COMMIT; the transaction commits only
//     when the callback's result is ok.
//  2. A reader connection is held by exactly one thread at a time; in WAL
//     mode it sees the last committed state and never blocks the writer.
//  3. Commits only append to the WAL. Copying it back into the database file
//     (tens of MiB after a large note) is done by a checkpoint thread with a
//     connection of its own, so it never holds the writer.
// Every member is safe from any thread.
#pragma once

#include "core/status.h"
#include "store/sqlite_db.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mellora::sqlite {

class ConnectionPool {
 public:
  // Opens the writer (creating the file when `create`) and `readers` reader
  // connections. Throws sqlite::Error.
  ConnectionPool(const std::string& path, int readers, bool create) {
    writer_ = std::make_unique<Connection>(path, create);
    for (int i = 0; i < readers; ++i) {
      readers_.push_back(std::make_unique<Connection>(path, false));
      free_readers_.push_back(readers_.back().get());
    }
    checkpoint_conn_ = std::make_unique<Connection>(path, false);
    // Replaces the writer's own automatic checkpoints.
    sqlite3_wal_hook(writer_->get(), &ConnectionPool::on_commit, this);
    checkpointer_ = std::thread([this] { run_checkpoints(); });
  }
  ~ConnectionPool() {
    {
      std::lock_guard lock(checkpoint_mu_);
      stopping_ = true;
    }
    checkpoint_cv_.notify_one();
    checkpointer_.join();
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The writer connection outside any transaction, for start-up work such as
  // migrations. REQUIRES: no other thread uses the pool yet.
  Connection& writer_for_setup() { return *writer_; }

  // Runs `f(conn)` on a pooled reader; a SQLite failure becomes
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
      ConnectionPool* pool;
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
  // result is ok; a SQLite failure rolls back and becomes Status::Internal.
  // Called again from inside `f` (a store whose write includes another
  // store's write, such as a todo write that saves its note), the inner call
  // joins the transaction in progress: it runs at once, and its failures
  // reach the outer call, which rolls everything back.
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
  // The WAL size that starts a checkpoint (SQLite's own default).
  static constexpr int kCheckpointPages = 1000;

  static int on_commit(void* self, sqlite3*, const char*, int wal_pages) {
    if (wal_pages >= kCheckpointPages) {
      auto* pool = static_cast<ConnectionPool*>(self);
      {
        std::lock_guard lock(pool->checkpoint_mu_);
        pool->checkpoint_due_ = true;
      }
      pool->checkpoint_cv_.notify_one();
    }
    return SQLITE_OK;
  }

  void run_checkpoints() {
    std::unique_lock lock(checkpoint_mu_);
    for (;;) {
      checkpoint_cv_.wait(lock, [&] { return checkpoint_due_ || stopping_; });
      if (stopping_) return;
      checkpoint_due_ = false;
      lock.unlock();
      // Passive: copies what no reader still needs, never waits for or
      // blocks the writer; what is left goes with the next one.
      int rc = sqlite3_wal_checkpoint_v2(checkpoint_conn_->get(), nullptr,
                                         SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        std::cerr << "checkpoint failed: " << sqlite3_errstr(rc) << std::endl;
      lock.lock();
    }
  }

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

  std::unique_ptr<Connection> checkpoint_conn_;
  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool checkpoint_due_ = false;
  bool stopping_ = false;
  std::thread checkpointer_;
};

}  // namespace mellora::sqlite
