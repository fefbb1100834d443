// The pool's write path: concurrent writes committed together (SQLite) or
// one after another (PostgreSQL). Built into the PostgreSQL test program too
// (MELLORA_POOL_ON_POSTGRES), where the cases that do not depend on group
// commit run on a fresh database of the test cluster.
#include "core/crypto.h"
#include "db/pool.h"
#ifdef MELLORA_POOL_ON_POSTGRES
#include "service_fixture.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mellora::db {
namespace {

namespace fs = std::filesystem;

class PoolWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    dir_ = fs::path(::testing::TempDir()) / ("mellora_pool_" + random_uuid());
    fs::create_directories(dir_);
#ifdef MELLORA_POOL_ON_POSTGRES
    if (!mellora::testing::postgres_run()) GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
    database_ = std::make_unique<mellora::testing::TestDatabase>();
    pool_ = Pool::postgres(database_->url(), 2);
#else
    pool_ = std::make_unique<Pool>((dir_ / "db.sqlite").string(), 2, true);
#endif
    pool_->writer_for_setup().exec("CREATE TABLE rows (seq INTEGER PRIMARY KEY, seen INTEGER NOT NULL)");
  }
  void TearDown() override {
    pool_.reset();
#ifdef MELLORA_POOL_ON_POSTGRES
    database_.reset();
#endif
    fs::remove_all(dir_);
  }
  static bool on_postgres() {
#ifdef MELLORA_POOL_ON_POSTGRES
    return true;
#else
    return false;
#endif
  }

  // Inserts row `seq` holding how many rows the write saw before it.
  static std::int64_t insert_row(Connection& c, int seq) {
    Stmt count(c, "SELECT COUNT(*) FROM rows");
    count.step();
    std::int64_t seen = count.integer(0);
    Stmt(c, "INSERT INTO rows (seq, seen) VALUES (?, ?)").bind_all(seq, seen).run();
    return seen;
  }

  std::vector<std::pair<int, std::int64_t>> committed_rows() {
    auto rows = pool_->read("test", [](Connection& c) -> Result<std::vector<std::pair<int, std::int64_t>>> {
      std::vector<std::pair<int, std::int64_t>> rows;
      Stmt st(c, "SELECT seq, seen FROM rows ORDER BY seq");
      while (st.step()) rows.emplace_back(static_cast<int>(st.integer(0)), st.integer(1));
      return rows;
    });
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<std::pair<int, std::int64_t>>{};
  }

  // Runs `writes[i]` on its own thread, the threads queueing in index order
  // behind a first write that holds the writer until all of them wait: the
  // queued writes form one batch.
  template <class W>
  void run_as_one_batch(int n, W&& write_i) {
    std::atomic<bool> release{false};
    std::thread first([&] {
      auto r = pool_->write("test", [&](Connection&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Status::Ok();
      });
      EXPECT_TRUE(r.ok());
    });
    wait_for_queued(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] { write_i(i); });
      wait_for_queued(2 + i);
    }
    release = true;
    first.join();
    for (auto& t : threads) t.join();
  }

  void wait_for_queued(std::int64_t n) {
    for (int i = 0; i < 5000 && pool_->write_counts().queued < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pool_->write_counts().queued, n);
  }

  fs::path dir_;
#ifdef MELLORA_POOL_ON_POSTGRES
  std::unique_ptr<mellora::testing::TestDatabase> database_;
#endif
  std::shared_ptr<Pool> pool_;
};

TEST_F(PoolWrites, QueuedWritesCommitTogetherInArrivalOrderEachWithItsOwnOutcome) {
  if (on_postgres()) GTEST_SKIP() << "group commit is SQLite's; on PostgreSQL each write commits alone";
  // What each write of the batch does, and what its caller must get.
  enum class Kind { kKept, kRefused, kDatabaseError, kThrows };
  const std::vector<Kind> kinds = {Kind::kKept,          Kind::kRefused, Kind::kKept, Kind::kThrows,
                                   Kind::kDatabaseError, Kind::kKept,    Kind::kKept};
  const int n = static_cast<int>(kinds.size());
  std::vector<Result<std::int64_t>> results(n, Status::Internal("not run"));
  std::vector<bool> threw(n, false);
  const auto before = pool_->write_counts();

  run_as_one_batch(n, [&](int i) {
    try {
      results[i] = pool_->write("test", [&, i](Connection& c) -> Result<std::int64_t> {
        std::int64_t seen = insert_row(c, i);
        switch (kinds[i]) {
          case Kind::kKept:
            return seen * 100 + i;  // distinct per write: it must reach only this caller
          case Kind::kRefused:
            return Status::Conflict("refused");
          case Kind::kDatabaseError:
            c.exec("INSERT INTO no_such_table VALUES (1)");
            return seen;
          case Kind::kThrows:
            throw std::runtime_error("thrown by write " + std::to_string(i));
        }
        return Status::Internal("unreachable");
      });
    } catch (const std::runtime_error& e) {
      threw[i] = true;
      EXPECT_EQ(std::string(e.what()), "thrown by write " + std::to_string(i));
    }
  });

  const auto after = pool_->write_counts();
  EXPECT_EQ(after.writes - before.writes, n + 1);
  EXPECT_EQ(after.commits - before.commits, 2) << "the queued writes did not share one commit";

  // Each kept write saw exactly the kept rows of the writes before it.
  std::vector<std::pair<int, std::int64_t>> expected_rows;
  std::int64_t kept = 0;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    EXPECT_EQ(threw[i], kinds[i] == Kind::kThrows);
    switch (kinds[i]) {
      case Kind::kKept:
        ASSERT_TRUE(results[i].ok()) << results[i].status().message();
        EXPECT_EQ(*results[i], kept * 100 + i);
        expected_rows.emplace_back(i, kept++);
        break;
      case Kind::kRefused:
        EXPECT_EQ(results[i].status().code(), Code::kConflict);
        break;
      case Kind::kDatabaseError:
        EXPECT_EQ(results[i].status().code(), Code::kInternal);
        break;
      case Kind::kThrows:
        EXPECT_EQ(results[i].status().message(), "not run");  // the caller got the exception instead
        break;
    }
  }
  EXPECT_EQ(committed_rows(), expected_rows);
}

