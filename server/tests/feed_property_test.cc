// Property of the full synchronisation: whatever the writes, a client that
// applies a snapshot and then the feed from the cursor it holds, in pages of
// any size, ends with exactly the rows of a snapshot taken at the end; and no
// cursor handed out is ever behind an earlier one.
#include "app/service_stores.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "sync/feed.h"
#include "todos/todo_store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace mellora::sync {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The client's full copy, applied by the rules the desktop uses.
struct Replica {
  // Where the next feed page starts. load() takes it from the snapshot and apply() from each page,
  // so it stands for exactly the changes the maps below already hold.
  std::string cursor;
  std::int64_t seq = 0;
  // Keyed by record id with the whole record as value, so comparing two replicas at the end
  // compares each field of each row.
  std::map<std::string, json> notes, todos, occurrences, attachments;

  // Clears first, so a row that is missing from the snapshot cannot linger from an earlier state.
  void load(const json& snap) {
    notes.clear(), todos.clear(), occurrences.clear(), attachments.clear();
    for (const auto& n : snap["notes"]) notes[n["id"]] = n;
    for (const auto& t : snap["todos"]) todos[t["id"]] = t;
    for (const auto& o : snap["todo_occurrences"]) occurrences[o["id"]] = o;
    for (const auto& a : snap["attachments"]) attachments[a["id"]] = a;
    cursor = snap["cursor"];
  }
  // erase() returns the iterator after the removed entry, so the loop steps on only when it keeps
  // one.
  static void drop_of_note(std::map<std::string, json>& m, const std::string& note_id) {
    for (auto it = m.begin(); it != m.end();) it = (*it).second["note_id"] == note_id ? m.erase(it) : std::next(it);
  }
  // Applies the items in feed order, since a later item may replace or remove what an earlier one
  // wrote. The cursor is taken over last, once the whole page is in the maps.
  void apply(const json& page) {
    for (const auto& item : page["items"]) {
      std::string entity = item["entity"], id = item["id"];
      if (item["op"] == "tombstone") {
        // A note's tombstone stands for its dependents too: whatever carries its note_id goes with
        // it, without waiting for tombstones of its own.
        if (entity == "note") {
          notes.erase(id);
          drop_of_note(todos, id);
          drop_of_note(occurrences, id);
          drop_of_note(attachments, id);
        } else if (entity == "todo") {
          todos.erase(id);
        } else if (entity == "todo_occurrence") {
          occurrences.erase(id);
        } else {
          attachments.erase(id);
        }
        continue;
      }
      // An item that is no tombstone and brings no record changes nothing here, though the cursor
      // still moves past it.
      if (!item.contains(entity)) continue;
      const json& rec = item[entity];
      if (entity == "note") {
        for (auto it = todos.begin(); it != todos.end();)
          it = it->second["note_id"] == id && it->second["source_rev"] <= rec["rev"] ? todos.erase(it) : std::next(it);
        notes[id] = rec;
      } else if (entity == "todo") {
        todos[id] = rec;
      } else if (entity == "todo_occurrence") {
        occurrences[id] = rec;
      } else {
        attachments[id] = rec;
      }
    }
    cursor = page["next_cursor"];
  }
};

class FeedPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    fs::path dir = fs::path(::testing::TempDir()) / ("mellora_feed_" + random_uuid());
    fs::create_directories(dir);
    auto opened = open_service_stores((dir / "mellora.db").string());
    ASSERT_TRUE(opened.ok());
    stores = std::move(*opened);
    todos = std::make_unique<todos::TodoStore>(*stores.notes, stores.pool);
    feed = std::make_unique<Feed>(stores.pool);
    for (const char* id : {"acct-1", "acct-2"}) {
      Account a;
      a.id = id;
      a.username = id;
      a.email = a.email_norm = std::string(id) + "@example.com";
      a.password_hash = "x";
      a.created_at = "2026-01-01T00:00:00.000Z";
      ASSERT_TRUE(stores.accounts->create_account(a).ok());
    }
  }
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need a void
  // function.
  json snapshot(const std::string& account) {
    auto s = feed->snapshot(account);
    EXPECT_TRUE(s.ok());
    return json::parse(*s);
  }
  // Turns an opaque cursor into a number that can be ordered. A cursor that does not decode fails
  // the test and yields -1.
  std::int64_t seq_of(const std::string& account, const std::string& cursor) {
    auto s = feed->codec().decode(account, cursor);
    EXPECT_TRUE(s.has_value());
    return s.value_or(-1);
  }

  ServiceStores stores;
  std::unique_ptr<todos::TodoStore> todos;
  std::unique_ptr<Feed> feed;
};

