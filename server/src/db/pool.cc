#include "db/pool.h"

#include "db/pg_connection.h"
#include "db/sqlite_connection.h"

#include <algorithm>

namespace mellora::db {

// Copies the WAL back into the database file on a thread and connection of
// its own, once a commit has grown it past kCheckpointPages, and again only
// after another kCheckpointPages have been written (not after every commit:
// a checkpoint costs two fsyncs that compete with the commits).
//
// A passive checkpoint on another thread can never make the WAL start over
// while writes keep coming: SQLite rewinds it only when the writer begins a
// transaction with every frame already copied, and by the time this thread
// is done the writer has committed more. So once this thread has copied the
// bulk, the writer copies the few frames left itself before its next
// transaction (finish()), and that transaction starts the WAL from its
// beginning unless a reader is still on it (then the next round tries again).
class Pool::Checkpointer {
 public:
  Checkpointer(SqliteConnection& writer, const std::string& path) : writer_(writer), conn_(path, false) {
    // Replaces the writer's own automatic checkpoints.
    sqlite3_wal_hook(writer.get(), &Checkpointer::on_commit, this);
    thread_ = std::thread([this] { run(); });
  }
  ~Checkpointer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  // On the writer's thread, outside any transaction: copies what this
  // thread's last checkpoint left, when there is such a checkpoint.
  void finish() {
    if (!finish_due_.exchange(false, std::memory_order_acq_rel)) return;
    int rc = sqlite3_wal_checkpoint_v2(writer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) std::cerr << "checkpoint failed: " << sqlite3_errstr(rc) << std::endl;
  }

 private:
  // The WAL size that starts a checkpoint (SQLite's own default), and the
  // growth after which the next one starts.
  static constexpr int kCheckpointPages = 1000;

  // On the writer's thread, inside its commit.
  static int on_commit(void* self, sqlite3*, const char*, int wal_pages) {
    auto* c = static_cast<Checkpointer*>(self);
    if (wal_pages < c->last_wal_pages_) c->next_at_ = kCheckpointPages;  // the WAL started over
    c->last_wal_pages_ = wal_pages;
    if (wal_pages >= c->next_at_) {
      c->next_at_ = wal_pages + kCheckpointPages;
      {
        std::lock_guard lock(c->mu_);
        c->due_ = true;
      }
      c->cv_.notify_one();
    }
    return SQLITE_OK;
  }

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return due_ || stopping_; });
      if (stopping_) return;
      due_ = false;
      lock.unlock();
      // Passive: copies what no reader still needs, never waits for or
      // blocks the writer; what is left goes with the next one.
      int rc = sqlite3_wal_checkpoint_v2(conn_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY) std::cerr << "checkpoint failed: " << sqlite3_errstr(rc) << std::endl;
      finish_due_.store(true, std::memory_order_release);
      lock.lock();
    }
  }

  SqliteConnection& writer_;
  SqliteConnection conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool due_ = false;
  bool stopping_ = false;
  std::atomic<bool> finish_due_{false};
  // Touched only by the writer's thread (in on_commit).
  int next_at_ = kCheckpointPages;
  int last_wal_pages_ = 0;
  std::thread thread_;
};

Pool::Pool(const std::string& path, int readers, bool create) {
  auto writer = std::make_unique<SqliteConnection>(path, create);
  for (int i = 0; i < readers; ++i) {
    readers_.push_back(std::make_unique<SqliteConnection>(path, false));
    free_readers_.push_back(readers_.back().get());
  }
  checkpointer_ = std::make_unique<Checkpointer>(*writer, path);
  writer_ = std::move(writer);
}

std::shared_ptr<Pool> Pool::postgres(const std::string& url, int readers) {
  std::shared_ptr<Pool> p(new Pool());
  p->writer_ = std::make_unique<PgConnection>(url);
  for (int i = 0; i < readers; ++i) {
    p->readers_.push_back(std::make_unique<PgConnection>(url));
    p->free_readers_.push_back(p->readers_.back().get());
  }
  return p;
}

Pool::~Pool() = default;

namespace {
// The most writes one transaction takes: bounds how long the first of them
// waits for its answer.
constexpr std::size_t kMaxBatch = 64;
}  // namespace

void Pool::submit(WriteUnit& unit) {
  std::unique_lock lock(queue_mu_);
  queue_.push_back(&unit);
  unit.wake.wait(lock, [&] { return unit.done || queue_.front() == &unit; });
  if (unit.done) return;
  // At the head: run what is queued (this write first) as one batch. Writes
  // arriving meanwhile queue behind it for the next one.
  const std::size_t n = std::min(queue_.size(), kMaxBatch);
  std::vector<WriteUnit*> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  lock.unlock();
  run_batch(batch);
  lock.lock();
  writes_ += static_cast<std::int64_t>(n);
  ++commits_;
  // The next batch's head is woken first: the writer stays idle until it
  // runs, while the callers answered here can wait their turn.
  if (queue_.size() > n) queue_[n]->wake.notify_one();
  for (std::size_t i = 0; i < n; ++i) {
    WriteUnit* u = queue_.front();
    queue_.pop_front();
    if (u != &unit) {
      u->done = true;
      u->wake.notify_one();
    }
  }
}

void Pool::run_batch(const std::vector<WriteUnit*>& batch) {
  WriterOwner owner(writer_owner_);
  if (checkpointer_) checkpointer_->finish();
  try {
    Transaction tx(*writer_);
    for (WriteUnit* u : batch) run_unit(*u);
    tx.commit();
  } catch (const Error& e) {
    // Nothing of the batch is kept (the destructor rolled back).
    for (WriteUnit* u : batch) u->batch_error = e.what();
  }
}

void Pool::run_unit(WriteUnit& unit) {
  // Prepared once per connection (from its statement cache), not parsed for
  // every write.
  Stmt(*writer_, "SAVEPOINT batched_write").run();
  bool keep = false;
  try {
    keep = unit.run(unit.context, *writer_);
  } catch (...) {
    unit.thrown = std::current_exception();
  }
  // Some failures (a full disk, an I/O error) end the whole transaction:
  // then nothing of the batch can be committed.
  if (!writer_->in_transaction()) throw Error("write transaction ended by a failed write", SQLITE_ABORT);
  if (!keep) Stmt(*writer_, "ROLLBACK TO batched_write").run();
  Stmt(*writer_, "RELEASE batched_write").run();
}

Pool::WriteCounts Pool::write_counts() const {
  std::lock_guard lock(queue_mu_);
  return WriteCounts{writes_, commits_, static_cast<std::int64_t>(queue_.size())};
}

}  // namespace mellora::db