TEST_F(PoolWrites, AFailureThatEndsTheTransactionFailsEveryWriteOfItsBatch) {
  if (on_postgres()) GTEST_SKIP() << "group commit is SQLite's; on PostgreSQL each write commits alone";
  const int n = 4;
  std::vector<Status> results(n);
  run_as_one_batch(n, [&](int i) {
    results[i] = pool_->write("test", [&, i](Connection& c) {
      insert_row(c, i);
      if (i == 2) c.exec("ROLLBACK");  // as SQLite does on a full disk or an I/O error
      return Status::Ok();
    });
  });
  for (int i = 0; i < n; ++i) EXPECT_EQ(results[i].code(), Code::kInternal) << "write " << i;
  EXPECT_TRUE(committed_rows().empty());

  // The writer works again afterwards.
  EXPECT_TRUE(
      pool_->write("test", [](Connection& c) { return insert_row(c, 9) == 0 ? Status::Ok() : Status::Internal("x"); })
          .ok());
  EXPECT_EQ(committed_rows().size(), 1u);
}

TEST_F(PoolWrites, NestedWritesAndTransactionsInsideAWriteKeepTheirScope) {
  auto r = pool_->write("test", [&](Connection& c) {
    insert_row(c, 1);
    {
      Transaction inner(c);  // left without commit: undoes only its own row
      insert_row(c, 2);
    }
    {
      Transaction inner(c);
      insert_row(c, 3);
      inner.commit();
    }
    // A write called from inside a write joins it.
    return pool_->write("test", [&](Connection& c2) {
      insert_row(c2, 4);
      return Status::Ok();
    });
  });
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(committed_rows(), (std::vector<std::pair<int, std::int64_t>>{{1, 0}, {3, 1}, {4, 2}}));
}

TEST_F(PoolWrites, ManyConcurrentWritersAllCommittedAndReadableOnReturn) {
  const int threads = 8, per_thread = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      for (int k = 0; k < per_thread; ++k) {
        const int seq = t * per_thread + k;
        ASSERT_TRUE(pool_
                        ->write("test",
                                [&](Connection& c) {
                                  insert_row(c, seq);
                                  return Status::Ok();
                                })
                        .ok());
        // Acknowledged means committed: a reader sees it at once.
        auto visible = pool_->read("test", [&](Connection& c) -> Result<bool> {
          Stmt st(c, "SELECT 1 FROM rows WHERE seq = ?");
          st.bind(1, seq);
          return st.step();
        });
        ASSERT_TRUE(visible.ok() && *visible) << seq;
      }
    });
  }
  for (auto& w : writers) w.join();
  auto rows = committed_rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(threads * per_thread));
  // Each write saw every write committed or batched before it.
  std::vector<std::int64_t> seen;
  for (auto& [seq, s] : rows) seen.push_back(s);
  std::sort(seen.begin(), seen.end());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i));
}

TEST_F(PoolWrites, SustainedWritesLetTheLogStartOver) {
  if (on_postgres()) GTEST_SKIP() << "SQLite's write-ahead log";
  // Four writers without a pause between their writes; each write appends
  // about five pages, about 15 checkpoints' worth in all. The log must start
  // over after each checkpoint instead of growing with every write (a
  // checkpoint that only ever ran beside the writer let it start over at
  // most once here). A restart shows in the log's header: its checkpoint
  // sequence number (bytes 12-15, big-endian) rises by one each time.
  pool_->writer_for_setup().exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
  const std::string data(16 * 1024, 'x');
  const fs::path wal = dir_ / "db.sqlite-wal";
  auto checkpoint_sequence = [&]() -> std::optional<std::uint32_t> {
    std::ifstream in(wal, std::ios::binary);
    unsigned char head[16];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    return std::uint32_t{head[12]} << 24 | std::uint32_t{head[13]} << 16 | std::uint32_t{head[14]} << 8 | head[15];
  };
  std::mutex mu;
  std::set<std::uint32_t> sequences;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int k = 0; k < 750; ++k) {
        auto r = pool_->write("test", [&](Connection& c) {
          Stmt(c, "INSERT INTO blobs (data) VALUES (?)").bind_blob(1, data).run();
          return Status::Ok();
        });
        ASSERT_TRUE(r.ok()) << r.message();
        if (auto seq = checkpoint_sequence()) {
          std::lock_guard lock(mu);
          sequences.insert(*seq);
        }
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_GE(sequences.size(), 6u);
  auto count = pool_->read("test", [](Connection& c) -> Result<std::int64_t> {
    Stmt st(c, "SELECT COUNT(*) FROM blobs");
    st.step();
    return st.integer(0);
  });
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 3000);
}

}  // namespace
}  // namespace mellora::db
