// How notes are kept: revision bodies stored deflated come back byte for
// byte, databases of earlier versions keep their notes, revisions, todos,
// change log and counts when opened, the live-note and per-day counts follow
// every write, and free space goes back to the file system when worth it.
#include "app/service_migrations.h"
#include "app/service_stores.h"
#include "core/crypto.h"
#include "db/migrations.h"
#include "db/sqlite_connection.h"
#include "notes/note_search_index.h"
#include "sync/feed.h"
#include "todos/todo_store.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace mellora {
namespace {

using db::Migration;
using db::run_migrations;
using db::schema_version;

namespace fs = std::filesystem;

// The random id gives each call a directory of its own, so tests and repeated runs do not meet in
// one database. Only the directory is made here; the database file is left to whoever opens the
// path.
std::string temp_db(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("mellora_storage_" + name + "_" + random_uuid());
  fs::create_directories(dir);
  return (dir / "mellora.db").string();
}

// The email is derived from the id, so accounts with different ids also differ in their addresses.
Account account(const std::string& id) {
  Account a;
  a.id = id;
  a.username = id;
  a.email = a.email_norm = id + "@x";
  a.password_hash = "h";
  a.created_at = "2026-01-01T00:00:00Z";
  return a;
}

// Gives 10:00:00 plus i seconds, for example 10:01:15 for 75. The fixed width makes text order
// equal time order, which the newest-first checks need; i must stay below 3600 for a real clock
// time.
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
  // Numbered lines with CRLF and tabs, a little over 200000 bytes, so a long body is tested
  // besides the very short ones.
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "第" + std::to_string(i) + "行 line\r\n\t";
  const std::vector<std::string> bodies = {
      "", "x", "会议 **纪要** 😀 𠀀\n\n- [ ] 买菜", "tab\tand\r\nCRLF", big, "  trailing  \n"};
  // Creating the note writes bodies[0], the empty text, as revision 1, so the loop below starts at
  // 1.
  NewNote n;
  n.title = "t";
  n.body_md = bodies[0];
  n.note_date = "2026-01-05";
  auto made = store.notes->create_note("a1", n, {time_at(0), true});
  ASSERT_TRUE(made.ok());
  // An update has to quote the revision the note is at, so rev is carried from one answer to the
  // next call.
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
  // Revisions count up from 1 while the vector counts from 0, so revision r was written from
  // bodies[r - 1]. Looking it up by number keeps the check independent of the order of the list.
  for (const auto& r : revs->items) EXPECT_EQ(r.body_md, bodies[static_cast<std::size_t>(r.rev - 1)]) << r.rev;
  // Restoring an old revision gives the note that exact body again.
  auto restored = store.notes->restore_revision("a1", made->note.id, 3, rev, {time_at(20), true});
  // Revision 3 came from bodies[2]. The body is checked in the answer and again in a fresh read,
  // so the answer and the stored note must agree.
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
    auto all = app::service_migrations();
    auto upto = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version > 10; });
    ASSERT_TRUE(run_migrations(c, all.first(static_cast<std::size_t>(upto - all.begin()))).ok());
    ASSERT_EQ(schema_version(c), 10);
    for (const char* id : {"a1", "a2"})
      c.exec(std::string("INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
                         "VALUES ('") +
             id + "', 'u', '" + id + "@x', '" + id + "@x', 'h', '2026-01-01T00:00:00Z')");
    db::Transaction tx(c);
    for (int i = 0; i < 30; ++i) {
      const std::string who = i % 3 ? "a1" : "a2";
      const std::string id = "n" + std::to_string(i);
      const std::string body = "<u>会</u>议 " + std::to_string(i);
      db::Stmt st(c,
                  "INSERT INTO notes (id, account_id, title, body_md, note_date, source, rev, created_at, "
                  "updated_at, deleted_at) VALUES (?, ?, 't', ?, '2026-01-05', 'text', 1, ?, ?, ?)");
      st.bind_all(id, who, body, time_at(i), time_at(i));
      if (i == 4)
        st.bind(6, time_at(40));
      else
        st.bind_null(6);
      st.run();
      db::Stmt rv(c,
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
  // The page holds one note at most, yet total counts them all, so the tiny limit does not affect
  // the checks.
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
  // Trashing raises the revision, so the restore below quotes the one this call returns and not 1.
  auto trashed = store.notes->trash_note("a1", notes[0].id, 1, {time_at(10), true});
  ASSERT_TRUE(trashed.ok());
  EXPECT_EQ(total(), 2);
  ASSERT_TRUE(store.notes->restore_note("a1", notes[0].id, trashed->rev, {time_at(11), true}).ok());
  EXPECT_EQ(total(), 3);
  ASSERT_TRUE(store.notes->trash_note("a1", notes[1].id, 1, {time_at(12), true}).ok());
  // The cutoff lies after all the times used here, so whatever is in the bin goes. That is
  // notes[1] alone, as notes[0] was restored. It left the count when it was trashed, so purging
  // must not subtract it again.
  EXPECT_EQ(*store.notes->purge_trash("2027-01-01T00:00:00.000Z", time_at(13)), 1);
  EXPECT_EQ(total(), 2);
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("t"), .limit = 50})->total, 2);
}

