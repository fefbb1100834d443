// The note service at 100,000 notes per account, next to an account of 1,000
// in the same database and the same run:
//   seed DB            creates the two accounts and fills them with generated
//                      notes (note_generator.h) through the store and the todo
//                      module, as the service writes them (plain text, search
//                      index, revisions, todos); prints the seeding rate;
//   measure DB ORIGIN  p50/p95/p99 over HTTP of every list, search and
//                      offline-cache call, sequential and with 8 clients, for
//                      both accounts; the time of a full offline-cache refresh;
//                      the database size per note, per table, and ÷ raw text.
// Each figure is the median over SCALE_ROUNDS rounds (default 3) of
// SCALE_RUNS requests (default 20; each of the 8 clients sends that many).
// SCALE_NOTES makes the big account smaller when seeding (default 100,000).
#include "../common/bench_http.h"
#include "app/service_stores.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "note_generator.h"
#include "todos/todo_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace mellora;
using bench::Figures;
using bench::Http;
using bench::percentiles;
using nlohmann::json;
using Clk = std::chrono::steady_clock;

namespace {

// Compares the same requests on two accounts that differ a hundredfold in size, in steps chosen by
// the first argument. seed fills the accounts in batches through the stores, measure logs in to a
// running service as each of them and runs a table of calls, and storage inspects the database
// file directly, alone or at the end of measure. Index 0 is the big account and index 1 the small
// one in the plans, clients, totals and results alike. Latencies are reduced twice: requests to
// percentiles within a round, then percentiles to medians over the rounds.
constexpr const char* kPassword = "scale bench password";
constexpr int kSpanDays = 1800;  // ~5,000 notes of the big account in the 90-day offline window

// seed starts the account's own NoteGenerator, so texts and random draws repeat from one seeding
// to the next; the dates still move, as they count back from today.
struct AccountPlan {
  const char* email;
  int notes;
  std::uint64_t seed;
};
// The order matters: SCALE_NOTES applies to the first entry, and measure prints index 0 under the
// 100k columns and index 1 under the 1k columns.
const AccountPlan kAccounts[] = {{"big@scale.example", 100000, 1}, {"small@scale.example", 1000, 2}};

double ms_since(Clk::time_point t) { return std::chrono::duration<double, std::milli>(Clk::now() - t).count(); }

// An unset or empty variable gives the fallback. Text that is no number becomes 0 through atoi,
// which measure raises to its minimum of 1 round or 2 runs.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string date_of(std::chrono::sys_days d) {
  std::chrono::year_month_day ymd(d);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return out;
}

