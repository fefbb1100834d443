#include "store/sqlite_migrations.h"

#include "attachments/attachment_schema.h"
#include "shares/share_schema.h"
#include "sync/feed_schema.h"
#include "todos/todo_schema.h"
#include "topics/taxonomy_schema.h"

#include <set>

namespace mellora {

namespace {

const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  email TEXT NOT NULL,
  email_norm TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  email_verified_at TEXT,
  created_at TEXT NOT NULL,
  editor_preferences TEXT NOT NULL DEFAULT '{}',
  session_preferences TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  device_label TEXT NOT NULL,
  client_platform TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX sessions_account ON sessions(account_id);
CREATE TABLE email_tokens (
  token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX email_tokens_account ON email_tokens(account_id, kind);
CREATE TABLE notes (
  row_id INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body_md TEXT NOT NULL,
  note_date TEXT NOT NULL,
  source TEXT NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  client_draft_id TEXT,
  rev INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  is_todo_source INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, client_draft_id)
);
CREATE INDEX notes_account_date ON notes(account_id, note_date);
CREATE INDEX notes_account_updated ON notes(account_id, updated_at);
CREATE INDEX notes_trash ON notes(deleted_at) WHERE deleted_at IS NOT NULL;
CREATE TABLE note_revisions (
  id TEXT PRIMARY KEY,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  title TEXT NOT NULL,
  body_md TEXT NOT NULL,
  note_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  is_checkbox_only INTEGER NOT NULL DEFAULT 0,
  UNIQUE (note_id, rev)
);
CREATE TABLE change_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX change_log_account ON change_log(account_id, seq);
)sql"},
    // Substring search on title and body: trigram index over the notes
    // table, kept in step by triggers.
    {2, R"sql(
CREATE VIRTUAL TABLE notes_fts USING fts5(
  title, body_md, content='notes', content_rowid='row_id', tokenize='trigram');
CREATE TRIGGER notes_fts_insert AFTER INSERT ON notes BEGIN
  INSERT INTO notes_fts(rowid, title, body_md) VALUES (new.row_id, new.title, new.body_md);
END;
CREATE TRIGGER notes_fts_delete AFTER DELETE ON notes BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, title, body_md)
    VALUES ('delete', old.row_id, old.title, old.body_md);
END;
CREATE TRIGGER notes_fts_update AFTER UPDATE OF title, body_md ON notes BEGIN
  INSERT INTO notes_fts(notes_fts, rowid, title, body_md)
    VALUES ('delete', old.row_id, old.title, old.body_md);
  INSERT INTO notes_fts(rowid, title, body_md) VALUES (new.row_id, new.title, new.body_md);
END;
)sql"},
    // Attachments and the triggers that tie them to the notes whose bodies refer to them.
    {3, attachments::kAttachmentSchemaSql},
    // Todos extracted from note revisions, completed periods, kept answers of todo writes.
    {4, todos::kTodoSchemaSql},
    // The key that signs change-feed cursors.
    {5, sync::kFeedSchemaSql},
    // Search matches the text a reader sees, not the Markdown: `search_text`
    // holds the folded title and plain text of the body, computed by the
    // function note_search_text() that the store registers; the trigram index
    // moves over to it. The texts of existing notes are computed at start-up
    // (search_text_state records by which rules they were computed).
    {6, R"sql(
DROP TRIGGER notes_fts_insert;
DROP TRIGGER notes_fts_delete;
DROP TRIGGER notes_fts_update;
DROP TABLE notes_fts;
ALTER TABLE notes ADD COLUMN search_text TEXT NOT NULL DEFAULT '';
CREATE TABLE search_text_state (rules_version INTEGER NOT NULL);
INSERT INTO search_text_state (rules_version) VALUES (0);
CREATE VIRTUAL TABLE notes_search USING fts5(
  search_text, content='notes', content_rowid='row_id', tokenize='trigram case_sensitive 1');
CREATE TRIGGER notes_search_insert AFTER INSERT ON notes BEGIN
  UPDATE notes SET search_text = note_search_text(new.title, new.body_md)
    WHERE row_id = new.row_id;
  INSERT INTO notes_search(rowid, search_text)
    SELECT row_id, search_text FROM notes WHERE row_id = new.row_id;
END;
CREATE TRIGGER notes_search_update AFTER UPDATE OF title, body_md ON notes BEGIN
  INSERT INTO notes_search(notes_search, rowid, search_text)
    VALUES ('delete', old.row_id, old.search_text);
  UPDATE notes SET search_text = note_search_text(new.title, new.body_md)
    WHERE row_id = new.row_id;
  INSERT INTO notes_search(rowid, search_text)
    SELECT row_id, search_text FROM notes WHERE row_id = new.row_id;
END;
CREATE TRIGGER notes_search_delete AFTER DELETE ON notes BEGIN
  INSERT INTO notes_search(notes_search, rowid, search_text)
    VALUES ('delete', old.row_id, old.search_text);
END;
)sql"},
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
};

}  // namespace

std::span<const Migration> sqlite_migrations() { return kMigrations; }

int schema_version(sqlite::Connection& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
  sqlite::Stmt st(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  st.step();
  return static_cast<int>(st.integer(0));
}

Status run_migrations(sqlite::Connection& db, std::span<const Migration> migrations) {
  try {
    int prev = 0;
    for (const auto& m : migrations) {
      if (m.version <= prev) return Status::Internal("migration versions must increase");
      prev = m.version;
    }
    int current = schema_version(db);
    if (current > prev)
      return Status::Internal("database schema version " + std::to_string(current) +
                              " is newer than this program (" + std::to_string(prev) + ")");
    // A migration missing below the newest applied one is still run: numbers
    // are handed out ahead of landing, so a database may have taken 9 before 8
    // existed.
    std::set<int> applied;
    {
      sqlite::Stmt st(db, "SELECT version FROM schema_migrations");
      while (st.step()) applied.insert(static_cast<int>(st.integer(0)));
    }
    for (const auto& m : migrations) {
      if (applied.count(m.version)) continue;
      sqlite::Transaction tx(db);
      db.exec(m.sql);
      sqlite::Stmt st(db,
                      "INSERT INTO schema_migrations (version, applied_at) "
                      "VALUES (?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
      st.bind(1, m.version).run();
      tx.commit();
    }
    return Status::Ok();
  } catch (const sqlite::Error& e) {
    return Status::Internal(std::string("migration failed: ") + e.what());
  }
}

}  // namespace mellora
