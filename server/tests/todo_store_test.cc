// Todos kept in step with note revisions: block keys across edits, and the
// todo writes on the store.
#include "app/service_stores.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "todos/task_items.h"
#include "todos/todo_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace mellora::todos {
namespace {

namespace fs = std::filesystem;

class TodoStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    fs::path dir = fs::path(::testing::TempDir()) / ("mellora_todos_" + random_uuid());
    fs::create_directories(dir);
    auto opened = open_service_stores((dir / "mellora.db").string());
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

  Note create(const std::string& body, const std::string& account = "acct-1") {
    NewNote nn;
    nn.title = "t";
    nn.body_md = body;
    nn.note_date = "2026-01-05";
    auto r = stores.notes->create_note(account, nn, NoteWrite{now(), true});
    EXPECT_TRUE(r.ok());
    return r->note;
  }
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
    stores.pool->read("test", [&](sqlite::Connection& c) {
      for (const auto& t : all_todos(c, "acct-1"))
        if (t.note_id == note_id) out[t.text] = t.block_key;
      return Status::Ok();
    });
    return out;
  }

  ServiceStores stores;
  std::unique_ptr<TodoStore> todos;
};

std::size_t extract_count(const std::string& body) { return extract_task_items(body).size(); }

struct KeyCase {
  const char* name;
  std::string before, after;
  // pairs (text before, text after) that must name the same todo
  std::vector<std::pair<std::string, std::string>> same;
  // texts after the edit that must be new todos
  std::vector<std::string> fresh;
};

TEST_F(TodoStoreTest, BlockKeysAcrossEdits) {
  const std::string base = "# 周末\n\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike";
  const KeyCase cases[] = {
      {"type above", base, "# 周末计划\n\nsome words\n\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {}},
      {"insert a task above", base, "# 周末\n\n- [ ] new one\n- [ ] buy milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {"new one"}},
      {"delete a task above", base, "# 周末\n\n- [ ] call mom\n- [ ] fix the bike",
       {{"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {}},
      {"swap two items", base, "# 周末\n\n- [ ] call mom\n- [ ] buy milk\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {}},
      {"edit a word of the item", base, "# 周末\n\n- [ ] buy oat milk\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy oat milk"}, {"call mom", "call mom"}}, {}},
      {"rewrite the item entirely", base, "# 周末\n\n- [ ] water plants\n- [ ] call mom\n- [ ] fix the bike",
       {{"call mom", "call mom"}}, {"water plants"}},
      {"indent it", base, "# 周末\n\n- [ ] buy milk\n  - [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {}},
      {"split the list", base, "# 周末\n\n- [ ] buy milk\n\n中间一段\n\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}, {"fix the bike", "fix the bike"}}, {}},
      {"tick it and give it a due date", base,
       "# 周末\n\n- [x] buy milk @due(2026-01-09)\n- [ ] call mom\n- [ ] fix the bike",
       {{"buy milk", "buy milk"}, {"call mom", "call mom"}}, {}},
      {"edit a CJK item", "- [ ] 买菜\n- [ ] 打电话给妈妈", "- [ ] 买菜和水果\n- [ ] 打电话给妈妈",
       {{"买菜", "买菜和水果"}, {"打电话给妈妈", "打电话给妈妈"}}, {}},
      {"two identical items, the first removed", "- [ ] same\n- [ ] other\n- [ ] same", "- [ ] other\n- [ ] same",
       {{"other", "other"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Note n = create(c.before);
    auto before = keys(n.id);
    edit(n, c.after);
    auto after = keys(n.id);
    for (const auto& [was, is] : c.same) {
      ASSERT_TRUE(before.count(was) && after.count(is)) << was << " / " << is;
      EXPECT_EQ(before[was], after[is]) << was << " -> " << is;
    }
    for (const auto& f : c.fresh) {
      ASSERT_TRUE(after.count(f));
      for (const auto& [t, k] : before) EXPECT_NE(after[f], k) << f << " took the key of " << t;
    }
    EXPECT_EQ(after.size(), extract_count(c.after));
  }
}

TEST_F(TodoStoreTest, RemovedItemIsGoneAndEveryTodoCarriesTheNewRevision) {
  Note n = create("- [ ] a\n- [ ] b");
  n = edit(n, "- [ ] b");
  stores.pool->read("test", [&](sqlite::Connection& c) {
    auto all = all_todos(c, "acct-1");
    EXPECT_EQ(all.size(), 1u);
    for (const auto& t : all) EXPECT_EQ(t.source_rev, n.rev);
    return Status::Ok();
  });
  auto trashed = stores.notes->trash_note("acct-1", n.id, n.rev, NoteWrite{now(), false});
  ASSERT_TRUE(trashed.ok());
  stores.pool->read("test", [&](sqlite::Connection& c) {
    for (const auto& t : all_todos(c, "acct-1")) EXPECT_EQ(t.source_rev, trashed->rev);
    return Status::Ok();
  });
  auto open = todos->list("acct-1", TodoFilter{.done = false, .limit = 50});
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->first, 0);  // a note in the recycle bin lists no todos
}

}  // namespace
}  // namespace mellora::todos
