#include "store/sqlite_migrations.h"

#include "app/rate_limit_schema.h"
#include "attachments/attachment_schema.h"
#include "auth/account_schema.h"
#include "core/clock.h"
#include "notes/note_schema.h"
#include "shares/share_schema.h"
#include "sync/feed_schema.h"
#include "todos/todo_schema.h"
#include "topics/taxonomy_schema.h"

#include <set>

namespace mellora {

namespace {

const Migration kMigrations[] = {
    // The first version: the account tables, then the note tables.
    {1, auth::kAccountSchemaSql},
    {1, notes::kNoteSchemaSql},
    {2, notes::kNoteSearchIndexSql},
    // Attachments and the triggers that tie them to the notes whose bodies refer to them.
    {3, attachments::kAttachmentSchemaSql},
    // Todos extracted from note revisions, completed periods, kept answers of todo writes.
    {4, todos::kTodoSchemaSql},
    // The key that signs change-feed cursors.
    {5, sync::kFeedSchemaSql},
    {6, notes::kNoteSearchTextSql},
    // Attachment links read from the body once per write.
    {7, attachments::kAttachmentLinkOnceSql},
    // Topics (a tree), tags, and the notes filed under them.
    {8, topics::kTaxonomySchemaSql},
    // Public links and grants between accounts.
    {9, shares::kShareSchemaSql},
    // The store computes a note's search text before it takes the writer and
    // writes it with the row; the triggers only index it. They still compute
    // it for a write that left it as it was (an insert without it, an update
    // of the text that did not set it), so no write can leave it stale.
    {10, R"sql(
DROP TRIGGER notes_search_insert;
DROP TRIGGER notes_search_update;
CREATE TRIGGER notes_search_insert AFTER INSERT ON notes BEGIN
  UPDATE notes SET search_text = note_search_text(new.title, new.body_md)
    WHERE row_id = new.row_id AND new.search_text = '';
  INSERT INTO notes_search(rowid, search_text)
    SELECT row_id, search_text FROM notes WHERE row_id = new.row_id;
END;
CREATE TRIGGER notes_search_update AFTER UPDATE OF title, body_md ON notes BEGIN
  INSERT INTO notes_search(notes_search, rowid, search_text)
    VALUES ('delete', old.row_id, old.search_text);
  UPDATE notes SET search_text = note_search_text(new.title, new.body_md)
    WHERE row_id = new.row_id AND new.search_text IS old.search_text;
  INSERT INTO notes_search(rowid, search_text)
    SELECT row_id, search_text FROM notes WHERE row_id = new.row_id;
END;
)sql"},
    // Search by character pairs, per-account note keys, live-note counts,
    // list indexes, deflated revision bodies.
    {11, notes::kNoteScaleSql},
    // Smaller todo rows and fewer note indexes; the index of the calendar's
    // open-todo counts.
    {12, notes::kNoteCompactSql},
    {12, todos::kTodoCompactSql},
    {12, sync::kChangeLogCompactSql},
};

// The same versions on PostgreSQL. Versions whose SQLite part only moves the
// full-text index or its triggers have nothing to do there.
const Migration kPostgresMigrations[] = {
    {1, auth::kAccountSchemaSql},
    {1, notes::kNoteSchemaPg},
    {2, "SELECT 1"},
    {3, attachments::kAttachmentSchemaPg},
    {4, todos::kTodoSchemaSql},
    {5, sync::kFeedSchemaPg},
    {6, notes::kNoteSearchTextPg},
    {7, "SELECT 1"},
    {8, topics::kTaxonomySchemaPg},
    {9, shares::kShareSchemaPg},
    {10, "SELECT 1"},
    // The rate limiter's counters, shared by every instance on the database.
    {11, app::kRateLimitSchemaPg},
    {11, notes::kNoteScalePg},
    {12, todos::kTodoCompactSql},
    {12, sync::kChangeLogCompactPg},
};

}  // namespace

std::span<const Migration> sqlite_migrations() { return kMigrations; }
std::span<const Migration> postgres_migrations() { return kPostgresMigrations; }
std::span<const Migration> migrations_for(db::Engine engine) {
  return engine == db::Engine::kPostgres ? postgres_migrations() : sqlite_migrations();
}

int schema_version(sqlite::Connection& db) {
  {
    // Inside a write transaction: instances starting together on one
    // PostgreSQL database take turns.
    db::Transaction tx(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    tx.commit();
  }
  sqlite::Stmt st(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  st.step();
  return static_cast<int>(st.integer(0));
}

Status run_migrations(sqlite::Connection& db, std::span<const Migration> migrations) {
  try {
    int prev = 0;
    for (const auto& m : migrations) {
      if (m.version < prev || m.version < 1) return Status::Internal("migration versions must not decrease");
      prev = m.version;
    }
    int current = schema_version(db);
    if (current > prev)
      return Status::Internal("database schema version " + std::to_string(current) + " is newer than this program (" +
                              std::to_string(prev) + ")");
    // A migration missing below the newest applied one is still run: numbers
    // are handed out ahead of landing, so a database may have taken 9 before 8
    // existed. The parts of one version (from different modules) run in one
    // transaction with the row that records the version.
    std::set<int> applied;
    {
      sqlite::Stmt st(db, "SELECT version FROM schema_migrations");
      while (st.step()) applied.insert(static_cast<int>(st.integer(0)));
    }
    for (std::size_t i = 0; i < migrations.size();) {
      const int version = migrations[i].version;
      std::size_t end = i;
      while (end < migrations.size() && migrations[end].version == version) ++end;
      if (!applied.count(version)) {
        sqlite::Transaction tx(db);
        // Another instance may have applied it since the list was read.
        sqlite::Stmt again(db, "SELECT 1 FROM schema_migrations WHERE version = ?");
        again.bind(1, version);
        if (again.step()) {
          i = end;
          continue;
        }
        for (std::size_t k = i; k < end; ++k) db.exec(migrations[k].sql);
        sqlite::Stmt st(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
        st.bind_all(version, iso_time(std::chrono::system_clock::now())).run();
        tx.commit();
      }
      i = end;
    }
    return Status::Ok();
  } catch (const db::Error& e) {
    return Status::Internal(std::string("migration failed: ") + e.what());
  }
}

}  // namespace mellora
