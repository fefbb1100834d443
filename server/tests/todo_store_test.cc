// Todos kept in step with note revisions: block keys across edits, and the
// todo writes on the store.
#include "todos/todo_store.h"

#include "app/service_stores.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "todos/task_items.h"
#include "todos/todo_syntax.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace mellora::todos {
namespace {

namespace fs = std::filesystem;

class TodoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    // The random part of the name keeps tests, repeated runs and parallel runs from opening each
    // other's database file.
    fs::path dir = fs::path(::testing::TempDir()) / ("mellora_todos_" + random_uuid());
    fs::create_directories(dir);
    auto opened = open_service_stores((dir / "mellora.db").string());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on stores that
    // failed to open.
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    stores = std::move(*opened);
    todos = std::make_unique<TodoStore>(*stores.notes, stores.pool);
    Account a;
    a.id = "acct-1";
    a.username = "a";
    a.email = a.email_norm = "a@example.com";
    a.password_hash = "x";
    a.created_at = "2026-01-01T00:00:00.000Z";
    ASSERT_TRUE(stores.accounts->create_account(a).ok());
    Account b = a;
    b.id = "acct-2";
    b.email = b.email_norm = "b@example.com";
    ASSERT_TRUE(stores.accounts->create_account(b).ok());
  }

  // Title and date are fixed, so notes differ only in body and account.
  Note create(const std::string& body, const std::string& account = "acct-1") {
    NewNote nn;
    nn.title = "t";
    nn.body_md = body;
    nn.note_date = "2026-01-05";
    auto r = stores.notes->create_note(account, nn, NoteWrite{now(), true});
    EXPECT_TRUE(r.ok());
    return r->note;
  }
  // Writes against n.rev and leaves n itself unchanged. A caller that goes on to write the same
  // note needs the returned one, which carries the new revision.
  Note edit(const Note& n, const std::string& body) {
    NotePatch p;
    p.body_md = body;
    auto r = stores.notes->update_note("acct-1", n.id, n.rev, p, NoteWrite{now(), true});
    EXPECT_TRUE(r.ok()) << r.status().message();
    return *r;
  }
  std::string now() { return iso_time(std::chrono::system_clock::now()); }

  // text -> block key of the note's todos.
  std::map<std::string, std::string> keys(const std::string& note_id) {
    std::map<std::string, std::string> out;
    stores.pool->read("test", [&](db::Connection& c) {
      // all_todos covers the whole account, and notes from earlier cases stay in the database,
      // hence the filter on note_id.
      for (const auto& t : all_todos(c, "acct-1"))
        if (t.note_id == note_id) out[t.text] = t.block_key;
      return Status::Ok();
    });
    return out;
  }

  ServiceStores stores;
  std::unique_ptr<TodoStore> todos;
};

// Counts the items straight from the body, as a figure to hold against what the store kept.
std::size_t extract_count(const std::string& body) { return extract_task_items(body).size(); }

struct KeyCase {
  const char* name;
  std::string before, after;
  // pairs (text before, text after) that must name the same todo
  std::vector<std::pair<std::string, std::string>> same;
  // texts after the edit that must be new todos
  std::vector<std::string> fresh;
};

