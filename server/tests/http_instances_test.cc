// Black-box tests of several service instances on one PostgreSQL database
// (the deployment behind a load balancer). They run in the PostgreSQL run
// of the suite; a SQLite file has one instance.
#include "service_fixture.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace mellora::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class InstancesHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgres_run()) GTEST_SKIP() << "several instances share a PostgreSQL database only";
    a.start();
    b.start();
  }
  Service a;
  Service b{a.shared_database()};
};

// Counted limits (failed logins of one address, login attempts from one
// client address) hold for requests spread over both instances, sent one
// after another or all at once.
TEST_F(InstancesHttpTest, RateLimitsHoldAcrossInstances) {
  signed_in_client(a, "spread@example.com");
  Client on_a(a), on_b(b);
  // Ten failures per address in 15 minutes, alternating instances.
  std::vector<int> statuses;
  for (int i = 0; i < 12; ++i) {
    Client& c = i % 2 ? on_b : on_a;
    statuses.push_back(
        c.post("/api/auth/login", {{"email", "spread@example.com"}, {"password", "wrong password"}}).status);
  }
  EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 10, 401), 10);
  EXPECT_EQ(statuses[10], 429);
  EXPECT_EQ(statuses[11], 429);
  EXPECT_EQ(
      on_a.post("/api/auth/login", {{"email", "spread@example.com"}, {"password", "correct horse battery"}}).status,
      429);

  // Sixty attempts a minute from one client address: 100 at once from
  // four threads over both instances (unknown addresses, so only the
  // address limit counts). Fourteen attempts were made above: the sign-in,
  // the twelve failures and the refused correct password.
  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Client c(i % 2 ? b : a);
        const std::string email = "nobody" + std::to_string(t) + "-" + std::to_string(i) + "@example.com";
        const int status = c.post("/api/auth/login", {{"email", email}, {"password", "wrong password"}}).status;
        (status == 429 ? refused : answered)++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 60 - 14);
  EXPECT_EQ(refused.load(), 100 - (60 - 14));

  // The window passes on both instances' clocks.
  a.shift_clock(16min);
  b.shift_clock(16min);
  EXPECT_EQ(
      on_b.post("/api/auth/login", {{"email", "spread@example.com"}, {"password", "correct horse battery"}}).status,
      200);
}

// Writers spread over both instances create, edit and trash notes (with
// todos) at once; one instance is killed with SIGKILL in the middle. Every
// write either instance acknowledged is there afterwards, and a reader of
// the change feed from the account's first position ends with exactly the
// live notes and todos.
TEST_F(InstancesHttpTest, AcknowledgedWritesSurviveAKilledInstanceAndTheFeedAddsUp) {
  Client owner = signed_in_client(a, "many@example.com");
  auto start = owner.get("/api/sync/snapshot");
  ASSERT_EQ(start.status, 200) << start.body;
  const std::string first_cursor = start.json()["cursor"];

  struct Written {
    std::string id, body;
    bool trashed = false;
  };
  std::mutex mu;
  std::vector<Written> acknowledged;
  std::atomic<int> unanswered{0};
  std::atomic<bool> killed{false};
  constexpr int kWriters = 4, kNotesEach = 30;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kNotesEach; ++i) {
        // Writers 0 and 1 use instance a until it is gone, then b.
        Service& to = (w < 2 && !killed) ? a : b;
        Client c = owner;
        c.use_port(to.port());
        const std::string tag = std::to_string(w) + "-" + std::to_string(i);
        const std::string body = "正文 " + tag + "\n- [ ] 任务 " + tag;
        auto r = c.post("/api/notes", {{"title", "n" + tag}, {"body_md", body}, {"note_date", "2026-03-01"}});
        if (r.status != 201) {
          ++unanswered;
          continue;
        }
        Written done{r.json()["id"], body};
        if (i % 3 == 1) {
          const std::string edited = body + "\n- [x] 完成 " + tag;
          auto p = c.patch("/api/notes/" + done.id, {{"expected_rev", 1}, {"body_md", edited}});
          if (p.status == 200) done.body = edited;
        } else if (i % 3 == 2) {
          auto d = c.request("DELETE", "/api/notes/" + done.id, json{{"expected_rev", 1}});
          if (d.status == 200) done.trashed = true;
        }
        std::lock_guard lock(mu);
        acknowledged.push_back(done);
      }
    });
  }
  std::this_thread::sleep_for(300ms);
  killed = true;
  a.kill_hard();
  for (auto& t : writers) t.join();
  ASSERT_GT(acknowledged.size(), static_cast<std::size_t>(kWriters * kNotesEach / 2));

  owner.use_port(b.port());
  std::set<std::string> live_notes;
  for (const auto& w : acknowledged) {
    auto n = owner.get("/api/notes/" + w.id);
    ASSERT_EQ(n.status, 200) << w.id;
    EXPECT_EQ(n.json()["body_md"], w.body) << w.id;
    EXPECT_EQ(n.json()["deleted_at"].is_null(), !w.trashed) << w.id;
  }
  // Live notes as the list has them (unacknowledged writes may be there too).
  auto all = owner.get("/api/notes/all?limit=200&offset=0");
  ASSERT_EQ(all.status, 200) << all.body;
  for (const auto& n : all.json()["items"]) live_notes.insert(n["id"].get<std::string>());
  for (const auto& w : acknowledged) EXPECT_EQ(live_notes.count(w.id), w.trashed ? 0u : 1u) << w.id;
  std::set<std::string> live_todos;
  auto todos = owner.get("/api/todos?done=false&limit=500&offset=0");
  ASSERT_EQ(todos.status, 200) << todos.body;
  for (const auto& t : todos.json()["items"]) live_todos.insert(t["id"].get<std::string>());
  auto done_todos = owner.get("/api/todos?done=true&limit=500&offset=0");
  for (const auto& t : done_todos.json()["items"]) live_todos.insert(t["id"].get<std::string>());

  // The feed from the first position, in small pages, applied in order.
  std::map<std::string, json> feed_notes, feed_todos;
  std::string cursor = first_cursor;
  for (int page = 0; page < 1000; ++page) {
    auto r = owner.get("/api/sync/changes?cursor=" + cursor + "&limit=7");
    ASSERT_EQ(r.status, 200) << r.body;
    const json body = r.json();
    for (const auto& item : body["items"]) {
      auto& into = item["entity"] == "note" ? feed_notes : feed_todos;
      if (item["entity"] != "note" && item["entity"] != "todo") continue;
      if (item["op"] == "tombstone")
        into.erase(item["id"].get<std::string>());
      else
        into[item["id"].get<std::string>()] = item[item["entity"].get<std::string>()];
    }
    cursor = body["next_cursor"];
    if (!body["has_more"].get<bool>()) break;
  }
  std::set<std::string> feed_live_notes, feed_live_todos;
  for (const auto& [id, n] : feed_notes)
    if (n["deleted_at"].is_null() && !n.value("is_todo_source", false)) feed_live_notes.insert(id);
  for (const auto& [id, t] : feed_todos) feed_live_todos.insert(id);
  EXPECT_EQ(feed_live_notes, live_notes);
  EXPECT_EQ(feed_live_todos, live_todos);
}

}  // namespace
}  // namespace mellora::testing