int seed(const std::string& db) {
  auto store = open_service_stores(db);
  if (!store.ok()) return std::cerr << store.status().message() << "\n", 1;
  todos::TodoStore todo_store(*store->notes, store->pool);
  // Taken once, so both accounts count back from the same moment and a seeding that runs past
  // midnight doesn't shift its dates.
  const auto now = std::chrono::system_clock::now();
  const auto today = std::chrono::floor<std::chrono::days>(now);
  long long total_notes = 0, raw_bytes = 0;
  auto t0 = Clk::now();
  for (const auto& account_plan : kAccounts) {
    // A copy, because the note count may be overridden. The loop variable has to stay a reference,
    // as the test for the big account compares its address with that of the first array element.
    AccountPlan plan = account_plan;
    // SCALE_NOTES seeds fewer notes in the big account (a quick storage check).
    if (&account_plan == &kAccounts[0]) plan.notes = env_int("SCALE_NOTES", plan.notes);
    Account a;
    a.id = random_uuid();
    a.username = plan.email;
    a.email = a.email_norm = plan.email;
    a.password_hash = PasswordHasher::fast_for_tests().hash(kPassword);
    a.created_at = iso_time(now);
    a.email_verified_at = a.created_at;
    if (Status s = store->accounts->create_account(a); !s.ok()) return std::cerr << s.message() << "\n", 1;
    bench::NoteGenerator gen(plan.seed);
    // Writes happen one every 30 s up to now, so the write order is the
    // order of update times.
    const auto first_write = now - std::chrono::seconds(30LL * plan.notes);
    // One transaction per 1000 notes. With SCALE_NOTES=2500 the batches are 1000, 1000 and 500.
    constexpr int kBatch = 1000;
    for (int from = 0; from < plan.notes; from += kBatch) {
      Status st = store->pool->write("seed", [&](db::Connection&) -> Status {
        for (int i = from; i < std::min(plan.notes, from + kBatch); ++i) {
          // The note lies 0 to 1799 days back and its tasks fall due 0 to 13 days after it. Every
          // draw advances the one generator, so adding, dropping or reordering a draw changes all
          // the notes that follow.
          const auto day = today - std::chrono::days(gen.below(kSpanDays));
          auto g = gen.next(date_of(day + std::chrono::days(gen.below(14))));
          NewNote nn;
          nn.title = g.title;
          nn.body_md = g.body_md;
          nn.note_date = date_of(day);
          raw_bytes += static_cast<long long>(g.title.size() + g.body_md.size());
          // The big account's writes reach back 100,000 x 30 s, about 34.7 days, and the small
          // one's 8 h 20 min. The last note is stamped 30 s before now.
          const std::string when = iso_time(first_write + std::chrono::seconds(30LL * i));
          auto r = store->notes->create_note(a.id, nn, NoteWrite{when, true});
          if (!r.ok()) return r.status();
          // A few pinned notes, a few in the recycle bin.
          if (gen.chance(1) && gen.chance(20)) {
            // Reached with a chance of 1% x 20% = 0.2%, about 200 notes in 100,000. The trash
            // branch below has a draw of its own and takes about 1,000.
            NotePatch pin;
            pin.pinned = true;
            // A note is pinned or trashed, not both, so the rev from create_note is still its
            // latest in either branch. Reusing when keeps update times in write order.
            auto p = store->notes->update_note(a.id, r->note.id, r->note.rev, pin, NoteWrite{when, true});
            if (!p.ok()) return p.status();
          } else if (gen.chance(1)) {
            auto t = store->notes->trash_note(a.id, r->note.id, r->note.rev, NoteWrite{when, true});
            if (!t.ok()) return t.status();
          }
        }
        return Status::Ok();
      });
      if (!st.ok()) return std::cerr << st.message() << "\n", 1;
      total_notes += std::min(kBatch, plan.notes - from);
      if (total_notes % 10000 == 0)
        std::fprintf(stderr, "seeded %lld notes, %.0f notes/s\n", total_notes, total_notes / (ms_since(t0) / 1000));
    }
  }
  const double secs = ms_since(t0) / 1000;
  std::printf("seeding: %lld notes (%.1f MiB of title and body) in %.1f s: %.0f notes/s\n", total_notes,
              raw_bytes / 1048576.0, secs, total_notes / secs);
  return 0;
}

// Sorts its own copy. For an even count it picks the upper of the two middle values, so 4 entries
// give the third. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each percentile gets its own median, so the result may mix rounds: p50/p95 pairs of 10/30, 12/25
// and 11/40 give 11 from the third round and 30 from the first.
Figures median_of(const std::vector<Figures>& rounds) {
  std::vector<double> a, b, c;
  for (const auto& f : rounds) a.push_back(f.p50), b.push_back(f.p95), c.push_back(f.p99);
  return {median(a), median(b), median(c)};
}

// Latencies of `runs` sequential requests (after one to warm up).
Figures sequential(Http& http, const std::string& path, int runs) {
  std::vector<double> ms;
  // Besides warming caches, this opens the connection that the timed requests can then reuse.
  http.call("GET", path);
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clk::now();
    auto r = http.call("GET", path);
    ms.push_back(ms_since(t0));
    if (r.first != 200) std::cerr << path << ": " << r.first << " " << r.second.substr(0, 200) << "\n";
  }
  // With the default 20 runs, p95 is the 19th smallest sample and p99 the slowest, so p99 rests on
  // one request per round.
  return percentiles(ms);
}

