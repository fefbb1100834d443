// One writer connection and a pool of reader connections on one database.
// Every store of the service (accounts, notes, attachments, and the module
// stores beside them) shares one pool.
//
// Invariants:
//  1. All writes go through the writer connection, one write at a time, each
//     committed only when the callback's result is ok. On PostgreSQL each
//     write is one transaction that also takes a lock that every instance
//     takes (see PgConnection), so the writes of all instances on the
//     database form one order, as on SQLite.
//  2. SQLite (group commit): writes arriving while another is being
//     committed queue up; the first in the queue runs every queued write,
//     in arrival order, inside one transaction, each in a savepoint of its
//     own (a failing write rolls back only its own changes, and each write
//     sees the changes of those before it), then commits once. No caller
//     gets its result before that commit, and its fsync, has returned; when
//     the commit fails, every write of the batch fails.
//  3. A reader connection is held by exactly one thread at a time; it sees
//     committed state only and never blocks the writer.
//  4. SQLite: commits only append to the WAL; a checkpoint thread with a
//     connection of its own copies it back into the file, once per
//     1,000 pages written. The writer then copies the few frames committed
//     meanwhile itself, before its next transaction, so that the WAL can
//     start over instead of growing while writes keep coming.
// Every member is safe from any thread.
#pragma once

#include "core/status.h"
#include "db/db.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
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
  // On SQLite, `f` may run on another caller's thread (see invariant 2);
  // an exception other than db::Error that it throws reaches its own caller.
  template <class F>
  auto write(const char* what, F&& f) {
    using R = decltype(f(*writer_));
    if (writer_owner_.load() == std::this_thread::get_id()) return f(*writer_);
    if (engine() == Engine::kPostgres) {
      std::lock_guard lock(writer_mu_);
      WriterOwner owner(writer_owner_);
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
    std::optional<R> result;
    auto body = [&](Connection& c) {
      try {
        result.emplace(f(c));
      } catch (const Error& e) {
        std::cerr << what << ": write failed: " << e.what() << std::endl;
        result.emplace(Status::Internal(e.what()));
      }
      return is_ok(*result);
    };
    WriteUnit unit;
    unit.context = &body;
    unit.run = [](void* context, Connection& c) { return (*static_cast<decltype(body)*>(context))(c); };
    submit(unit);
    if (unit.thrown) std::rethrow_exception(unit.thrown);
    if (unit.batch_error && (!result || is_ok(*result))) {
      std::cerr << what << ": write failed: " << *unit.batch_error << std::endl;
      return R(Status::Internal(*unit.batch_error));
    }
    return std::move(*result);
  }

  // Counts of the SQLite write path since the pool opened.
  struct WriteCounts {
    std::int64_t writes = 0;   // writes run through the queue
    std::int64_t commits = 0;  // transactions committed (or tried) for them
    std::int64_t queued = 0;   // writes waiting or running right now
  };
  WriteCounts write_counts() const;

 private:
  class Checkpointer;
  Pool() = default;

  static bool is_ok(const Status& s) { return s.ok(); }
  template <class T>
  static bool is_ok(const Result<T>& r) {
    return r.ok();
  }

  // One queued write: `run` calls the caller's callback (answering whether
  // its changes are kept); the rest is filled in by the thread that runs it.
  struct WriteUnit {
    bool (*run)(void* context, Connection& c) = nullptr;
    void* context = nullptr;
    std::exception_ptr thrown;               // what `run` threw besides db::Error
    std::optional<std::string> batch_error;  // set when its batch did not commit
    bool done = false;
    std::condition_variable wake;
  };
  struct WriterOwner {
    std::atomic<std::thread::id>& id;
    explicit WriterOwner(std::atomic<std::thread::id>& i) : id(i) { id.store(std::this_thread::get_id()); }
    ~WriterOwner() { id.store(std::thread::id()); }
  };
  // Queues `unit` and returns once it is committed or has failed; the
  // caller at the head of the queue runs the batch.
  void submit(WriteUnit& unit);
  void run_batch(const std::vector<WriteUnit*>& batch);
  void run_unit(WriteUnit& unit);

  std::unique_ptr<Connection> writer_;
  std::mutex writer_mu_;  // PostgreSQL: one write at a time
  mutable std::mutex queue_mu_;
  std::deque<WriteUnit*> queue_;  // SQLite: the head's caller runs the batch
  std::int64_t writes_ = 0, commits_ = 0;
  std::atomic<std::thread::id> writer_owner_{};  // the thread inside write(), if any
  std::vector<std::unique_ptr<Connection>> readers_;
  std::vector<Connection*> free_readers_;
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::unique_ptr<Checkpointer> checkpointer_;  // SQLite only
};

}  // namespace mellora::db