// A revision of the note's current body shares it with the note; every kind
// of write leaves each revision with the body it was written with.
TEST(NoteStorage, RevisionsKeepTheirBodyThroughEveryWrite) {
  init_crypto();
  auto s = open_service_stores(temp_db("shared"), 1);
  ASSERT_TRUE(s.ok());
  auto& store = *s;
  ASSERT_TRUE(store.accounts->create_account(account("a1")).ok());
  NewNote n;
  n.title = "t";
  n.body_md = "a";
  n.note_date = "2026-01-05";
  auto made = store.notes->create_note("a1", n, {time_at(0), true});
  ASSERT_TRUE(made.ok());
  const std::string id = made->note.id;
  std::int64_t rev = made->note.rev;
  // An argument of nullopt leaves that field as it is, while an empty string is written as an
  // empty value. history decides whether the write records a revision; the note's revision number
  // is taken from the answer either way, for the next call.
  auto patch = [&](std::optional<std::string> title, std::optional<std::string> body, bool history, int at) {
    NotePatch p;
    p.title = std::move(title);
    p.body_md = std::move(body);
    auto r = store.notes->update_note("a1", id, rev, p, {time_at(at), history});
    ASSERT_TRUE(r.ok()) << r.status().message();
    rev = r->rev;
  };
  // Lists the revisions newest first as "title:body", so one comparison covers their number, order
  // and content.
  auto bodies = [&] {
    std::vector<std::string> out;
    for (const auto& r : store.notes->list_revisions("a1", id, 50)->items) out.push_back(r.title + ":" + r.body_md);
    return out;
  };
  using Bodies = std::vector<std::string>;
  patch("u", std::nullopt, true, 1);  // the title only: two revisions of body "a"
  EXPECT_EQ(bodies(), (Bodies{"u:a", "t:a"}));
  // The newest revision, "u:a", has been sharing its body with the note. Once the note says "b",
  // that revision must have a copy of "a" of its own, although this write adds no revision.
  patch(std::nullopt, "b", false, 2);  // a body change that records no revision
  EXPECT_EQ(bodies(), (Bodies{"u:a", "t:a"}));
  // "b" does not turn up in the list: it was replaced before any revision recorded it.
  patch(std::nullopt, "c", true, 3);
  EXPECT_EQ(bodies(), (Bodies{"u:c", "u:a", "t:a"}));
  // Recycling and restoring change the note's revision number but add nothing to the history, so
  // the list stays the same.
  auto trashed = store.notes->trash_note("a1", id, rev, {time_at(4), true});
  ASSERT_TRUE(trashed.ok());
  auto back = store.notes->restore_note("a1", id, trashed->rev, {time_at(5), true});
  ASSERT_TRUE(back.ok());
  rev = back->rev;
  EXPECT_EQ(bodies(), (Bodies{"u:c", "u:a", "t:a"}));
  // Restoring revision 1 brings back its title along with its body and puts a new "t:a" on top;
  // the older entries stay in place.
  auto restored = store.notes->restore_revision("a1", id, 1, rev, {time_at(6), true});
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->body_md, "a");
  EXPECT_EQ(bodies(), (Bodies{"t:a", "u:c", "u:a", "t:a"}));
  rev = restored->rev;
  // An empty body is a real value here. The new revision records it, and the one before must keep
  // its "a" and not turn empty with the note.
  patch(std::nullopt, "", true, 7);
  EXPECT_EQ(bodies(), (Bodies{"t:", "t:a", "u:c", "u:a", "t:a"}));
}