// Latencies of 8 clients sending `runs` requests each at once.
Figures concurrent(const Http& proto, const std::string& path, int runs) {
  constexpr int kClients = 8;
  // Sized before the first thread starts and not resized later, so each thread appends to its own
  // inner vector and no lock is needed.
  std::vector<std::vector<double>> per(kClients);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t)
    threads.emplace_back([&, t] {
      // The copy brings the session cookie but a new handle, since two threads must not use one
      // curl handle at once. Its connection is opened within the first timed request, unlike in
      // sequential, where the warm-up pays for that.
      Http http(proto);
      for (int i = 0; i < runs; ++i) {
        auto t0 = Clk::now();
        http.call("GET", path);
        per[t].push_back(ms_since(t0));
      }
    });
  // The threads hold references to locals and parameters, so they must have ended before per is
  // read or the function returns.
  for (auto& th : threads) th.join();
  // Percentiles come from the pooled samples, not from averaged figures per client: 8 x 20 = 160
  // by default, with p95 the 152nd smallest and p99 the 158th.
  std::vector<double> all;
  for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
  return percentiles(all);
}

// path is a function because an offset can depend on how many notes the account has.
struct Call {
  std::string what;
  std::function<std::string(long long total_all)> path;
};

// Three fields of 7 and two spaces make 23 characters, the width of the header columns in measure.
std::string pct(const Figures& f) {
  char out[64];
  std::snprintf(out, sizeof out, "%7.1f %7.1f %7.1f", f.p50, f.p95, f.p99);
  return out;
}

