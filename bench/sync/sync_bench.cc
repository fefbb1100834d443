// Full synchronisation and todo writes of the note service, measured next to
// baselines taken in the same run:
//   seed DB           creates an account with 10,000 notes holding 20,000
//                     task items (todos extracted by the service's own code),
//                     in one transaction;
//   measure DB ORIGIN full pull over HTTP (snapshot, then the feed from its
//                     cursor) next to reading the same rows straight from
//                     SQLite; then todo writes next to note PATCHes.
#include "../common/bench_http.h"
#include "app/service_stores.h"
#include "auth/preferences.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "todos/todo_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

using namespace mellora;
using bench::Http;
using nlohmann::json;
using Clk = std::chrono::steady_clock;

namespace {

constexpr int kNotes = 10000;
constexpr const char* kEmail = "bench@example.com";
constexpr const char* kPassword = "bench password 1";

double ms_since(Clk::time_point t) { return std::chrono::duration<double, std::milli>(Clk::now() - t).count(); }

int seed(const std::string& db) {
  auto store = open_service_stores(db);
  if (!store.ok()) return std::cerr << store.status().message() << "\n", 1;
  todos::TodoStore todo_store(*store->notes, store->pool);
  Account a;
  a.id = random_uuid();
  a.username = "bench";
  a.email = a.email_norm = kEmail;
  a.password_hash = PasswordHasher::fast_for_tests().hash(kPassword);
  a.created_at = iso_time(std::chrono::system_clock::now());
  a.email_verified_at = a.created_at;
  if (!store->accounts->create_account(a).ok()) return 1;
  auto t0 = Clk::now();
  // One transaction for the whole seed: the note writes join it.
  auto st = store->pool->write("seed", [&](db::Connection&) -> Status {
    for (int i = 0; i < kNotes; ++i) {
      NewNote nn;
      nn.title = "笔记 " + std::to_string(i);
      char date[32];
      // Days stop at 28, so each pair is a real date in any month: i = 13 gives 2026-02-14. The
      // pairs repeat after 84 notes, so each date holds about 119 of them. The same date serves as
      // the due date of the first task.
      std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + i % 12, 1 + i % 28);
      nn.note_date = date;
      nn.body_md =
          "# 今日记录\n\n今天的天气很好，适合出门散步。The quick brown fox jumps over the lazy dog.\n\n- [ ] 买菜 "
          "@due(" +
          std::string(date) + ")\n- [x] 晨跑 5 公里 !p1\n\n这是一段用于基准测试的正文，长度和普通笔记差不多。";
      auto r = store->notes->create_note(a.id, nn, NoteWrite{iso_time(std::chrono::system_clock::now()), false});
      if (!r.ok()) return r.status();
    }
    return Status::Ok();
  });
  if (!st.ok()) return std::cerr << st.message() << "\n", 1;
  std::cout << "seeded " << kNotes << " notes with " << 2 * kNotes << " todos in " << ms_since(t0) / 1000 << " s\n";
  return 0;
}

