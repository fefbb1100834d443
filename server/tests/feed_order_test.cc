// The change feed with writers on several instances of one PostgreSQL
// database: a write that commits later never carries a position a reader
// has already passed.
#include "app/service_stores.h"
#include "db/pg_connection.h"
#include "service_fixture.h"
#include "sync/change_log.h"
#include "sync/feed.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace mellora {
namespace {

using namespace std::chrono_literals;

// Two writers, as two instances would hold them: the first has logged a
// change and not committed yet while the second logs one and commits. A
// page read meanwhile must not move the cursor past the first's change, so
// that once both have committed the reader, going on from its cursor, gets
// both. (Tombstones, since they are listed without reading a record.)
TEST(FeedOrderTest, APageReadDuringAnOpenWriteNeverPassesIt) {
  if (!testing::postgres_run()) GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
  testing::TestDatabase database;
  auto stores = open_service_stores(db::Pool::postgres(database.url(), 2));
  ASSERT_TRUE(stores.ok()) << stores.status().message();
  const std::string account = "account-1";
  db::PgConnection first(database.url()), second(database.url());
  first.exec(
      "INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
      "VALUES ('account-1', 'a', 'a@example.com', 'a@example.com', 'x', '2026-01-01T00:00:00.000Z')");
  sync::Feed feed(stores->pool);
  const std::string start = feed.codec().encode(account, 0);

  for (int round = 0; round < 3; ++round) {
    const std::string early = "early-" + std::to_string(round), late = "late-" + std::to_string(round);
    auto open = std::make_unique<db::Transaction>(first);
    sync::append_change(first, account, "note", early, "tombstone");
    std::atomic<bool> late_committed{false};
    std::thread other([&] {
      db::Transaction tx(second);
      sync::append_change(second, account, "note", late, "tombstone");
      tx.commit();
      late_committed = true;
    });
    std::this_thread::sleep_for(200ms);
    std::set<std::string> seen;
    std::string cursor = start;
    auto read_on = [&] {
      for (bool more = true; more;) {
        auto page = feed.changes(account, cursor, 2);
        ASSERT_TRUE(page.ok()) << page.status().message();
        for (const auto& item : (*page)["items"]) seen.insert(item["id"].get<std::string>());
        cursor = (*page)["next_cursor"];
        more = (*page)["has_more"].get<bool>();
      }
    };
    read_on();
    EXPECT_EQ(seen.count(early), 0u);
    open->commit();
    open.reset();
    other.join();
    EXPECT_TRUE(late_committed);
    read_on();
    EXPECT_EQ(seen.count(early), 1u) << "round " << round;
    EXPECT_EQ(seen.count(late), 1u) << "round " << round;
  }
}

}  // namespace
}  // namespace mellora
