// The rate limiter's counts, in the process and in a PostgreSQL database
// shared by several instances.
#include "app/rate_limiter.h"

#include "app/rate_limit_schema.h"
#include "db/pg_connection.h"
#include "service_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace mellora {
namespace {

using namespace std::chrono_literals;
using testing::TestDatabase;

// One limiter per home: in this process, or in a fresh database.
class RateLimiterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!in_database()) return;
    if (!testing::postgres_run()) GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
    database = std::make_unique<TestDatabase>();
    db::PgConnection setup(database->url());
    setup.exec(app::kRateLimitSchemaPg);
  }
  bool in_database() const { return GetParam(); }
  // A limiter of another instance on the same counts (in the process: the same one).
  std::unique_ptr<RateLimiter> instance() {
    if (!in_database()) return std::make_unique<RateLimiter>();
    return std::make_unique<RateLimiter>(std::make_unique<db::PgConnection>(database->url()));
  }
  std::unique_ptr<TestDatabase> database;
  const RateLimiter::TimePoint t0 = std::chrono::system_clock::time_point(1'800'000'000s);
};

TEST_P(RateLimiterTest, TakeCountsWithinTheWindowOnly) {
  auto limiter = instance();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter->take("k", 3, 60s, t0 + std::chrono::seconds(i))) << i;
  EXPECT_FALSE(limiter->take("k", 3, 60s, t0 + 10s));
  EXPECT_TRUE(limiter->take("other", 3, 60s, t0 + 10s));
  // Refused attempts are not counted: the first event leaves the window at t0+60s.
  EXPECT_FALSE(limiter->take("k", 3, 60s, t0 + 59s));
  EXPECT_TRUE(limiter->take("k", 3, 60s, t0 + 60s));
  EXPECT_FALSE(limiter->take("k", 3, 60s, t0 + 60s));
  EXPECT_FALSE(limiter->take("k", 0, 60s, t0 + 3600s));
}

TEST_P(RateLimiterTest, AllowedRecordAndClear) {
  auto limiter = instance();
  struct Case {
    int recorded;
    std::chrono::seconds later;
    bool allowed;
  };
  const Case cases[] = {{0, 0s, true}, {1, 0s, true}, {2, 0s, false}, {2, 899s, false}, {2, 900s, true}};
  for (const auto& c : cases) {
    const std::string key = "fail:" + std::to_string(c.recorded) + ":" + std::to_string(c.later.count());
    for (int i = 0; i < c.recorded; ++i) limiter->record(key, t0);
    EXPECT_EQ(limiter->allowed(key, 2, 900s, t0 + c.later), c.allowed) << key;
  }
  limiter->record("cleared", t0);
  limiter->record("cleared", t0);
  EXPECT_FALSE(limiter->allowed("cleared", 2, 900s, t0));
  limiter->clear("cleared");
  EXPECT_TRUE(limiter->allowed("cleared", 2, 900s, t0));
}

INSTANTIATE_TEST_SUITE_P(Homes, RateLimiterTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Database" : "Process"; });

// Two instances taking at once from one key in one database: exactly the
// limit is granted, however the attempts interleave.
TEST(SharedRateLimiterTest, ConcurrentInstancesGrantExactlyTheLimit) {
  if (!testing::postgres_run()) GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
  TestDatabase database;
  db::PgConnection(database.url()).exec(app::kRateLimitSchemaPg);
  std::vector<std::unique_ptr<RateLimiter>> instances;
  for (int i = 0; i < 2; ++i)
    instances.push_back(std::make_unique<RateLimiter>(std::make_unique<db::PgConnection>(database.url())));
  const auto now = std::chrono::system_clock::now();
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i)
        if (instances[t]->take("shared", 50, 60s, now + std::chrono::milliseconds(i))) ++granted;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 50);
  for (auto& limiter : instances) EXPECT_FALSE(limiter->take("shared", 50, 60s, now + 1s));
}

}  // namespace
}  // namespace mellora