// Picks the upper middle of an even count: 5 runs give the third smallest, 100 writes the 51st.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int measure(const std::string& db, const std::string& origin) {
  Http http;
  http.origin = origin;
  auto login = http.call("POST", "/api/auth/login",
                         json{{"email", kEmail}, {"password", kPassword}, {"client_platform", "desktop"}}.dump());
  if (login.first != 200) return std::cerr << "login failed: " << login.second << "\n", 1;

  // Baseline: the same rows read straight from SQLite (every column touched).
  auto pool = std::make_shared<db::Pool>(db, 1, false);
  std::vector<double> direct_ms;
  std::size_t direct_bytes = 0, direct_rows = 0;
  for (int run = 0; run < 5; ++run) {
    auto t0 = Clk::now();
    // Cleared per run, so the figures printed belong to one read and not to the sum of five.
    direct_bytes = direct_rows = 0;
    pool->read("bench", [&](db::Connection& c) {
      // The columns the snapshot sends, for the same account.
      const std::pair<const char*, int> reads[] = {
          {"SELECT id, title, body_md, note_date, source, pinned, client_draft_id, rev, created_at, updated_at, "
           "deleted_at, is_todo_source FROM notes",
           12},
          {"SELECT id, note_id, block_key, content, done, completed_at, due_date, due_time, priority, "
           "recurrence_frequency, recurrence_interval, recurrence_weekday, recurrence_day_of_month, indent_level, "
           "line_index, source_rev, updated_at FROM todos",
           17},
          {"SELECT * FROM todo_occurrences", 12},
          {"SELECT id, note_id, filename, content_type, size, created_at FROM attachments", 6}};
      // cols must match the number of columns in its statement, as the loop asks for fields 0 to
      // cols - 1. For SELECT * that ties it to the table's definition, so a change to those
      // columns needs a new count here.
      for (const auto& [sql, cols] : reads) {
        db::Stmt st(c, sql);
        while (st.step()) {
          ++direct_rows;
          // Asking for each field makes the baseline fetch the values instead of merely stepping
          // over rows. Sizes are those of the text form, so a number counts by its digits.
          for (int i = 0; i < cols; ++i) direct_bytes += st.text(i).size();
        }
      }
      return Status::Ok();
    });
    direct_ms.push_back(ms_since(t0));
  }

  // The pull as the desktop does it: the snapshot, then feed pages from its
  // cursor until has_more is false. Timed without and with parsing the answers.
  std::vector<double> fetch_ms, pull_ms;
  std::size_t pull_bytes = 0, notes = 0, todo_count = 0;
  for (int run = 0; run < 5; ++run) {
    auto t0 = Clk::now();
    auto snap = http.call("GET", "/api/sync/snapshot");
    // fetched adds up the time spent in http.call alone, while t0 runs on through the parsing;
    // this gives the two medians printed below.
    double fetched = ms_since(t0);
    json s = json::parse(snap.second);
    // The feed has to continue from the cursor of this same snapshot, or the pull would not be one
    // connected sequence.
    std::string cursor = s["cursor"];
    pull_bytes = snap.second.size();
    // One feed page is requested even if nothing changed since the snapshot. The bound ends the
    // loop if has_more never turns false: 2000 pages of 500 allow for a million changes.
    for (int pages = 0; pages < 2000; ++pages) {
      auto t1 = Clk::now();
      auto page = http.call("GET", "/api/sync/changes?cursor=" + cursor + "&limit=500");
      fetched += ms_since(t1);
      pull_bytes += page.second.size();
      json p = json::parse(page.second);
      cursor = p["next_cursor"];
      if (!p["has_more"].get<bool>()) break;
    }
    fetch_ms.push_back(fetched);
    pull_ms.push_back(ms_since(t0));
    notes = s["notes"].size();
    todo_count = s["todos"].size();
  }
  double fetch = median(fetch_ms), pull = median(pull_ms), direct = median(direct_ms);
  std::printf(
      "full pull (snapshot + feed over HTTP): %zu notes, %zu todos, %.1f MB; median %.0f ms answers received (goal < "
      "1000 ms), %.0f ms with the answers parsed here\n",
      notes, todo_count, pull_bytes / 1048576.0, fetch, pull);
  std::printf("baseline, the same rows straight from SQLite: %zu rows, %.1f MB of column text, median %.0f ms\n",
              direct_rows, direct_bytes / 1048576.0, direct);
  // Uses the received time, not the parsed one, since the direct read builds no JSON either.
  std::printf("ratio full pull (received) / direct read: %.1fx\n", fetch / direct);

  // Writes: a todo write next to a note PATCH, each on its own note, one at a time.
  auto make = [&](const std::string& body) {
    auto r =
        http.call("POST", "/api/notes", json{{"title", "w"}, {"body_md", body}, {"note_date", "2026-03-01"}}.dump());
    return json::parse(r.second);
  };
  // Two notes with the same text, so both kinds of write work on equal content and neither moves
  // the other's rev.
  json todo_note = make("- [ ] 写周报 @due(2030-01-01)\n- [ ] 买菜");
  json patch_note = make("- [ ] 写周报 @due(2030-01-01)\n- [ ] 买菜");
  // Seeded tasks are all due in 2026, so they don't take up places in this page of 50.
  auto todos_page = json::parse(http.call("GET", "/api/todos?due_date=2030-01-01&limit=50&offset=0").second);
  std::string key;
  // Both new notes hold the same task text, so the note id is needed to pick the right one. An
  // empty key afterwards means no match.
  for (const auto& t : todos_page["items"])
    if (t["note_id"] == todo_note["id"] && t["text"] == "写周报") key = t["block_key"];
  if (key.empty()) return std::cerr << "todo not found\n", 1;
  const int kWrites = 100;
  std::vector<double> todo_ms, patch_ms;
  std::int64_t todo_rev = todo_note["rev"], patch_rev = patch_note["rev"];
  std::string todo_path = "/api/notes/" + todo_note["id"].get<std::string>() + "/todos/" + key;
  std::string patch_path = "/api/notes/" + patch_note["id"].get<std::string>();
  // The two kinds alternate, so changes in machine load or database size touch both alike. Even i
  // completes the task and odd i reopens it: each write is a real change, and the last, i = 99,
  // leaves the task open.
  for (int i = 0; i < kWrites; ++i) {
    auto t0 = Clk::now();
    auto r = http.call("PATCH", todo_path,
                       json{{"expected_source_rev", todo_rev},
                            {"done", i % 2 == 0},
                            {"completion_date", "2026-03-01"},
                            {"operation_id", random_uuid()}}
                           .dump());
    // Stops before the answer is parsed, so the time covers building the request and the round
    // trip.
    todo_ms.push_back(ms_since(t0));
    if (r.first != 200) return std::cerr << "todo write failed: " << r.second << "\n", 1;
    todo_rev = json::parse(r.second)["note"]["rev"];
    t0 = Clk::now();
    std::string body =
        i % 2 == 0 ? "- [x] 写周报 @due(2030-01-01)\n- [ ] 买菜" : "- [ ] 写周报 @due(2030-01-01)\n- [ ] 买菜";
    r = http.call("PATCH", patch_path,
                  json{{"expected_rev", patch_rev}, {"body_md", body}, {"completion_date", "2026-03-01"}}.dump());
    patch_ms.push_back(ms_since(t0));
    if (r.first != 200) return std::cerr << "patch failed: " << r.second << "\n", 1;
    patch_rev = json::parse(r.second)["rev"];
  }
  double tw = median(todo_ms), pw = median(patch_ms);
  std::printf("todo write (complete/reopen with operation id): median %.2f ms over %d\n", tw, kWrites);
  std::printf("baseline note PATCH of the same change: median %.2f ms over %d\n", pw, kWrites);
  std::printf("ratio todo write / note PATCH: %.2fx\n", tw / pw);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!init_crypto()) return 1;
  // Comes before measure builds its Http, which opens a curl handle at once. The exit code is 1
  // for a failed step and 2 for wrong arguments.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 3) return seed(argv[2]);
  if (mode == "measure" && argc == 4) return measure(argv[2], argv[3]);
  std::cerr << "usage: mellora_sync_bench seed DB | measure DB ORIGIN\n";
  return 2;
}
