// Every acknowledged write survives the service being killed mid-stream.
#include "service_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace mellora::testing {
namespace {

using nlohmann::json;

TEST(CrashSafety, AcknowledgedWritesSurviveSigkill) {
  Service service;
  service.start();
  Client setup = signed_in_client(service, "crash@example.com");
  json base = setup.post("/api/notes", {{"title", "counter"}, {"body_md", "0"}, {"note_date", "2026-01-05"}}).json();
  std::string counter_path = "/api/notes/" + base["id"].get<std::string>();

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> acked_creates;  // id, title
  long long acked_rev = 1;
  std::atomic<bool> stop{false};

  // Two writers: one creating notes, one patching the same note with the
  // revision it last got acknowledged.
  std::thread creator([&] {
    Client c = setup;
    for (int i = 0; !stop; ++i) {
      std::string title = "note " + std::to_string(i);
      auto r = c.post("/api/notes", {{"title", title},
                                     {"body_md", "x"},
                                     {"note_date", "2026-01-05"},
                                     {"client_draft_id", "d" + std::to_string(i)}});
      if (r.status != 201) break;  // connection refused: the service is gone
      std::lock_guard lock(mu);
      acked_creates.emplace_back(r.json()["id"], title);
    }
  });
  std::thread patcher([&] {
    Client c = setup;
    long long rev = 1;
    while (!stop) {
      auto r = c.patch(counter_path, {{"expected_rev", rev}, {"body_md", std::to_string(rev)}});
      if (r.status != 200) break;
      rev = r.json()["rev"];
      std::lock_guard lock(mu);
      acked_rev = rev;
    }
  });
  // Let a good number of writes through, then kill without warning.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(mu);
    if (acked_creates.size() >= 40 && acked_rev >= 40) break;
  }
  service.kill_hard();
  stop = true;
  creator.join();
  patcher.join();
  ASSERT_GE(acked_creates.size(), 10u);

  service.start();
  Client after = setup;
  after.use_port(service.port());
  ASSERT_EQ(after.get("/api/auth/me").status, 200);  // the session survived too
  for (const auto& [id, title] : acked_creates) {
    auto r = after.get("/api/notes/" + id);
    ASSERT_EQ(r.status, 200) << "acknowledged note lost: " << title;
    EXPECT_EQ(r.json()["title"], title);
  }
  auto counter = after.get(counter_path).json();
  // The last acknowledged PATCH is there; at most one more (sent, applied,
  // not yet acknowledged when the process died) may follow it.
  EXPECT_GE(counter["rev"].get<long long>(), acked_rev);
  EXPECT_LE(counter["rev"].get<long long>(), acked_rev + 1);
  EXPECT_EQ(counter["body_md"], std::to_string(counter["rev"].get<long long>() - 1));
}

}  // namespace
}  // namespace mellora::testing
