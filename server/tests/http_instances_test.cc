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

// Applies the change feed of one account page by page from a cursor, as a
// client's sync does, keeping the last state of each note and todo.
struct FeedReader {
  explicit FeedReader(std::string from) : cursor(std::move(from)) {}

  // Reads one small page; false at its end (or on a failure, kept).
  bool read_page(Client& c) {
    auto r = c.get("/api/sync/changes?cursor=" + cursor + "&limit=7");
    if (r.status != 200) {
      failure = std::to_string(r.status) + " " + r.body;
      return false;
    }
    const json body = r.json();
    // The client's rules: a note's tombstone takes its todos with it, and a
    // note's record those todos of the note from its revision or before.
    for (const auto& item : body["items"]) {
      const std::string id = item["id"];
      if (item["entity"] == "note") {
        const bool gone = item["op"] == "tombstone";
        const std::int64_t rev = gone ? 0 : item["note"]["rev"].get<std::int64_t>();
        std::erase_if(todos, [&](const std::pair<const std::string, json>& t) {
          return t.second["note_id"] == id && (gone || t.second["source_rev"].get<std::int64_t>() <= rev);
        });
        if (gone)
          notes.erase(id);
        else
          notes[id] = item["note"];
      } else if (item["entity"] == "todo") {
        if (item["op"] == "tombstone")
          todos.erase(id);
        else
          todos[id] = item["todo"];
      }
    }
    cursor = body["next_cursor"];
    return body["has_more"].get<bool>();
  }
  bool read_to_end(Client& c) {
    for (int page = 0; page < 1000 && read_page(c);) ++page;
    return failure.empty();
  }
  std::set<std::string> live_notes() const {
    std::set<std::string> out;
    for (const auto& [id, n] : notes)
      if (n["deleted_at"].is_null() && !n.value("is_todo_source", false)) out.insert(id);
    return out;
  }
  // Todos of live notes (a trashed note keeps its todos for a restore).
  std::set<std::string> live_todos() const {
    const std::set<std::string> live = live_notes();
    std::set<std::string> out;
    for (const auto& [id, t] : todos)
      if (live.count(t["note_id"].get<std::string>())) out.insert(id);
    return out;
  }

  std::string cursor, failure;
  std::map<std::string, json> notes, todos;
};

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
// write either instance acknowledged is there afterwards, and readers of
// the change feed from the account's first position (one following it
// during the writes, one starting after them) end with exactly the live
// notes and todos.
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
  // A reader follows the feed on the instance that stays while the writes
  // go on: a row committed after a page was read must never carry a
  // position before that page's end, or this reader would skip it.
  FeedReader follower(first_cursor);
  std::atomic<bool> writing{true};
  std::thread following([&] {
    Client c = owner;
    c.use_port(b.port());
    while (writing && follower.failure.empty()) follower.read_page(c);
  });
  std::this_thread::sleep_for(300ms);
  killed = true;
  a.kill_hard();
  for (auto& t : writers) t.join();
  writing = false;
  following.join();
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
  const json listed = all.json();
  for (const auto& n : listed["items"]) live_notes.insert(n["id"].get<std::string>());
  for (const auto& w : acknowledged) EXPECT_EQ(live_notes.count(w.id), w.trashed ? 0u : 1u) << w.id;
  std::set<std::string> live_todos;
  for (const char* done : {"false", "true"}) {
    auto todos = owner.get(std::string("/api/todos?done=") + done + "&limit=500&offset=0");
    ASSERT_EQ(todos.status, 200) << todos.body;
    const json listed_todos = todos.json();
    for (const auto& t : listed_todos["items"]) live_todos.insert(t["id"].get<std::string>());
  }

  // The reader that followed the feed while the writes went on, brought up
  // to date, and a new reader from the first position.
  ASSERT_TRUE(follower.read_to_end(owner)) << follower.failure;
  FeedReader late(first_cursor);
  ASSERT_TRUE(late.read_to_end(owner)) << late.failure;
  for (const FeedReader* reader : {&follower, &late}) {
    EXPECT_EQ(reader->live_notes(), live_notes);
    EXPECT_EQ(reader->live_todos(), live_todos);
  }
}

}  // namespace
}  // namespace mellora::testing
