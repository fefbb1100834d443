/*
 * Drives a session cache through lookups, inserts and invalidations with the time passed in, so
 * nothing has to sleep. A find that misses fills in a generation number, and the remember that
 * follows hands it back, which lets the cache turn away a value read before an invalidation.
 * Expiry is judged in two ways: an entry's age by time point, its session's end by ISO text.
 */
#include "auth/session_cache.h"

#include <gtest/gtest.h>

namespace mellora {
namespace {

using namespace std::chrono_literals;
using Clock = SessionCache::Clock;

// The username is derived from the account id, so "a1" gives "u-a1" and a hit can be traced back
// to the account that was stored.
std::shared_ptr<const SessionCache::Entry> entry(const std::string& session_id, const std::string& account_id,
                                                 const std::string& expires_at = "2026-02-01T00:00:00.000Z") {
  SessionRecord s{session_id, account_id, "laptop", "web", "2026-01-01T00:00:00.000Z", expires_at};
  Account a;
  a.id = account_id;
  a.username = "u-" + account_id;
  return std::make_shared<const SessionCache::Entry>(s, a);
}

constexpr const char* kNow = "2026-01-05T10:00:00.000Z";

// Both limits are exclusive: with 1000 ms, an entry aged 999 ms is found and one aged 1000 ms is
// not, and a session whose end equals the current time is over. The third case asks after 10 ms,
// so age cannot explain its miss.
TEST(SessionCache, KeepsAnEntryUntilItAgesOutOrItsSessionExpires) {
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::string expires_at;
    std::string now_iso;
    Clock::duration later;
    bool hit;
  } cases[] = {
      {"fresh", "2026-02-01T00:00:00.000Z", kNow, 999ms, true},
      {"aged out", "2026-02-01T00:00:00.000Z", kNow, 1000ms, false},
      {"session expired meanwhile", "2026-01-05T10:00:00.500Z", "2026-01-05T10:00:00.500Z", 10ms, false},
  };
  for (const auto& c : cases) {
    SessionCache cache(1000ms);
    std::uint64_t gen = 0;
    EXPECT_EQ(cache.find("h", kNow, &gen, t0), nullptr) << c.name;
    cache.remember("h", entry("s1", "a1", c.expires_at), gen, t0);
    auto found = cache.find("h", c.now_iso, &gen, t0 + c.later);
    EXPECT_EQ(found != nullptr, c.hit) << c.name;
    if (found) EXPECT_EQ(found->second.username, "u-a1") << c.name;
  }
}

TEST(SessionCache, ForgettingDropsTheAccountsEntriesAndReadsBegunBefore) {
  const Clock::time_point t0{};
  SessionCache cache(1000ms);
  std::uint64_t gen = 0;
  cache.find("a1-laptop", kNow, &gen, t0);
  cache.remember("a1-laptop", entry("s1", "a1"), gen, t0);
  cache.remember("a1-phone", entry("s2", "a1"), gen, t0);
  // Stored with the generation read for a1-laptop and still found below, so the number is not
  // bound to one key.
  cache.remember("a2", entry("s3", "a2"), gen, t0);

  // A read of the store that began before the change must not be kept.
  std::uint64_t before = 0;
  cache.find("a1-tablet", kNow, &before, t0);
  cache.forget_account("a1");
  cache.remember("a1-tablet", entry("s4", "a1"), before, t0);

  // These misses also renew gen, which the later remember of a1-tablet needs to be accepted.
  EXPECT_EQ(cache.find("a1-laptop", kNow, &gen, t0), nullptr);
  EXPECT_EQ(cache.find("a1-phone", kNow, &gen, t0), nullptr);
  EXPECT_EQ(cache.find("a1-tablet", kNow, &gen, t0), nullptr);
  EXPECT_NE(cache.find("a2", kNow, &gen, t0), nullptr);

  // One begun after the change is kept.
  cache.remember("a1-tablet", entry("s4", "a1"), gen, t0);
  EXPECT_NE(cache.find("a1-tablet", kNow, &gen, t0), nullptr);

  cache.forget_all();
  EXPECT_EQ(cache.find("a2", kNow, &gen, t0), nullptr);
}

TEST(SessionCache, StaysWithinItsCapacity) {
  const Clock::time_point t0{};
  // Room for two entries. At 1100 ms h1 is past the 1000 ms limit, while h2 is only 500 ms old.
  SessionCache cache(1000ms, 2);
  std::uint64_t gen = 0;
  cache.find("x", kNow, &gen, t0);
  cache.remember("h1", entry("s1", "a1"), gen, t0);
  cache.remember("h2", entry("s2", "a2"), gen, t0 + 600ms);
  // h1 has aged out by then and makes room; h2 stays.
  cache.remember("h3", entry("s3", "a3"), gen, t0 + 1100ms);
  EXPECT_NE(cache.find("h2", kNow, &gen, t0 + 1100ms), nullptr);
  EXPECT_NE(cache.find("h3", kNow, &gen, t0 + 1100ms), nullptr);
  EXPECT_EQ(cache.find("h1", kNow, &gen, t0 + 1100ms), nullptr);
}

}  // namespace
}  // namespace mellora
