// How notes are kept: revision bodies stored deflated come back byte for
// byte, a database of the previous version keeps its notes, revisions and
// counts when it is opened, and the live-note count follows every write.
#include "app/service_stores.h"
#include "core/crypto.h"
#include "notes/note_search_index.h"
#include "store/sqlite_migrations.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace mellora {
namespace {

namespace fs = std::filesystem;

std::string temp_db(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("mellora_storage_" + name + "_" + random_uuid());
  fs::create_directories(dir);
  return (dir / "mellora.db").string();
}

Account account(const std::string& id) {
  Account a;
  a.id = id;
  a.username = id;
  a.email = a.email_norm = id + "@x";
  a.password_hash = "h";
  a.created_at = "2026-01-01T00:00:00Z";
  return a;
}

std::string time_at(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "2026-01-05T10:%02d:%02d.000Z", i / 60, i % 60);
  return buf;
}

TEST(NoteStorage, RevisionBodiesComeBackByteForByte) {
  init_crypto();
  auto s = open_service_stores(temp_db("revisions"), 1);
  ASSERT_TRUE(s.ok());
  auto& store = *s;
  ASSERT_TRUE(store.accounts->create_account(account("a1")).ok());
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "第" + std::to_string(i) + "行 line\r\n\t";
  const std::vector<std::string> bodies = {
      "", "x", "会议 **纪要** 😀 𠀀\n\n- [ ] 买菜", "tab\tand\r\nCRLF", big, "  trailing  \n"};
  NewNote n;
  n.title = "t";
  n.body_md = bodies[0];
  n.note_date = "2026-01-05";
  auto made = store.notes->create_note("a1", n, {time_at(0), true});
  ASSERT_TRUE(made.ok());
  std::int64_t rev = made->note.rev;
  for (std::size_t i = 1; i < bodies.size(); ++i) {
    NotePatch p;
    p.body_md = bodies[i];
    auto r = store.notes->update_note("a1", made->note.id, rev, p, {time_at(static_cast<int>(i)), true});
    ASSERT_TRUE(r.ok()) << r.status().message();
    rev = r->rev;
  }
  auto revs = store.notes->list_revisions("a1", made->note.id, 50);
  ASSERT_TRUE(revs.ok());
  ASSERT_EQ(revs->items.size(), bodies.size());
  for (const auto& r : revs->items) EXPECT_EQ(r.body_md, bodies[static_cast<std::size_t>(r.rev - 1)]) << r.rev;
  // Restoring an old revision gives the note that exact body again.
  auto restored = store.notes->restore_revision("a1", made->note.id, 3, rev, {time_at(20), true});
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->body_md, bodies[2]);
  EXPECT_EQ(store.notes->get_note("a1", made->note.id)->body_md, bodies[2]);
}

// A database of the version before: notes of two accounts, revision bodies
// stored as text. Opening it keeps them all, searchable and counted.
TEST(NoteStorage, PreviousVersionDatabaseKeepsEverything) {
  init_crypto();
  auto path = temp_db("previous");
  {
    db::SqliteConnection c(path, true);
    auto all = sqlite_migrations();
    auto upto = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version > 10; });
    ASSERT_TRUE(run_migrations(c, all.first(static_cast<std::size_t>(upto - all.begin()))).ok());
    ASSERT_EQ(schema_version(c), 10);
    for (const char* id : {"a1", "a2"})
      c.exec(std::string("INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
                         "VALUES ('") +
             id + "', 'u', '" + id + "@x', '" + id + "@x', 'h', '2026-01-01T00:00:00Z')");
    sqlite::Transaction tx(c);
    for (int i = 0; i < 30; ++i) {
      const std::string who = i % 3 ? "a1" : "a2";
      const std::string id = "n" + std::to_string(i);
      const std::string body = "<u>会</u>议 " + std::to_string(i);
      sqlite::Stmt st(c,
                      "INSERT INTO notes (id, account_id, title, body_md, note_date, source, rev, created_at, "
                      "updated_at, deleted_at) VALUES (?, ?, 't', ?, '2026-01-05', 'text', 1, ?, ?, ?)");
      st.bind_all(id, who, body, time_at(i), time_at(i));
      if (i == 4)
        st.bind(6, time_at(40));
      else
        st.bind_null(6);
      st.run();
      sqlite::Stmt rv(c,
                      "INSERT INTO note_revisions (id, note_id, account_id, rev, title, body_md, note_date, "
                      "created_at) VALUES (?, ?, ?, 1, 't', ?, '2026-01-05', ?)");
      rv.bind_all("r" + std::to_string(i), id, who, body, time_at(i)).run();
    }
    tx.commit();
  }
  auto s = open_service_stores(path, 1);
  ASSERT_TRUE(s.ok()) << s.status().message();
  auto& store = *s;
  // a1 holds 20 notes (one of them, n4, in the recycle bin), a2 holds 10.
  EXPECT_EQ(store.notes->list_all("a1", 50, 0)->total, 19);
  EXPECT_EQ(store.notes->list_all("a2", 50, 0)->total, 10);
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("会议"), .limit = 50})->total, 19);
  EXPECT_EQ(store.notes->search("a2", {.text = std::string("会议 3"), .limit = 50})->total, 1);
  auto revs = store.notes->list_revisions("a1", "n7", 10);
  ASSERT_TRUE(revs.ok());
  ASSERT_EQ(revs->items.size(), 1u);
  EXPECT_EQ(revs->items[0].body_md, "<u>会</u>议 7");
  // Newest write first, and a later write of an old note puts it in front.
  auto first = store.notes->search("a1", {.text = std::string("会议"), .limit = 1});
  EXPECT_EQ(first->items.at(0).id, "n29");
  NotePatch p;
  p.pinned = true;
  ASSERT_TRUE(store.notes->update_note("a1", "n1", 1, p, {time_at(50), true}).ok());
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("会议"), .limit = 1})->items.at(0).id, "n1");
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("会议"), .limit = 50})->total, 19);
}

TEST(NoteStorage, LiveCountFollowsEveryWrite) {
  init_crypto();
  auto s = open_service_stores(temp_db("counts"), 1);
  ASSERT_TRUE(s.ok());
  auto& store = *s;
  ASSERT_TRUE(store.accounts->create_account(account("a1")).ok());
  auto total = [&] { return store.notes->list_all("a1", 1, 0)->total; };
  std::vector<Note> notes;
  for (int i = 0; i < 4; ++i) {
    NewNote n;
    n.title = "t" + std::to_string(i);
    n.note_date = "2026-01-05";
    n.is_todo_source = i == 3;
    notes.push_back(store.notes->create_note("a1", n, {time_at(i), true})->note);
  }
  EXPECT_EQ(total(), 3);  // todo-source notes are not counted
  auto trashed = store.notes->trash_note("a1", notes[0].id, 1, {time_at(10), true});
  ASSERT_TRUE(trashed.ok());
  EXPECT_EQ(total(), 2);
  ASSERT_TRUE(store.notes->restore_note("a1", notes[0].id, trashed->rev, {time_at(11), true}).ok());
  EXPECT_EQ(total(), 3);
  ASSERT_TRUE(store.notes->trash_note("a1", notes[1].id, 1, {time_at(12), true}).ok());
  EXPECT_EQ(*store.notes->purge_trash("2027-01-01T00:00:00.000Z", time_at(13)), 1);
  EXPECT_EQ(total(), 2);
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("t"), .limit = 50})->total, 2);
}

}  // namespace
}  // namespace mellora
