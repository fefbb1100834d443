// The board on years of notes, measured next to a baseline taken in the same
// run:
//   seed DB           creates an account with 10,000 notes over five years
//                     (2022-2026) holding 20,000 task items (todos extracted
//                     by the service's own code), filed under a tree of 24
//                     topics, in one transaction;
//   measure DB ORIGIN p50/p95 over HTTP of the three board calls for a year
//                     range and of a topic-filtered search, next to a bare
//                     SQLite count(*) ... group by note_date over the same
//                     rows.
#include "../common/bench_http.h"
#include "app/service_stores.h"
#include "auth/preferences.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "todos/todo_store.h"
#include "topics/taxonomy_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

using namespace mellora;
using bench::Figures;
using bench::Http;
using bench::percentiles;
using nlohmann::json;
using Clk = std::chrono::steady_clock;

namespace {

// Works in two separate steps on one SQLite file: seed writes the account, topics and notes
// straight through the stores, and measure later logs in to a running service as that account and
// times its answers. The steps share only the database and the constants here, so a changed email
// or password needs a new seed. The bare query is timed first, and its p50 is the divisor for each
// call's ratio. The DB given to measure has to be the file the service reads, or the ratio
// compares different rows.
constexpr int kNotes = 10000;
constexpr int kRuns = 60;
constexpr const char* kEmail = "bench@example.com";
constexpr const char* kPassword = "bench password 1";
constexpr const char* kYearStart = "2025-01-01";
constexpr const char* kYearEnd = "2025-12-31";

double ms_since(Clk::time_point t) { return std::chrono::duration<double, std::milli>(Clk::now() - t).count(); }

// Visits the days in a scattered but repeatable order. 7919 and 1826 share no factor, so 1826
// consecutive values of i hit each day once, and 10,000 notes give every day 5 or 6. i = 1 lands
// on offset 7919 % 1826 = 615, which is 2023-09-08. The largest product, for i = 10,002, is about
// 79 million and fits an int.
std::string day_of(int i) {
  // Spread over 2022-01-01 .. 2026-12-31 (1826 days).
  auto base = std::chrono::sys_days(std::chrono::year{2022} / 1 / 1);
  auto d = std::chrono::year_month_day(base + std::chrono::days((i * 7919) % 1826));
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return out;
}

int seed(const std::string& db) {
  auto store = open_service_stores(db);
  if (!store.ok()) return std::cerr << store.status().message() << "\n", 1;
  todos::TodoStore todo_store(*store->notes, store->pool);
  topics::TaxonomyStore taxonomy(*store->notes, store->pool);
  Account a;
  a.id = random_uuid();
  a.username = "bench";
  a.email = a.email_norm = kEmail;
  a.password_hash = PasswordHasher::fast_for_tests().hash(kPassword);
  a.created_at = iso_time(std::chrono::system_clock::now());
  a.email_verified_at = a.created_at;
  if (!store->accounts->create_account(a).ok()) return 1;
  const std::string now = a.created_at;
  // 4 top-level topics, each with 2 children, each with 2 grandchildren.
  std::vector<std::string> leaves;
  for (int i = 0; i < 4; ++i) {
    auto top = taxonomy.create_topic(a.id, "主题" + std::to_string(i), std::nullopt, now);
    if (!top.ok()) return 1;
    for (int j = 0; j < 2; ++j) {
      auto mid = taxonomy.create_topic(a.id, "子" + std::to_string(j), top->id, now);
      if (!mid.ok()) return 1;
      for (int k = 0; k < 2; ++k) {
        auto leaf = taxonomy.create_topic(a.id, "孙" + std::to_string(k), mid->id, now);
        if (!leaf.ok()) return 1;
        // Only the lowest level is kept: 4 x 2 x 2 = 16 leaves. Notes are linked to these alone,
        // so a search by top-level topic can find them only by way of its descendants.
        leaves.push_back(leaf->id);
      }
    }
  }
  auto t0 = Clk::now();
  auto st = store->pool->write("seed", [&](db::Connection& c) -> Status {
    for (int i = 0; i < kNotes; ++i) {
      NewNote nn;
      nn.title = "笔记 " + std::to_string(i);
      nn.note_date = day_of(i);
      // Since 3 x 7919 % 1826 = 19, the due date falls 19 days after the note's own date, wrapping
      // round to 2022 at the end of the range. Note 0 is dated 2022-01-01 and due 2022-01-20.
      std::string due = day_of(i + 3);
      // The first task is open and carries the due date; the second has none and is done for odd
      // i. That makes 15,000 open and 5,000 done tasks.
      nn.body_md = "# 今日记录\n\n今天的天气很好，适合出门散步。\n\n- [ ] 买菜 @due(" + due + ")\n- [" +
                   std::string(i % 2 ? "x" : " ") + "] 晨跑 5 公里\n\n这是一段用于基准测试的正文。";
      auto r = store->notes->create_note(a.id, nn, NoteWrite{now, false});
      if (!r.ok()) return r.status();
      db::Stmt link(c, "INSERT INTO note_topics (note_id, topic_id) VALUES (?, ?)");
      // Deals notes to leaves in turn: notes 0, 16, 32 go to the first leaf, and each leaf gets
      // 10,000 / 16 = 625.
      link.bind_all(r->note.id, leaves[i % leaves.size()]).run();
    }
    return Status::Ok();
  });
  if (!st.ok()) return std::cerr << st.message() << "\n", 1;
  std::cout << "seeded " << kNotes << " notes with " << 2 * kNotes << " todos over 5 years in " << ms_since(t0) / 1000
            << " s\n";
  return 0;
}

// Calls f once more than it counts, so cold caches and the opening of a connection stay out of the
// figures. With 60 samples, p50 is the 31st smallest and p95 the 57th.
Figures timed(const std::function<void()>& f) {
  f();  // warm
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clk::now();
    f();
    ms.push_back(ms_since(t0));
  }
  return percentiles(ms);
}