// A key has to follow its item through moves, indenting, ticking, tagging and small rewordings,
// while an item with wholly new text gets a new key. In the case with two identical items only
// "other" is compared, because the map can hold just one key for the text "same".
TEST_F(TodoStoreTest, BlockKeysAcrossEdits) {
  const std::string base = "# 周末\n\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike";
  const KeyCase cases[] = {
      {"type above",
       base,
       "# 周末计划\n\nsome words\n\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {}},
      {"insert a task above",
       base,
       "# 周末\n\n- [ ] new one\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {"new one"}},
      {"delete a task above",
       base,
       "# 周末\n\n- [ ] call mom\n- [ ] fix the bike",
       {{"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {}},
      {"swap two items",
       base,
       "# 周末\n\n- [ ] call mom\n- [ ] buy milk\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {}},
      {"edit a word of the item",
       base,
       "# 周末\n\n- [ ] buy oat milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy oat milk"}, {"call mom", "call mom"}},
       {}},
      {"rewrite the item entirely",
       base,
       "# 周末\n\n- [ ] water plants\n- [ ] call mom\n- [ ] fix the bike",
       {{"call mom", "call mom"}},
       {"water plants"}},
      {"indent it",
       base,
       "# 周末\n\n- [ ] buy milk\n  - [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {}},
      {"split the list",
       base,
       "# 周末\n\n- [ ] buy milk\n\n中间一段\n\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}},
       {}},
      {"tick it and give it a due date",
       base,
       "# 周末\n\n- [x] buy milk @due(2026-01-09)\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}},
       {}},
      {"edit a CJK item",
       "- [ ] 买菜\n- [ ] 打电话给妈妈",
       "- [ ] 买菜和水果\n- [ ] 打电话给妈妈",
       {{"买菜", "买菜和水果"}, {"打电话给妈妈", "打电话给妈妈"}},
       {}},
      {"two identical items, the first removed",
       "- [ ] same\n- [ ] other\n- [ ] same",
       "- [ ] other\n- [ ] same",
       {{"other", "other"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Note n = create(c.before);
    auto before = keys(n.id);
    edit(n, c.after);
    auto after = keys(n.id);
    for (const auto& [was, is] : c.same) {
      // Checked before the lookups below because operator[] inserts an empty key for a missing
      // text: two missing texts would compare equal, and the extra entry would upset the size
      // check.
      ASSERT_TRUE(before.count(was) && after.count(is)) << was << " / " << is;
      EXPECT_EQ(before[was], after[is]) << was << " -> " << is;
    }
    for (const auto& f : c.fresh) {
      ASSERT_TRUE(after.count(f));
      // Compared with every earlier key, including those of items now gone: "water plants" must
      // not inherit the key of "buy milk", whose place it takes.
      for (const auto& [t, k] : before) EXPECT_NE(after[f], k) << f << " took the key of " << t;
    }
    EXPECT_EQ(after.size(), extract_count(c.after));
  }
}

TEST_F(TodoStoreTest, RemovedItemIsGoneAndEveryTodoCarriesTheNewRevision) {
  Note n = create("- [ ] a\n- [ ] b");
  n = edit(n, "- [ ] b");
  stores.pool->read("test", [&](db::Connection& c) {
    auto all = all_todos(c, "acct-1");
    EXPECT_EQ(all.size(), 1u);
    for (const auto& t : all) EXPECT_EQ(t.source_rev, n.rev);
    return Status::Ok();
  });
  auto trashed = stores.notes->trash_note("acct-1", n.id, n.rev, NoteWrite{now(), false});
  ASSERT_TRUE(trashed.ok());
  stores.pool->read("test", [&](db::Connection& c) {
    for (const auto& t : all_todos(c, "acct-1")) EXPECT_EQ(t.source_rev, trashed->rev);
    return Status::Ok();
  });
  auto open = todos->list("acct-1", TodoFilter{.done = false, .limit = 50});
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->first, 0);  // a note in the recycle bin lists no todos
}

// The calendar's open-todo counts: only open todos with a due date in the
// range, of live notes of the account; a trashed note's todos come back with
// the note.
TEST_F(TodoStoreTest, OpenDueCountsPerDay) {
  // The dates sit on both sides of the range limits: 02-28 is the last day and counts, while 01-31
  // and 03-01 fall one day outside.
  create("- [ ] a @due(2026-02-03)\n- [x] done @due(2026-02-03)\n- [ ] no date\n- [ ] b @due(2026-02-28)");
  create("- [ ] c @due(2026-02-03)\n- [ ] before @due(2026-01-31)\n- [ ] after @due(2026-03-01)");
  Note trashed = create("- [ ] gone @due(2026-02-03)\n- [ ] gone too @due(2026-02-10)");
  create("- [ ] other account @due(2026-02-03)", "acct-2");
  // Queries afresh on each call, so the same check can run before trashing, after it and after the
  // restore.
  auto month = [&] {
    auto r = open_due_counts(*stores.pool, "acct-1", "2026-02-01", "2026-02-28");
    EXPECT_TRUE(r.ok());
    return std::map<std::string, std::int64_t>(r->begin(), r->end());
  };
  using Days = std::map<std::string, std::int64_t>;
  // The three on 02-03 are "a", "c" and "gone"; the ticked item and the one of acct-2 are left
  // out.
  EXPECT_EQ(month(), (Days{{"2026-02-03", 3}, {"2026-02-10", 1}, {"2026-02-28", 1}}));
  auto t = stores.notes->trash_note("acct-1", trashed.id, trashed.rev, NoteWrite{now(), true});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(month(), (Days{{"2026-02-03", 2}, {"2026-02-28", 1}}));
  // Uses the revision returned by the trashing, since trashed.rev is out of date by now.
  ASSERT_TRUE(stores.notes->restore_note("acct-1", trashed.id, t->rev, NoteWrite{now(), true}).ok());
  EXPECT_EQ(month(), (Days{{"2026-02-03", 3}, {"2026-02-10", 1}, {"2026-02-28", 1}}));
}

// A todo's text is its item without the tags, the same whether read one by
// one, listed, or on the board.
TEST_F(TodoStoreTest, TextIsTheItemWithoutItsTags) {
  create("- [ ] 买菜 **和** 水果 @due(2026-02-03)\n- [ ] plain");
  std::map<std::string, std::string> texts;
  stores.pool->read("test", [&](db::Connection& c) {
    for (const auto& t : all_todos(c, "acct-1")) {
      texts[t.content] = t.text;
      auto one = read_todo(c, "acct-1", t.id);
      EXPECT_TRUE(one && one->text == t.text);
    }
    return Status::Ok();
  });
  EXPECT_EQ(texts["plain"], "plain");
  for (const auto& [content, text] : texts) EXPECT_EQ(text, parse_tags(content).text) << content;
  auto listed = todos->list("acct-1", TodoFilter{.limit = 50});
  ASSERT_TRUE(listed.ok());
  // Neither item has an @ outside its tag, so any @ found here is a tag left in the text.
  for (const auto& item : listed->second) EXPECT_EQ(item["text"].get<std::string>().find('@'), std::string::npos);
  // "plain" has no due date but is still expected on the board, as the comparison of the two sets
  // below requires.
  auto board = todos->board("acct-1", BoardQuery{.start_date = "2026-01-01", .end_date = "2026-12-31", .limit = 50});
  ASSERT_TRUE(board.ok()) << board.status().message();
  // Sets make the comparison independent of the order in which the list and the board return their
  // items.
  std::set<std::string> board_texts, listed_texts;
  for (const auto& item : board->items) board_texts.insert(item["text"].get<std::string>());
  for (const auto& item : listed->second) listed_texts.insert(item["text"].get<std::string>());
  EXPECT_EQ(board_texts, listed_texts);
  // Without this, two empty results would count as equal.
  EXPECT_EQ(listed_texts.size(), 2u);
}

}  // namespace
}  // namespace mellora::todos