// The calendar's counts per day and the total of a search by dates alone
// follow every write: create, a new date, recycle, restore, purge, and
// todo-source notes (never counted).
TEST(NoteStorage, DayCountsFollowEveryWrite) {
  init_crypto();
  auto s = open_service_stores(temp_db("days"), 1);
  ASSERT_TRUE(s.ok());
  auto& store = *s;
  ASSERT_TRUE(store.accounts->create_account(account("a1")).ok());
  ASSERT_TRUE(store.accounts->create_account(account("a2")).ok());
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  // Covers January for a1 alone. Days without a note are missing from the result instead of being
  // listed with 0.
  auto days = [&] { return *store.notes->count_by_day("a1", "2026-01-01", "2026-01-31"); };
  // No text is given, so this takes the path of a search by dates alone.
  auto dated = [&](const char* from, const char* to) {
    return store.notes->search("a1", {.start_date = std::string(from), .end_date = std::string(to), .limit = 50})
        ->total;
  };
  auto make = [&](const char* account_id, const char* date, bool todo_source, int at) {
    NewNote n;
    n.title = "t";
    n.note_date = date;
    n.is_todo_source = todo_source;
    return store.notes->create_note(account_id, n, {time_at(at), true})->note;
  };
  Note a = make("a1", "2026-01-05", false, 0);
  Note b = make("a1", "2026-01-05", false, 1);
  make("a1", "2026-01-06", false, 2);
  make("a1", "2026-01-06", true, 3);
  make("a2", "2026-01-06", false, 4);
  make("a1", "2026-02-01", false, 5);
  EXPECT_EQ(days(), (Days{{"2026-01-05", 2}, {"2026-01-06", 1}}));
  EXPECT_EQ(dated("2026-01-01", "2026-01-31"), 3);
  // One note on January 6 and one on February 1: the total must also be right for a range that
  // crosses months.
  EXPECT_EQ(dated("2026-01-06", "2026-12-31"), 2);
  NotePatch move;
  move.note_date = "2026-01-07";
  // The move has to take one from January 5 and add one to January 7; doing just one of the two
  // would leave a wrong day behind.
  auto moved = store.notes->update_note("a1", b.id, b.rev, move, {time_at(6), true});
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(days(), (Days{{"2026-01-05", 1}, {"2026-01-06", 1}, {"2026-01-07", 1}}));
  // a was the last note on January 5, so that day disappears from the list.
  auto trashed = store.notes->trash_note("a1", a.id, a.rev, {time_at(7), true});
  ASSERT_TRUE(trashed.ok());
  EXPECT_EQ(days(), (Days{{"2026-01-06", 1}, {"2026-01-07", 1}}));
  EXPECT_EQ(dated("2026-01-01", "2026-01-31"), 2);
  ASSERT_TRUE(store.notes->restore_note("a1", a.id, trashed->rev, {time_at(8), true}).ok());
  EXPECT_EQ(days(), (Days{{"2026-01-05", 1}, {"2026-01-06", 1}, {"2026-01-07", 1}}));
  // The note from January 7 leaves the count here, on trashing. The purge that follows must not
  // take it off a second time.
  ASSERT_TRUE(store.notes->trash_note("a1", moved->id, moved->rev, {time_at(9), true}).ok());
  EXPECT_EQ(*store.notes->purge_trash("2027-01-01T00:00:00.000Z", time_at(10)), 1);
  EXPECT_EQ(days(), (Days{{"2026-01-05", 1}, {"2026-01-06", 1}}));
  // What remains is a, restored on January 5, the plain note of January 6 and the one of February
  // 1.
  EXPECT_EQ(dated("2026-01-01", "2026-12-31"), 3);
}