// SetUp runs once for all eight seeds, so each seed adds to the same database and later snapshots
// also carry the rows of earlier seeds.
TEST_F(FeedPropertyTest, SnapshotPlusFeedFromAnyCursorEqualsTheLiveRows) {
  // Lines are drawn with repetition, so one body can hold the same task twice and the same @repeat
  // tag can turn up in several notes.
  const char* kTasks[] = {"buy milk",
                          "call mom @due(2026-01-07)",
                          "fix bike !p1",
                          "写周报",
                          "rent @due(2026-01-31) @repeat(monthly,1,31,0123456789abcdef0123456789abcdef)",
                          "run @due(2026-01-05) @repeat(daily,2,0,fedcba9876543210fedcba9876543210)"};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // A plain remainder instead of a standard distribution, whose results differ between library
    // implementations. n must not be 0; the calls that pass a size check for an empty list first.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Zero to four task lines, about one in three indented and one in four already ticked, with an
    // optional heading and closing line. An empty body is possible.
    auto random_body = [&] {
      std::string body = pick(2) ? "# 记录\n\n" : "";
      int n = pick(5);
      for (int i = 0; i < n; ++i)
        body += std::string(pick(3) ? "" : "  ") + (pick(4) ? "- [ ] " : "- [x] ") + kTasks[pick(6)] + "\n";
      if (pick(2)) body += "\n尾注 " + std::to_string(pick(100));
      return body;
    };
    int clock = 0;
    // Moves on by a second per call, so no two writes of one seed share a time.
    auto now = [&] {
      ++clock;
      return iso_time(std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + clock)));
    };

    std::vector<Replica> replicas;
    // Runs parallel to replicas: entry i is the last position seen for replica i, so both must
    // grow together.
    std::vector<std::int64_t> last_seq;
    std::vector<std::string> ids;
    for (int step = 0; step < 120; ++step) {
      std::string account = pick(6) == 0 ? "acct-2" : "acct-1";  // writes of another account interleave
      int op = pick(10);
      if (op <= 1 || ids.empty()) {
        NewNote nn;
        nn.title = "n" + std::to_string(step);
        nn.body_md = random_body();
        nn.note_date = "2026-01-05";
        auto r = stores.notes->create_note(account, nn, NoteWrite{now(), true});
        ASSERT_TRUE(r.ok());
        // Only acct-1's notes are remembered, because the edits below all run as acct-1.
        if (account == "acct-1") ids.push_back(r->note.id);
      } else {
        const std::string id = ids[pick(static_cast<int>(ids.size()))];
        auto cur = stores.notes->get_note("acct-1", id);
        if (!cur.ok()) continue;  // purged
        if (cur->deleted_at) {
          if (pick(3) == 0) {
            // The cutoff lies beyond any time now() gives, so the age of the trash holds nothing
            // back. The call names no note, so other remembered ids may go stale too; the get_note
            // check above skips those.
            ASSERT_TRUE(stores.notes->purge_trash("9999-01-01T00:00:00.000Z", now()).ok());
          } else {
            ASSERT_TRUE(stores.notes->restore_note("acct-1", id, cur->rev, NoteWrite{now(), false}).ok());
          }
        } else if (op == 2) {
          ASSERT_TRUE(stores.notes->trash_note("acct-1", id, cur->rev, NoteWrite{now(), false}).ok());
        } else if (op <= 5) {
          NotePatch p;
          p.body_md = pick(2) ? random_body() : cur->body_md + "- [ ] " + kTasks[pick(6)] + "\n";
          ASSERT_TRUE(stores.notes->update_note("acct-1", id, cur->rev, p, NoteWrite{now(), true}).ok());
        } else {
          json all = snapshot("acct-1")["todos"];
          std::vector<json> mine;
          for (const auto& t : all)
            if (t["note_id"] == id) mine.push_back(t);
          // Ends the whole step, so no client joins or pulls in it either.
          if (mine.empty()) continue;
          const json& t = mine[pick(static_cast<int>(mine.size()))];
          todos::TodoWrite w;
          w.kind = op == 6   ? todos::WriteKind::kToggle
                   : op == 7 ? todos::WriteKind::kPin
                   : op == 8 ? todos::WriteKind::kDelete
                             : todos::WriteKind::kSchedule;
          w.note_id = id;
          w.block_key = t["block_key"];
          w.expected_source_rev = cur->rev;
          // The opposite of the present state, so a toggle is a real change.
          w.done = !t["done"].get<bool>();
          w.completion_date = "2026-01-10";
          w.pinned = pick(2);
          // Gives 2026-01-10 to 2026-01-19.
          w.schedule.due_date = "2026-01-1" + std::to_string(pick(10));
          w.now = now();
          // Half the writes carry an operation id. Seed and step make it unique, as in op-3-17, so
          // no write repeats an earlier one's id.
          if (pick(2)) w.operation_id = "op-" + std::to_string(seed) + "-" + std::to_string(step);
          auto r = todos->write("acct-1", w);
          ASSERT_TRUE(r.ok()) << r.status().message();
          // Undo a completed period now and then.
          if (pick(4) == 0) {
            // Read again after the write, which may itself have added an occurrence.
            json occs = snapshot("acct-1")["todo_occurrences"];
            for (const auto& o : occs) {
              if (!o["reopened_at"].is_null()) continue;
              // The occurrence may belong to another note than the one just written, so that
              // note's own revision is fetched.
              auto n = stores.notes->get_note("acct-1", o["note_id"]);
              if (!n.ok() || n->deleted_at) continue;
              todos::TodoWrite u;
              u.kind = todos::WriteKind::kReopen;
              u.occurrence_id = o["id"];
              u.expected_source_rev = n->rev;
              u.now = now();
              auto ur = todos->write("acct-1", u);
              EXPECT_TRUE(ur.ok() || ur.status().code() == Code::kNotFound);
              break;
            }
          }
        }
      }
      // Clients join now and then, and pull a page now and then.
      if (pick(8) == 0) {
        Replica r;
        r.load(snapshot("acct-1"));
        replicas.push_back(r);
        last_seq.push_back(seq_of("acct-1", r.cursor));
      }
      // Pulling only now and then, in pages of 1 to 7, leaves the replicas at different distances
      // behind the writes.
      for (std::size_t i = 0; i < replicas.size(); ++i) {
        if (pick(3) != 0) continue;
        auto page = feed->changes("acct-1", replicas[i].cursor, 1 + pick(7));
        ASSERT_TRUE(page.ok());
        replicas[i].apply(*page);
        std::int64_t s = seq_of("acct-1", replicas[i].cursor);
        // Equal is allowed, since a page with nothing new may leave the cursor where it was.
        EXPECT_GE(s, last_seq[i]) << "the cursor moved back";
        last_seq[i] = s;
      }
    }
    // Taken after the last write, so the rows stay fixed while the replicas catch up.
    Replica truth;
    truth.load(snapshot("acct-1"));
    for (auto& r : replicas) {
      // The bound turns a has_more that never clears into a failed comparison instead of an
      // endless loop.
      for (int pages = 0; pages < 10000; ++pages) {
        auto page = feed->changes("acct-1", r.cursor, 1 + pick(9));
        ASSERT_TRUE(page.ok());
        r.apply(*page);
        if (!(*page)["has_more"].get<bool>()) break;
      }
      EXPECT_EQ(r.notes, truth.notes);
      EXPECT_EQ(r.todos, truth.todos);
      EXPECT_EQ(r.occurrences, truth.occurrences);
      EXPECT_EQ(r.attachments, truth.attachments);
      EXPECT_EQ(seq_of("acct-1", r.cursor), seq_of("acct-1", truth.cursor));
    }
    // Without a single replica the comparisons above would have passed without checking anything.
    EXPECT_FALSE(replicas.empty());
  }
}

}  // namespace
}  // namespace mellora::sync
