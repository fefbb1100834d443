// Every acknowledged write survives the service being killed mid-stream,
// and being stopped while writes are still queued.
#include "service_fixture.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace mellora::testing {
namespace {

using nlohmann::json;

// Writers running against the service until it goes away: `creators` each
// creating notes, `patchers` each patching a note of its own with the
// revision it last got acknowledged. Records what was acknowledged.
class WriteStream {
 public:
  WriteStream(Client setup, int creators, int patchers) : setup_(std::move(setup)) {
    for (int p = 0; p < patchers; ++p) {
      json base = setup_
                      .post("/api/notes",
                            {{"title", "counter " + std::to_string(p)}, {"body_md", "0"}, {"note_date", "2026-01-05"}})
                      .json();
      counters_.push_back(Counter{"/api/notes/" + base["id"].get<std::string>(), 1});
    }
    for (int w = 0; w < creators; ++w) threads_.emplace_back([this, w] { create_notes(w); });
    for (int p = 0; p < patchers; ++p) threads_.emplace_back([this, p] { patch_counter(p); });
  }
  ~WriteStream() { join(); }

  // Lets a good number of writes through (`creates` created notes and
  // `revs` revisions of every counter), or gives up after two seconds.
  void wait_for(std::size_t creates, long long revs) {
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard lock(mu_);
      bool counters_done = true;
      for (const auto& c : counters_) counters_done = counters_done && c.acked_rev >= revs;
      if (acked_creates_.size() >= creates && counters_done) break;
    }
  }

  // After the service went away.
  void join() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::size_t creates() const { return acked_creates_.size(); }

  // Every acknowledged write is in the restarted service.
  void expect_all_present(Client after) {
    ASSERT_EQ(after.get("/api/auth/me").status, 200);  // the session survived too
    for (const auto& [id, title] : acked_creates_) {
      auto r = after.get("/api/notes/" + id);
      ASSERT_EQ(r.status, 200) << "acknowledged note lost: " << title;
      EXPECT_EQ(r.json()["title"], title);
    }
    for (const auto& c : counters_) {
      SCOPED_TRACE(c.path);
      auto counter = after.get(c.path).json();
      // The last acknowledged PATCH is there; at most one more (sent,
      // applied, not yet acknowledged when the process died) may follow it.
      EXPECT_GE(counter["rev"].get<long long>(), c.acked_rev);
      EXPECT_LE(counter["rev"].get<long long>(), c.acked_rev + 1);
      EXPECT_EQ(counter["body_md"], std::to_string(counter["rev"].get<long long>() - 1));
    }
  }

 private:
  struct Counter {
    std::string path;
    long long acked_rev;
  };

  void create_notes(int writer) {
    Client c = setup_;
    for (int i = 0; !stop_; ++i) {
      std::string tag = std::to_string(writer) + "-" + std::to_string(i);
      std::string title = "note " + tag;
      auto r =
          c.post("/api/notes",
                 {{"title", title}, {"body_md", "x"}, {"note_date", "2026-01-05"}, {"client_draft_id", "d" + tag}});
      if (r.status != 201) break;  // connection refused: the service is gone
      std::lock_guard lock(mu_);
      acked_creates_.emplace_back(r.json()["id"], title);
    }
  }

  void patch_counter(int p) {
    Client c = setup_;
    long long rev = 1;
    const std::string path = counters_[p].path;
    while (!stop_) {
      auto r = c.patch(path, {{"expected_rev", rev}, {"body_md", std::to_string(rev)}});
      if (r.status != 200) break;
      rev = r.json()["rev"];
      std::lock_guard lock(mu_);
      counters_[p].acked_rev = rev;
    }
  }

  Client setup_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> acked_creates_;  // id, title
  std::vector<Counter> counters_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct StreamCase {
  const char* name;
  int creators;
  int patchers;
};

class CrashSafety : public ::testing::TestWithParam<StreamCase> {};

// Killed without warning while writes stream in: with one creator and one
// patcher, and with many writers whose writes the service commits together.
TEST_P(CrashSafety, AcknowledgedWritesSurviveSigkill) {
  Service service;
  service.start();
  Client setup = signed_in_client(service, "crash@example.com");
  WriteStream stream(setup, GetParam().creators, GetParam().patchers);
  stream.wait_for(40, 40);
  service.kill_hard();
  stream.join();
  ASSERT_GE(stream.creates(), 10u);

  service.start();
  Client after = setup;
  after.use_port(service.port());
  stream.expect_all_present(after);
}

// Stopped (SIGTERM) while concurrent writes are queued: the service exits
// cleanly and keeps every write it acknowledged.
TEST_P(CrashSafety, AcknowledgedWritesSurviveAStopWithWritesQueued) {
  Service service;
  service.start();
  Client setup = signed_in_client(service, "stop@example.com");
  WriteStream stream(setup, GetParam().creators, GetParam().patchers);
  stream.wait_for(40, 10);
  const auto stop_began = std::chrono::steady_clock::now();
  int status = service.stop();
  const auto stop_took = std::chrono::steady_clock::now() - stop_began;
  stream.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  // The stop waits for the answers of the requests in flight, which take
  // milliseconds; only an answer that is never sent makes it wait out its
  // ten-second limit.
  EXPECT_LT(stop_took, std::chrono::seconds(5));
  ASSERT_GE(stream.creates(), 10u);

  service.start();
  Client after = setup;
  after.use_port(service.port());
  stream.expect_all_present(after);
}

INSTANTIATE_TEST_SUITE_P(Writers, CrashSafety,
                         ::testing::Values(StreamCase{"OneCreatorOnePatcher", 1, 1},
                                           StreamCase{"ConcurrentWriters", 4, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mellora::testing
