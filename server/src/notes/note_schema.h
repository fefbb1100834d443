// The note tables and their migrations: notes, revisions and the change
// log (part of the first schema version), then the search indexes.
#pragma once

namespace mellora::notes {

inline constexpr const char* kNoteSchemaSql = R"sql(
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
)sql";

// Substring search on title and body: trigram index over the notes table,
// kept in step by triggers.
inline constexpr const char* kNoteSearchIndexSql = R"sql(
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
)sql";

// Search matches the text a reader sees, not the Markdown: `search_text`
// holds the folded title and plain text of the body, computed by the
// function note_search_text() that the store registers; the trigram index
// moves over to it. The texts of existing notes are computed at start-up
// (search_text_state records by which rules they were computed).
inline constexpr const char* kNoteSearchTextSql = R"sql(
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
)sql";

}  // namespace mellora::notes
