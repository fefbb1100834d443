// How the PostgreSQL store keeps todos and the change log across versions: a
// database of version 12 keeps every todo and change-log entry with its
// account when it is brought up to date, and the todo and feed reads and the
// writes after it behave as on SQLite.
#include "app/service_migrations.h"
#include "app/service_stores.h"
#include "core/crypto.h"
#include "db/migrations.h"
#include "db/pg_connection.h"
#include "service_fixture.h"
#include "sync/feed.h"
#include "todos/todo_store.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace mellora {
namespace {

using db::Migration;

// Turns each row into one string, so that two schemas can be compared as lists of strings. Text is
// quoted and a null is bare: ('t0', NULL) becomes "'t0' NULL ", which keeps a null distinct from
// the text 'NULL'. The columns argument must equal the number of selected columns.
std::vector<std::string> rows_of(db::Connection& c, const char* sql, int columns) {
  std::vector<std::string> out;
  db::Stmt st(c, sql);
  while (st.step()) {
    std::string row;
    for (int i = 0; i < columns; ++i) row += (st.opt_text(i) ? "'" + *st.opt_text(i) + "'" : "NULL") + " ";
    out.push_back(row);
  }
  return out;
}

TEST(PgStorage, Version12DatabaseKeepsTodosAndChangeLog) {
  if (!testing::postgres_run()) GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
  init_crypto();
  // Declared before the connection and the stores, so it is destroyed after them and the database
  // outlives everyone who is connected to it.
  testing::TestDatabase database;
  const char* todos_12 =
      "SELECT id, account_id, note_id, block_key, content, done, completed_at, due_date, priority, "
      "recurrence_frequency, series_id, source_rev, updated_at FROM todos ORDER BY id";
  const char* todos_13 =
      "SELECT t.id, s.account_id, t.note_id, t.block_key, t.content, t.done, t.completed_at, t.due_date, "
      "t.priority, t.recurrence_frequency, t.series_id, t.source_rev, t.updated_at FROM todos t "
      "JOIN note_key_spaces s ON s.space = t.account_key ORDER BY t.id";
  const char* feed_12 = "SELECT seq, account_id, entity, entity_id, op FROM change_log ORDER BY seq";
  const char* feed_13 =
      "SELECT l.seq, s.account_id, l.entity, l.entity_id, l.op FROM change_log l "
      "JOIN note_key_spaces s ON s.space = l.account_key ORDER BY l.seq";
  std::vector<std::string> todos_before, feed_before;
  {
    db::PgConnection c(database.url());
    auto all = app::service_migrations();
    // Finds the end of the prefix to run: the migrations before the first one above version 12.
    // This relies on the list being sorted by version.
    auto upto = std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version > 12; });
    ASSERT_TRUE(db::run_migrations(c, all.first(static_cast<std::size_t>(upto - all.begin()))).ok());
    ASSERT_EQ(db::schema_version(c), 12);
    c.exec("UPDATE todo_backfill SET pending = 0");
    c.exec(
        "INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) VALUES "
        "('a1', 'u', 'a1@x', 'a1@x', 'h', '2026-01-01T00:00:00Z'), "
        "('a2', 'u', 'a2@x', 'a2@x', 'h', '2026-01-02T00:00:00Z')");
    // Only a1 has a space here. The migration has to give a2 one, or the change-log entry of a2
    // would vanish from the join in feed_13.
    c.exec("INSERT INTO note_key_spaces (account_id, space) VALUES ('a1', 1)");
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      c.exec(
          "INSERT INTO notes (row_id, id, account_id, title, body_md, note_date, source, rev, created_at, "
          "updated_at) VALUES (" +
          std::to_string((std::int64_t{1} << 32) + i + 1) + ", 'n" + n + "', 'a1', 't', '- [ ] 买菜 " + n +
          " @due(2026-02-01)', '2026-01-05', 'text', 1, '2026-01-05T10:00:0" + n + ".000Z', '2026-01-05T10:00:0" + n +
          ".000Z')");
      // The rows differ on purpose: t2 is done with a completion date, t3 has a priority and a
      // weekly series, and the others hold nulls there. Losing or swapping one of these columns
      // would show in the comparison.
      c.exec(
          "INSERT INTO todos (id, account_id, note_id, block_key, content, done, completed_at, due_date, priority, "
          "recurrence_frequency, series_id, indent_level, line_index, task_order, source_rev, updated_at) VALUES "
          "('t" +
          n + "', 'a1', 'n" + n + "', 'k', '买菜 " + n + " @due(2026-02-01)', " +
          (i == 2 ? "1, '2026-01-06'" : "0, NULL") + ", '2026-02-01', " +
          (i == 3 ? "1, 'weekly', 's3'" : "NULL, NULL, NULL") + ", 0, 0, 0, 1, '2026-01-05T10:00:00.000Z')");
      c.exec("INSERT INTO change_log (account_id, entity, entity_id, op) VALUES ('a1', 'note', 'n" + n +
             "', 'upsert'), ('a1', 'todo', 't" + n + "', 'upsert')");
    }
    c.exec("INSERT INTO change_log (account_id, entity, entity_id, op) VALUES ('a2', 'note', 'x', 'tombstone')");
    todos_before = rows_of(c, todos_12, 13);
    feed_before = rows_of(c, feed_12, 5);
    // Without these two counts, comparing an empty list with another empty list would pass and
    // prove nothing.
    ASSERT_EQ(todos_before.size(), 4u);
    ASSERT_EQ(feed_before.size(), 9u);
  }
  // Opening the stores runs the remaining migrations; the version check below confirms it. The
  // block above has ended by now, so the setup connection is closed.
  auto stores = open_service_stores(db::Pool::postgres(database.url(), 1));
  ASSERT_TRUE(stores.ok()) << stores.status().message();
  todos::TodoStore todo_store(*stores->notes, stores->pool);
  stores->pool->read("test", [&](db::Connection& c) {
    EXPECT_EQ(db::schema_version(c), app::service_migrations().back().version);
    EXPECT_EQ(rows_of(c, todos_13, 13), todos_before);
    EXPECT_EQ(rows_of(c, feed_13, 5), feed_before);
    return Status::Ok();
  });
  EXPECT_EQ(todo_store.list("a1", {.limit = 50})->first, 4);
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(*todos::open_due_counts(*stores->pool, "a1", "2026-02-01", "2026-02-28"), (Days{{"2026-02-01", 3}}));
  sync::Feed feed(stores->pool);
  auto page = feed.changes("a1", feed.codec().encode("a1", 6), 100);
  ASSERT_TRUE(page.ok()) << page.status().message();
  ASSERT_EQ((*page)["items"].size(), 2u);
  EXPECT_EQ((*page)["items"][1]["todo"]["id"], "t3");
  // a2 got its number in the migration; its next entries follow the others.
  NewNote nn;
  nn.title = "t";
  nn.body_md = "- [ ] 新的";
  nn.note_date = "2026-01-06";
  ASSERT_TRUE(stores->notes->create_note("a2", nn, {"2026-01-06T10:00:00.000Z", true}).ok());
  EXPECT_EQ(todo_store.list("a2", {.limit = 50})->first, 1);
  auto a2 = feed.changes("a2", feed.codec().encode("a2", 0), 100);
  ASSERT_TRUE(a2.ok()) << a2.status().message();
  // The old tombstone of 'x' and the two entries that create_note logged.
  EXPECT_EQ((*a2)["items"].size(), 3u);
  stores->pool->read("test", [&](db::Connection& c) {
    db::Stmt st(c,
                "SELECT MIN(seq) FROM change_log WHERE account_key = (SELECT space FROM note_key_spaces "
                "WHERE account_id = 'a2') AND entity = 'todo'");
    st.step();
    // Seqs 1 to 9 were taken before the migration. Numbering that started over would put new
    // entries behind cursors that clients already hold, and they would miss them.
    EXPECT_GT(st.integer(0), 9);
    return Status::Ok();
  });
}

}  // namespace
}  // namespace mellora