// A database of version 11: notes, deflated revisions, todos that still
// store their text, change-log entries. Opening it keeps every one of them
// (the todos' text now derived from their items, the same as stored) and
// gives the freed space back.
TEST(NoteStorage, Version11DatabaseKeepsNotesTodosAndFeed) {
  init_crypto();
  auto path = temp_db("v11");
  using Feed = std::vector<std::string>;
  auto feed_of = [](db::Connection& c) {
    Feed out;
    // The entries name their account by id up to version 12, by its number after.
    db::Stmt st(c, schema_version(c) <= 12
                       ? "SELECT seq, account_id, entity, entity_id, op FROM change_log ORDER BY seq"
                       : "SELECT l.seq, s.account_id, l.entity, l.entity_id, l.op FROM change_log l "
                         "JOIN note_key_spaces s ON s.space = l.account_key ORDER BY l.seq");
    while (st.step())
      out.push_back(std::to_string(st.integer(0)) + " " + st.text(1) + " " + st.text(2) + " " + st.text(3) + " " +
                    st.text(4));
    return out;
  };
  Feed feed_before;
  {
    db::SqliteConnection c(path, true);
    auto all = app::service_migrations();
    auto upto = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version > 11; });
    ASSERT_TRUE(run_migrations(c, all.first(static_cast<std::size_t>(upto - all.begin()))).ok());
    ASSERT_EQ(schema_version(c), 11);
    c.exec("UPDATE todo_backfill SET pending = 0");
    c.exec(
        "INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
        "VALUES ('a1', 'u', 'a1@x', 'a1@x', 'h', '2026-01-01T00:00:00Z')");
    db::Transaction tx(c);
    // Filler that is deleted again: the migration's rewrite and this leave
    // free pages to give back.
    c.exec("CREATE TABLE filler (b BLOB)");
    c.exec(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
        "INSERT INTO filler SELECT randomblob(2000) FROM k");
    for (int i = 0; i < 20; ++i) {
      const std::string id = "n" + std::to_string(i);
      const std::string body = "会议 " + std::to_string(i) + "\n\n- [ ] 买菜 **" + std::to_string(i) +
                               "** @due(2026-02-0" + std::to_string(1 + i % 3) + ")";
      db::Stmt st(c,
                  "INSERT INTO notes (row_id, id, account_id, title, body_md, note_date, source, rev, "
                  "created_at, updated_at, deleted_at) VALUES (?, ?, 'a1', 't', ?, '2026-01-05', 'text', 1, "
                  "?, ?, ?)");
      st.bind_all((std::int64_t{1} << 32) + i + 1, id, body, time_at(i), time_at(i));
      if (i == 4)
        st.bind(6, time_at(40));
      else
        st.bind_null(6);
      st.run();
      db::Stmt rv(c,
                  "INSERT INTO note_revisions (id, note_id, account_id, rev, title, body_md, body_deflated, "
                  "note_date, created_at) VALUES (?, ?, 'a1', 1, 't', '', deflate_text(?), '2026-01-05', ?)");
      rv.bind_all("r" + std::to_string(i), id, body, time_at(i)).run();
      db::Stmt td(c,
                  "INSERT INTO todos (id, account_id, note_id, block_key, content, text, done, due_date, "
                  "indent_level, line_index, task_order, source_rev, updated_at) VALUES (?, 'a1', ?, 'k', ?, "
                  "?, ?, ?, 0, 2, 0, 1, ?)");
      td.bind_all("t" + std::to_string(i), id,
                  "买菜 **" + std::to_string(i) + "** @due(2026-02-0" + std::to_string(1 + i % 3) + ")",
                  "买菜 **" + std::to_string(i) + "**", i % 5 == 1 ? 1 : 0, "2026-02-0" + std::to_string(1 + i % 3),
                  time_at(i))
          .run();
      db::Stmt cl(c,
                  "INSERT INTO change_log (account_id, entity, entity_id, op, created_at) VALUES "
                  "('a1', 'note', ?, 'upsert', ?), ('a1', 'todo', ?, 'upsert', ?)");
      cl.bind_all(id, time_at(i), "t" + std::to_string(i), time_at(i)).run();
    }
    // n0 is at rev 2; its rev 1 had the empty body (stored as it is).
    c.exec("UPDATE notes SET rev = 2 WHERE id = 'n0'");
    c.exec("UPDATE note_revisions SET rev = 2 WHERE id = 'r0'");
    c.exec(
        "INSERT INTO note_revisions (id, note_id, account_id, rev, title, body_md, body_deflated, note_date, "
        "created_at) VALUES ('r0a', 'n0', 'a1', 1, 't', '', NULL, '2026-01-05', '2026-01-05T09:00:00.000Z')");
    c.exec("INSERT INTO note_key_spaces (account_id, space) VALUES ('a1', 1)");
    c.exec("DROP TABLE filler");
    tx.commit();
    feed_before = feed_of(c);
  }
  auto s = open_service_stores(path, 1);
  ASSERT_TRUE(s.ok()) << s.status().message();
  auto& store = *s;
  todos::TodoStore todo_store(*store.notes, store.pool);
  EXPECT_EQ(store.notes->list_all("a1", 50, 0)->total, 19);
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("会议"), .limit = 50})->total, 19);
  EXPECT_EQ(store.notes->search("a1", {.text = std::string("买菜 7"), .limit = 50})->total, 1);
  auto revs = store.notes->list_revisions("a1", "n7", 10);
  ASSERT_TRUE(revs.ok());
  ASSERT_EQ(revs->items.size(), 1u);
  EXPECT_EQ(revs->items[0].body_md, "会议 7\n\n- [ ] 买菜 **7** @due(2026-02-02)");
  auto two = store.notes->list_revisions("a1", "n0", 10);
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->items.size(), 2u);
  EXPECT_EQ(two->items[0].body_md, "会议 0\n\n- [ ] 买菜 **0** @due(2026-02-01)");
  EXPECT_EQ(two->items[1].body_md, "");
  store.pool->read("test", [&](db::Connection& c) {
    EXPECT_EQ(schema_version(c), app::service_migrations().back().version);
    EXPECT_EQ(feed_of(c), feed_before);
    auto all = todos::all_todos(c, "a1");
    EXPECT_EQ(all.size(), 20u);
    for (const auto& t : all) EXPECT_EQ(t.text, "买菜 **" + t.id.substr(1) + "**") << t.id;
    db::Stmt st(c, "SELECT freelist_count * 4 < page_count FROM pragma_freelist_count, pragma_page_count");
    st.step();
    EXPECT_TRUE(st.boolean(0)) << "free pages left after the migration";
    return Status::Ok();
  });
  // Day counts are filled from the notes: n4 is in the recycle bin.
  using DayCounts = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(*store.notes->count_by_day("a1", "2026-01-01", "2026-01-31"), (DayCounts{{"2026-01-05", 19}}));
  // Open todos due per day: n4 is in the recycle bin, t1, t6, t11, t16 are done.
  auto counts = todos::open_due_counts(*store.pool, "a1", "2026-02-01", "2026-02-28");
  ASSERT_TRUE(counts.ok());
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  // i % 3 == 0 -> 02-01: 0 3 6 9 12 15 18 minus done 6 -> 6; == 1 -> 02-02:
  // 1 4 7 10 13 16 19 minus done 1 16, trashed 4 -> 4; == 2 -> 02-03: 2 5 8
  // 11 14 17 minus done 11 -> 5.
  EXPECT_EQ(*counts, (Days{{"2026-02-01", 6}, {"2026-02-02", 4}, {"2026-02-03", 5}}));
  // A write after the migration keeps the revision it leaves behind.
  NotePatch edit;
  edit.body_md = "改了";
  auto edited = store.notes->update_note("a1", "n7", 1, edit, {time_at(60), true});
  ASSERT_TRUE(edited.ok()) << edited.status().message();
  revs = store.notes->list_revisions("a1", "n7", 10);
  ASSERT_EQ(revs->items.size(), 2u);
  EXPECT_EQ(revs->items[0].body_md, "改了");
  EXPECT_EQ(revs->items[1].body_md, "会议 7\n\n- [ ] 买菜 **7** @due(2026-02-02)");
}

