#include "db/pool.h"

#include "db/pg_connection.h"
#include "db/sqlite_connection.h"

namespace mellora::db {

// Copies the WAL back into the database file on a thread and connection of
// its own, when a commit has grown it past kCheckpointPages.
class Pool::Checkpointer {
 public:
  Checkpointer(SqliteConnection& writer, const std::string& path) : conn_(path, false) {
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

 private:
  // The WAL size that starts a checkpoint (SQLite's own default).
  static constexpr int kCheckpointPages = 1000;

  static int on_commit(void* self, sqlite3*, const char*, int wal_pages) {
    if (wal_pages >= kCheckpointPages) {
      auto* c = static_cast<Checkpointer*>(self);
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
      lock.lock();
    }
  }

  SqliteConnection conn_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool due_ = false;
  bool stopping_ = false;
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

}  // namespace mellora::db