int measure(const std::string& db, const std::string& origin) {
  Http http;
  http.origin = origin;
  // The client keeps the cookie from this answer and sends it with the later calls, so login comes
  // first.
  auto login = http.call("POST", "/api/auth/login",
                         json{{"email", kEmail}, {"password", kPassword}, {"client_platform", "web"}}.dump());
  if (login.first != 200) return std::cerr << "login failed: " << login.second << "\n", 1;
  json topics = json::parse(http.call("GET", "/api/taxonomy/topics").second);
  std::string top;
  for (const auto& t : topics)
    if (t["parent_id"].is_null()) top = t["id"];

  // Baseline: a bare count per day of the same notes, straight from SQLite.
  auto pool = std::make_shared<db::Pool>(db, 1, false);
  std::size_t days = 0;
  Figures bare = timed([&] {
    pool->read("bench", [&](db::Connection& c) {
      db::Stmt st(c,
                  "SELECT note_date, count(*) FROM notes WHERE note_date >= ? AND note_date <= ? "
                  "GROUP BY note_date");
      st.bind_all(kYearStart, kYearEnd);
      // Reset on each call, because timed runs this 61 times and the count would add up. The seed
      // puts notes on each day of 2025, which gives 365.
      days = 0;
      while (st.step()) ++days;
      return Status::Ok();
    });
  });

  const std::string range = std::string("start_date=") + kYearStart + "&end_date=" + kYearEnd;
  struct Call {
    const char* what;
    std::string path;
  };
  const Call calls[] = {
      {"/api/board/activity (year)", "/api/board/activity?" + range},
      {"/api/board/notes (year, page of 50)", "/api/board/notes?" + range + "&limit=50&offset=0"},
      {"/api/board/todos (year, page of 100)", "/api/board/todos?" + range + "&limit=100&offset=0"},
      {"/api/notes/search (top-level topic)", "/api/notes/search?topic_id=" + top + "&limit=50&offset=0"},
  };
  std::printf("baseline, bare SQLite count(*) group by note_date over the year: %zu days, p50 %.2f ms, p95 %.2f ms\n",
              days, bare.p50, bare.p95);
  for (const auto& call : calls) {
    std::string sample;
    Figures f = timed([&] {
      auto r = http.call("GET", call.path);
      if (r.first != 200) std::cerr << call.what << " failed: " << r.second << "\n";
      // Keeps the last answer for the row count below; parsing it there stays outside the timing.
      sample = std::move(r.second);
    });
    json j = json::parse(sample);
    long long total = j.contains("total") ? j["total"].get<long long>() : static_cast<long long>(j["days"].size());
    std::printf("%-40s %6lld rows   p50 %7.2f ms  p95 %7.2f ms   ratio p50 to baseline %.1fx\n", call.what, total,
                f.p50, f.p95, f.p50 / bare.p50);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!init_crypto()) return 1;
  // Has to run before the first Http is built, as that opens a curl handle at once. The exit code
  // is 1 for a failed step and 2 for wrong arguments.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 3) return seed(argv[2]);
  if (mode == "measure" && argc == 4) return measure(argv[2], argv[3]);
  std::cerr << "usage: mellora_board_bench seed DB | measure DB ORIGIN\n";
  return 2;
}