// A database of version 12: two accounts, one of them without notes (so
// without a number yet), todos with every kind of field, change-log entries
// whose newest numbers went with a deleted account. Opening it keeps every
// todo and entry with its account, a cursor issued before still reads the
// entries after it, new entries are numbered after every number handed out,
// and deleting an account still takes its todos and entries with it.
TEST(NoteStorage, Version12DatabaseKeepsTodosChangeLogAndCursors) {
  init_crypto();
  auto path = temp_db("v12");
  const std::string secret(32, '\x5a');
  // Every stored field of every todo, with its account's id.
  const char* todos_sql_12 =
      "SELECT id, account_id, note_id, block_key, content, done, completed_at, due_date, due_time, priority, "
      "recurrence_frequency, recurrence_interval, recurrence_weekday, recurrence_day_of_month, series_id, "
      "indent_level, line_index, task_order, source_rev, updated_at FROM todos ORDER BY id";
  const char* todos_sql_13 =
      "SELECT t.id, s.account_id, t.note_id, t.block_key, t.content, t.done, t.completed_at, t.due_date, "
      "t.due_time, t.priority, t.recurrence_frequency, t.recurrence_interval, t.recurrence_weekday, "
      "t.recurrence_day_of_month, t.series_id, t.indent_level, t.line_index, t.task_order, t.source_rev, "
      "t.updated_at FROM todos t JOIN note_key_spaces s ON s.space = t.account_key ORDER BY t.id";
  const char* feed_sql_12 = "SELECT seq, account_id, entity, entity_id, op FROM change_log ORDER BY seq";
  const char* feed_sql_13 =
      "SELECT l.seq, s.account_id, l.entity, l.entity_id, l.op FROM change_log l "
      "JOIN note_key_spaces s ON s.space = l.account_key ORDER BY l.seq";
  auto rows_of = [](db::Connection& c, const char* sql) {
    const int columns = std::string(sql).find("FROM todos") != std::string::npos ? 20 : 5;
    std::vector<std::string> out;
    db::Stmt st(c, sql);
    while (st.step()) {
      std::string row;
      for (int i = 0; i < columns; ++i) row += (st.opt_text(i) ? "'" + *st.opt_text(i) + "'" : "NULL") + " ";
      out.push_back(row);
    }
    return out;
  };
  std::vector<std::string> todos_before, feed_before;
  {
    db::SqliteConnection c(path, true);
    auto all = app::service_migrations();
    auto upto = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version > 12; });
    ASSERT_TRUE(run_migrations(c, all.first(static_cast<std::size_t>(upto - all.begin()))).ok());
    ASSERT_EQ(schema_version(c), 12);
    c.exec("UPDATE todo_backfill SET pending = 0");
    for (const char* id : {"a1", "a2", "gone"})
      c.exec(std::string("INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
                         "VALUES ('") +
             id + "', 'u', '" + id + "@x', '" + id + "@x', 'h', '2026-01-01T00:00:00Z')");
    c.exec("INSERT INTO note_key_spaces (account_id, space) VALUES ('a1', 1), ('gone', 2)");
    db::Stmt key(c, "INSERT INTO feed_keys (name, secret) VALUES ('cursor', ?)");
    key.bind_blob(1, secret).run();
    db::Transaction tx(c);
    for (int i = 0; i < 6; ++i) {
      const std::string id = "n" + std::to_string(i), todo = "t" + std::to_string(i);
      const std::string item = "买菜 " + std::to_string(i) + (i % 2 ? " @due(2026-02-01)" : "");
      db::Stmt st(c,
                  "INSERT INTO notes (row_id, id, account_id, title, body_md, note_date, source, rev, "
                  "created_at, updated_at) VALUES (?, ?, 'a1', 't', ?, '2026-01-05', 'text', 1, ?, ?)");
      st.bind_all((std::int64_t{1} << 32) + i + 1, id, "- [" + std::string(i == 3 ? "x" : " ") + "] " + item,
                  time_at(i), time_at(i))
          .run();
      db::Stmt td(c,
                  "INSERT INTO todos (id, account_id, note_id, block_key, content, done, completed_at, due_date, "
                  "due_time, priority, recurrence_frequency, recurrence_interval, recurrence_weekday, "
                  "recurrence_day_of_month, series_id, indent_level, line_index, task_order, source_rev, "
                  "updated_at) VALUES (?, 'a1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 1, ?)");
      td.bind_all(todo, id, "k" + std::to_string(i), item, i == 3 ? 1 : 0);
      if (i == 3)
        td.bind(6, time_at(30));
      else
        td.bind_null(6);
      if (i % 2) {
        td.bind(7, std::string("2026-02-01"));
        td.bind(8, std::string("09:30"));
      } else {
        td.bind_null(7);
        td.bind_null(8);
      }
      if (i == 5) {
        td.bind(9, std::int64_t{1});
        td.bind(10, std::string("weekly"));
        td.bind(11, std::int64_t{2});
        td.bind(12, std::int64_t{3});
        td.bind_null(13);
        td.bind(14, std::string("s5"));
      } else {
        for (int col = 9; col <= 14; ++col) td.bind_null(col);
      }
      td.bind(15, std::int64_t{i % 2});
      td.bind(16, time_at(i));
      td.run();
      db::Stmt cl(c,
                  "INSERT INTO change_log (account_id, entity, entity_id, op) VALUES "
                  "('a1', 'note', ?, 'upsert'), ('a1', 'todo', ?, 'upsert')");
      cl.bind_all(id, todo).run();
    }
    c.exec("INSERT INTO change_log (account_id, entity, entity_id, op) VALUES ('a2', 'note', 'x', 'tombstone')");
    c.exec("INSERT INTO change_log (account_id, entity, entity_id, op) VALUES ('gone', 'note', 'y', 'upsert')");
    c.exec("DELETE FROM accounts WHERE id = 'gone'");
    tx.commit();
    todos_before = rows_of(c, todos_sql_12);
    feed_before = rows_of(c, feed_sql_12);
    ASSERT_EQ(todos_before.size(), 6u);
    ASSERT_EQ(feed_before.size(), 13u);  // the deleted account's entry (seq 14) went with it
  }
  auto s = open_service_stores(path, 1);
  ASSERT_TRUE(s.ok()) << s.status().message();
  auto& store = *s;
  todos::TodoStore todo_store(*store.notes, store.pool);
  store.pool->read("test", [&](db::Connection& c) {
    EXPECT_EQ(schema_version(c), app::service_migrations().back().version);
    EXPECT_EQ(rows_of(c, todos_sql_13), todos_before);
    EXPECT_EQ(rows_of(c, feed_sql_13), feed_before);
    return Status::Ok();
  });
  // The todo calls read them by account: the two open due ones on 02-01
  // (t3 is done), a2 has none.
  auto listed = todo_store.list("a1", {.limit = 50});
  ASSERT_TRUE(listed.ok()) << listed.status().message();
  EXPECT_EQ(listed->first, 6);
  EXPECT_EQ(todo_store.list("a2", {.limit = 50})->first, 0);
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(*todos::open_due_counts(*store.pool, "a1", "2026-02-01", "2026-02-28"), (Days{{"2026-02-01", 2}}));
  // A cursor issued before the migration, at seq 6, reads the entries after it.
  sync::Feed feed(store.pool);
  sync::CursorCodec codec(secret);
  auto page = feed.changes("a1", codec.encode("a1", 6), 100);
  ASSERT_TRUE(page.ok()) << page.status().message();
  std::vector<std::string> ids;
  for (const auto& item : (*page)["items"])
    ids.push_back(item["entity"].get<std::string>() + " " + item["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"note n3", "todo t3", "note n4", "todo t4", "note n5", "todo t5"}));
  auto a2_page = feed.changes("a2", codec.encode("a2", 0), 100);
  ASSERT_TRUE(a2_page.ok()) << a2_page.status().message();
  EXPECT_EQ((*a2_page)["items"].size(), 1u);
  // New entries, of an account with a number and of one that gets its own
  // now, come after every number handed out before (14 went with "gone").
  NewNote nn;
  nn.title = "t";
  nn.body_md = "- [ ] 新的";
  nn.note_date = "2026-01-06";
  ASSERT_TRUE(store.notes->create_note("a1", nn, {time_at(70), true}).ok());
  ASSERT_TRUE(store.notes->create_note("a2", nn, {time_at(71), true}).ok());
  store.pool->read("test", [&](db::Connection& c) {
    auto feed_after = rows_of(c, feed_sql_13);
    EXPECT_EQ(feed_after.size(), feed_before.size() + 4);
    db::Stmt st(c, "SELECT MIN(seq) FROM change_log WHERE seq > 13");
    st.step();
    EXPECT_GT(st.integer(0), 14);
    return Status::Ok();
  });
  EXPECT_EQ(todo_store.list("a2", {.limit = 50})->first, 1);
  // Deleting an account takes its todos and entries with it.
  ASSERT_TRUE(store.pool
                  ->write("test",
                          [](db::Connection& c) {
                            c.exec("DELETE FROM accounts WHERE id = 'a1'");
                            return Status::Ok();
                          })
                  .ok());
  store.pool->read("test", [&](db::Connection& c) {
    EXPECT_EQ(rows_of(c, todos_sql_13).size(), 1u);
    EXPECT_EQ(rows_of(c, feed_sql_13).size(), 3u);
    db::Stmt st(c, "SELECT COUNT(*) FROM todos");
    st.step();
    EXPECT_EQ(st.integer(0), 1);
    return Status::Ok();
  });
}

// The recent list is newest write first, notes written at the same time by
// id, and its pages follow one another without a gap or a repeat.
TEST(NoteStorage, RecentListIsNewestFirstThenById) {
  init_crypto();
  auto s = open_service_stores(temp_db("recent"), 1);
  ASSERT_TRUE(s.ok());
  auto& store = *s;
  ASSERT_TRUE(store.accounts->create_account(account("a1")).ok());
  std::vector<std::string> same_time;
  std::string oldest, newest;
  for (int i = 0; i < 7; ++i) {
    NewNote n;
    n.title = "t" + std::to_string(i);
    n.note_date = "2026-01-05";
    const int at = i == 0 ? 1 : i == 6 ? 3 : 2;
    auto made = store.notes->create_note("a1", n, {time_at(at), true});
    ASSERT_TRUE(made.ok());
    if (at == 1)
      oldest = made->note.id;
    else if (at == 3)
      newest = made->note.id;
    else
      same_time.push_back(made->note.id);
  }
  std::sort(same_time.begin(), same_time.end());
  std::vector<std::string> expected{newest};
  expected.insert(expected.end(), same_time.begin(), same_time.end());
  expected.push_back(oldest);
  std::vector<std::string> listed;
  for (int offset = 0; offset < 8; offset += 3) {
    auto page = store.notes->list_recent("a1", 3, offset);
    ASSERT_TRUE(page.ok()) << page.status().message();
    for (const auto& item : page->items) listed.push_back(item.id);
  }
  EXPECT_EQ(listed, expected);
}

// Free space goes back to the file system at start-up only when a migration
// asked for it or a quarter of the file or more is free, and the file is not
// over the limit; a request is answered once.
TEST(NoteStorage, FreeSpaceIsReclaimedWhenWorthIt) {
  struct Case {
    const char* name;
    int kept_of_ten;  // tenths of the filler kept
    std::int64_t limit;
    bool asked;
    bool compacted;
  };
  const Case cases[] = {
      {"most of the file free", 2, std::int64_t{1} << 30, false, true},
      {"little free", 9, std::int64_t{1} << 30, false, false},
      {"little free, asked by a migration", 9, std::int64_t{1} << 30, true, true},
      {"over the limit", 2, 4096, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    db::SqliteConnection c(temp_db("reclaim"), true);
    c.exec("CREATE TABLE filler (i INTEGER, b BLOB)");
    c.exec(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
        "INSERT INTO filler SELECT i, randomblob(3000) FROM k");
    c.exec("DELETE FROM filler WHERE i % 10 >= " + std::to_string(k.kept_of_ten));
    if (k.asked)
      c.exec("CREATE TABLE compaction_state (pending INTEGER NOT NULL); INSERT INTO compaction_state VALUES (1)");
    auto pages = [&] {
      db::Stmt st(c, "SELECT page_count, freelist_count FROM pragma_page_count, pragma_freelist_count");
      st.step();
      return std::pair(st.integer(0), st.integer(1));
    };
    const auto before = pages();
    ASSERT_GT(before.second, 0);
    ASSERT_TRUE(notes::reclaim_free_space(c, k.limit).ok());
    const auto after = pages();
    if (k.compacted) {
      EXPECT_EQ(after.second, 0);
      EXPECT_LT(after.first, before.first);
    } else {
      EXPECT_EQ(after, before);
    }
    if (k.asked) {
      db::Stmt pending(c, "SELECT pending FROM compaction_state");
      ASSERT_TRUE(pending.step());
      EXPECT_EQ(pending.integer(0), 0);
    }
    db::Stmt count(c, "SELECT COUNT(*) FROM filler");
    count.step();
    EXPECT_EQ(count.integer(0), 100 * k.kept_of_ten);
  }
}

}  // namespace
}  // namespace mellora