void storage(const std::string& db) {
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
  // Returns the first column of the first row. A statement that fails to prepare, gives no row or
  // yields NULL counts as 0; sqlite3_finalize accepts the null statement a failed prepare leaves.
  auto scalar = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    double v = 0;
    if (sqlite3_prepare_v2(c, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    return v;
  };
  const double notes = scalar("SELECT COUNT(*) FROM notes");
  // length on text counts characters; the cast to BLOB makes it count bytes, 3 for a common
  // Chinese character in UTF-8.
  const double raw = scalar("SELECT SUM(length(CAST(title AS BLOB)) + length(CAST(body_md AS BLOB))) FROM notes");
  const double file = scalar("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  // Free pages belong to the file but hold no data, so they are taken off for the in-use figure.
  const double free_bytes = scalar("SELECT freelist_count * page_size FROM pragma_freelist_count, pragma_page_size");
  std::printf("\nstorage: %.0f notes, raw title and body %.1f MiB (%.0f B per note)\n", notes, raw / 1048576,
              raw / notes);
  std::printf("database file %.1f MiB (%.0f B per note, %.2f x raw text); in use %.1f MiB (%.2f x raw text)\n",
              file / 1048576, file / notes, file / raw, (file - free_bytes) / 1048576, (file - free_bytes) / raw);
  // Pages per table, its indexes and (for full-text tables) its shadow tables.
  sqlite3_stmt* st = nullptr;
  // dbstat has a row per page under the name of the table or index that owns it. The join turns an
  // index name into its table's; sqlite_schema doesn't list itself, so COALESCE keeps the name
  // from dbstat.
  const char* sql =
      "SELECT COALESCE(s.tbl_name, d.name), SUM(d.pgsize) FROM dbstat d "
      "LEFT JOIN sqlite_schema s ON s.name = d.name GROUP BY 1 ORDER BY 2 DESC";
  if (sqlite3_prepare_v2(c, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::printf("(no dbstat in this SQLite: per-table figures skipped)\n");
    sqlite3_close(c);
    return;
  }
  std::map<std::string, double> by_table;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // Full-text data sits in ordinary tables named after the virtual table plus a suffix. The
    // suffix is cut only if the rest names a virtual table: t_data counts towards t if t is one,
    // while a normal table that happens to end in _data keeps its own line.
    for (const char* suffix : {"_data", "_idx", "_docsize", "_content", "_config"})
      if (name.size() > std::strlen(suffix) && name.ends_with(suffix) &&
          scalar(("SELECT COUNT(*) FROM sqlite_schema WHERE name = '" +
                  name.substr(0, name.size() - std::strlen(suffix)) + "' AND sql LIKE 'CREATE VIRTUAL TABLE%'")
                     .c_str()) > 0)
        name = name.substr(0, name.size() - std::strlen(suffix));
    by_table[name] += sqlite3_column_double(st, 1);
  }
  sqlite3_finalize(st);
  // Size comes first in the pair, so the reverse sort puts the largest table on top.
  std::vector<std::pair<double, std::string>> sorted;
  for (auto& [n, b] : by_table) sorted.emplace_back(b, n);
  std::sort(sorted.rbegin(), sorted.rend());
  std::printf("%-28s %10s %10s %8s\n", "table (with its indexes)", "MiB", "B/note", "x raw");
  for (auto& [b, n] : sorted)
    if (b >= 65536) std::printf("%-28s %10.1f %10.0f %8.2f\n", n.c_str(), b / 1048576, b / notes, b / raw);
  sqlite3_close(c);
}

int measure(const std::string& db, const std::string& origin) {
  const int rounds = std::max(1, env_int("SCALE_ROUNDS", 3));
  const int runs = std::max(2, env_int("SCALE_RUNS", 20));
  // If the second emplace_back makes the vector grow, the logged-in first client is copied: it
  // gets a new handle but keeps its cookie, so the session goes on.
  std::vector<Http> clients;
  std::vector<long long> totals;
  for (const auto& plan : kAccounts) {
    clients.emplace_back(origin);
    auto login =
        clients.back().call("POST", "/api/auth/login",
                            json{{"email", plan.email}, {"password", kPassword}, {"client_platform", "web"}}.dump());
    if (login.first != 200) return std::cerr << "login failed: " << login.second << "\n", 1;
    totals.push_back(json::parse(clients.back().call("GET", "/api/notes/all?limit=1&offset=0").second)["total"]);
  }
  const auto today = date_of(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  const std::string month = "/api/notes/calendar/" + std::to_string(std::stoi(today.substr(0, 4))) + "/" +
                            std::to_string(std::stoi(today.substr(5, 2)));
  // Encodes every byte, ASCII included, so no character needs a special case: 会 is E4 BC 9A and
  // becomes %E4%BC%9A. unsigned char matters, as a negative char would print as FFFFFFE4 and be
  // cut off by the 4-byte buffer.
  auto q = [](const char* text) {
    std::string out;
    for (unsigned char ch : std::string(text)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      out += hex;
    }
    return out;
  };
  const std::vector<Call> calls = {
      {"search 会议 (2 characters)",
       [&](long long) { return "/api/notes/search?q=" + q("会议") + "&limit=50&offset=0"; }},
      {"search 2 characters, no match",
       [&](long long) { return "/api/notes/search?q=" + q("馕饕") + "&limit=50&offset=0"; }},
      {"search 数据库 (3 characters)",
       [&](long long) { return "/api/notes/search?q=" + q("数据库") + "&limit=50&offset=0"; }},
      {"search café (folded)", [&](long long) { return "/api/notes/search?q=" + q("CAFÉ") + "&limit=50&offset=0"; }},
      {"search meeting notes",
       [&](long long) { return "/api/notes/search?q=" + q("meeting notes") + "&limit=50&offset=0"; }},
      {"search 会议 page 20", [&](long long) { return "/api/notes/search?q=" + q("会议") + "&limit=50&offset=950"; }},
      {"search dates only (a year)",
       [&](long long) { return "/api/notes/search?start_date=2025-01-01&end_date=2025-12-31&limit=50&offset=0"; }},
      {"recent, 20", [](long long) { return std::string("/api/notes/recent?limit=20&offset=0"); }},
      {"recent, 50 at 5000", [](long long) { return std::string("/api/notes/recent?limit=50&offset=5000"); }},
      {"all, page 1", [](long long) { return std::string("/api/notes/all?limit=50&offset=0"); }},
      {"all, page 200 (small: last)",
       [](long long total) {
         // Offset 9950 at 50 per page is page 200. The small account ends earlier and gets its
         // last page instead: a total of 980 gives offset 930, and fewer than 50 notes give 0.
         return "/api/notes/all?limit=50&offset=" + std::to_string(std::min(9950LL, std::max(0LL, total - 50)));
       }},
      {"offline-cache page of 200",
       [](long long) { return std::string("/api/notes/offline-cache?limit=200&offset=0"); }},
      {"calendar month", [&](long long) { return month; }},
      {"day list", [&](long long) { return "/api/notes?note_date=" + today; }},
  };
  std::printf("%d rounds of %d requests per call; figures are medians over the rounds, in ms (p50 p95 p99)\n", rounds,
              runs);
  std::printf("%-30s %-23s %-23s %7s | %-23s %-23s %7s\n", "call", "100k sequential", "1k sequential", "p95 ÷",
              "100k, 8 clients", "1k, 8 clients", "p95 ÷");
  for (const auto& call : calls) {
    std::vector<Figures> seq[2], par[2];
    long long count[2] = {0, 0};
    // Each round visits both accounts in both modes, so a slow drift of the machine spreads over
    // all four columns instead of falling on one.
    for (int r = 0; r < rounds; ++r)
      for (int a = 0; a < 2; ++a) {
        const std::string path = call.path(totals[a]);
        seq[a].push_back(sequential(clients[a], path, runs));
        par[a].push_back(concurrent(clients[a], path, runs));
        // An extra untimed request finds the row count once. The answer may be an object with a
        // total, a plain array or an object with days; parsing without exceptions leaves the count
        // at 0 for anything else.
        if (r == 0) {
          auto body = json::parse(clients[a].call("GET", path).second, nullptr, false);
          if (body.is_object() && body.contains("total"))
            count[a] = body["total"];
          else if (body.is_array())
            count[a] = static_cast<long long>(body.size());
          else if (body.is_object() && body.contains("days"))
            count[a] = static_cast<long long>(body["days"].size());
        }
      }
    Figures s0 = median_of(seq[0]), s1 = median_of(seq[1]), p0 = median_of(par[0]), p1 = median_of(par[1]);
    std::printf("%-30s %s %s %7.1f | %s %s %7.1f   (rows %lld / %lld)\n", call.what.c_str(), pct(s0).c_str(),
                pct(s1).c_str(), s0.p95 / s1.p95, pct(p0).c_str(), pct(p1).c_str(), p0.p95 / p1.p95, count[0],
                count[1]);
    // Shows each row as soon as it is measured, even when stdout is a pipe or file.
    std::fflush(stdout);
  }
  // A full offline-cache refresh as the client makes it: pages of 200 until
  // the offset reaches the total.
  for (int a = 0; a < 2; ++a) {
    std::vector<double> took;
    long long total = 0;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clk::now();
      long long offset = 0;
      int pages = 0;
      // Advances by the items received, not by 200: 450 notes take requests at offsets 0, 200 and
      // 400. The break on an empty page ends the loop if total is never reached. Parsing counts
      // towards the time.
      do {
        auto body = json::parse(
            clients[a].call("GET", "/api/notes/offline-cache?limit=200&offset=" + std::to_string(offset)).second);
        total = body["total"];
        if (body["items"].empty()) break;
        offset += static_cast<long long>(body["items"].size());
        ++pages;
      } while (offset < total);
      took.push_back(ms_since(t0));
      (void)pages;
    }
    std::printf("full offline-cache refresh, %s: %lld notes in %.0f ms (median of %d)\n", kAccounts[a].email, total,
                median(took), rounds);
  }
  // Comes last, so that walking the whole file doesn't disturb the timed requests.
  storage(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!init_crypto()) return 1;
  // Has to be done before concurrent starts its threads.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 3) return seed(argv[2]);
  if (mode == "measure" && argc == 4) return measure(argv[2], argv[3]);
  if (mode == "storage" && argc == 3) return storage(argv[2]), 0;
  std::cerr << "usage: mellora_scale_bench seed DB | measure DB ORIGIN | storage DB\n";
  return 2;
}
