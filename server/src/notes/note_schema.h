// The note tables and their migrations: notes, revisions and the change
// log (part of the first schema version), then the search indexes.
#pragma once

#include "db/migrations.h"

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

// Lists and search that stay fast as an account and the database grow.
//  - The trigram index over a stored copy of the search text gives way to
//    `note_grams`, a contentless index of character pairs (see
//    notes/note_search_index.h) that serves needles of every length; the
//    texts are computed at start-up (rules_version 0).
//  - Each account gets a range of note keys (`note_key_spaces`); its notes
//    are renumbered into it in the order of their update times, and every
//    later write of a note takes the next key of the range.
//  - `note_counts` keeps the number of live notes of each account.
//  - Partial indexes serve the order and the filters of the recent, all,
//    offline-set, calendar and trash calls from the index alone.
//  - Revision bodies are stored deflated (`body_deflated`; `body_md` empty).
inline constexpr const char* kNoteScaleSql = R"sql(
DROP TRIGGER notes_search_insert;
DROP TRIGGER notes_search_update;
DROP TRIGGER notes_search_delete;
DROP TABLE notes_search;
ALTER TABLE notes DROP COLUMN search_text;
DROP INDEX notes_account_updated;
CREATE TABLE note_key_spaces (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  space INTEGER NOT NULL UNIQUE
);
INSERT INTO note_key_spaces (account_id, space)
  SELECT id, row_number() OVER (ORDER BY rowid) FROM accounts;
UPDATE notes SET row_id = k.new_key FROM (
  SELECT n.row_id AS old_key,
         (s.space << 32) + row_number() OVER (
           PARTITION BY n.account_id ORDER BY n.updated_at, n.row_id) AS new_key
  FROM notes n JOIN note_key_spaces s ON s.account_id = n.account_id) AS k
WHERE notes.row_id = k.old_key;
CREATE TABLE note_counts (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  live INTEGER NOT NULL
);
INSERT INTO note_counts (account_id, live)
  SELECT account_id, COUNT(*) FROM notes
  WHERE deleted_at IS NULL AND is_todo_source = 0 GROUP BY account_id;
CREATE TRIGGER note_counts_insert AFTER INSERT ON notes
WHEN new.deleted_at IS NULL AND new.is_todo_source = 0 BEGIN
  INSERT INTO note_counts (account_id, live) VALUES (new.account_id, 1)
    ON CONFLICT (account_id) DO UPDATE SET live = live + 1;
END;
CREATE TRIGGER note_counts_delete AFTER DELETE ON notes
WHEN old.deleted_at IS NULL AND old.is_todo_source = 0 BEGIN
  UPDATE note_counts SET live = live - 1 WHERE account_id = old.account_id;
END;
CREATE TRIGGER note_counts_update AFTER UPDATE OF deleted_at, is_todo_source ON notes
WHEN (old.deleted_at IS NULL AND old.is_todo_source = 0)
  <> (new.deleted_at IS NULL AND new.is_todo_source = 0) BEGIN
  INSERT INTO note_counts (account_id, live)
    VALUES (new.account_id,
            CASE WHEN new.deleted_at IS NULL AND new.is_todo_source = 0 THEN 1 ELSE -1 END)
    ON CONFLICT (account_id) DO UPDATE SET live = live + excluded.live;
END;
CREATE VIRTUAL TABLE note_grams USING fts5(
  text, content='', columnsize=0, tokenize='mellora_grams');
UPDATE search_text_state SET rules_version = 0;
CREATE TRIGGER note_grams_insert AFTER INSERT ON notes
WHEN new.deleted_at IS NULL AND new.is_todo_source = 0 BEGIN
  INSERT INTO note_grams (rowid, text) VALUES (new.row_id, note_search_text(new.title, new.body_md));
END;
CREATE TRIGGER note_grams_delete AFTER DELETE ON notes
WHEN old.deleted_at IS NULL AND old.is_todo_source = 0 BEGIN
  INSERT INTO note_grams (note_grams, rowid, text)
    VALUES ('delete', old.row_id, note_search_text(old.title, old.body_md));
END;
CREATE TRIGGER note_grams_update AFTER UPDATE ON notes BEGIN
  INSERT INTO note_grams (note_grams, rowid, text)
    SELECT 'delete', old.row_id, note_search_text(old.title, old.body_md)
    WHERE old.deleted_at IS NULL AND old.is_todo_source = 0
      AND (new.deleted_at IS NOT NULL OR new.is_todo_source <> 0 OR new.row_id <> old.row_id
           OR new.title IS NOT old.title OR new.body_md IS NOT old.body_md);
  INSERT INTO note_grams (rowid, text)
    SELECT new.row_id, note_search_text(new.title, new.body_md)
    WHERE new.deleted_at IS NULL AND new.is_todo_source = 0
      AND (old.deleted_at IS NOT NULL OR old.is_todo_source <> 0 OR new.row_id <> old.row_id
           OR new.title IS NOT old.title OR new.body_md IS NOT old.body_md);
END;
CREATE INDEX notes_live_recent ON notes(account_id, updated_at DESC, id, note_date)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_live_all ON notes(account_id, pinned DESC, note_date DESC, updated_at DESC, id)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_live_date ON notes(account_id, note_date, pinned DESC, updated_at DESC, id)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_account_trash ON notes(account_id, deleted_at) WHERE deleted_at IS NOT NULL;
ALTER TABLE note_revisions ADD COLUMN body_deflated BLOB;
UPDATE note_revisions SET body_deflated = deflate_text(body_md), body_md = '' WHERE body_md <> '';
)sql";

// Smaller notes and revisions. `notes_account_date` goes, as the partial indexes of
// live notes serve every call by date, and the few reads of all an
// account's rows (the change-feed snapshot, the attachment sweep) use the
// (account_id, client_draft_id) key.
//
// A revision of a note's current body keeps no copy of it: its
// `body_deflated` is NULL and the body is the note's. Before a write changes
// the note's body, `note_revisions_keep_body` stores the old body deflated in
// those revisions (found through `note_revisions_current`). Stored bodies,
// the empty one included, are all deflated, so NULL means only that.
//
// The search index is merged into one segment (a search then reads one
// list per character pair instead of merging many).
//
// `note_day_counts` keeps the number of live notes of each account and day
// (triggers keep it in step), so the calendar and a search by dates alone
// count from it instead of from every note in the range.
//
// The rows this leaves are smaller but still spread over as many pages:
// `compaction_state` asks for one VACUUM at the next start-up
// (reclaim_free_space in notes/note_search_index.h).
inline constexpr const char* kNoteCompactSql = R"sql(
DROP INDEX notes_account_date;
UPDATE note_revisions SET body_deflated = deflate_text(body_md), body_md = '' WHERE body_deflated IS NULL;
UPDATE note_revisions SET body_deflated = NULL
  WHERE rowid IN (SELECT r.rowid FROM notes n JOIN note_revisions r ON r.note_id = n.id AND r.rev = n.rev
                  WHERE inflate_text(r.body_deflated) = n.body_md);
CREATE INDEX note_revisions_current ON note_revisions(note_id) WHERE body_deflated IS NULL;
CREATE TRIGGER note_revisions_keep_body BEFORE UPDATE OF body_md ON notes
WHEN old.body_md IS NOT new.body_md BEGIN
  UPDATE note_revisions SET body_deflated = deflate_text(old.body_md)
    WHERE note_id = old.id AND body_deflated IS NULL;
END;
INSERT INTO note_grams(note_grams) VALUES ('optimize');
CREATE TABLE note_day_counts (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  note_date TEXT NOT NULL,
  live INTEGER NOT NULL,
  PRIMARY KEY (account_id, note_date)
) WITHOUT ROWID;
INSERT INTO note_day_counts (account_id, note_date, live)
  SELECT account_id, note_date, COUNT(*) FROM notes
  WHERE deleted_at IS NULL AND is_todo_source = 0 GROUP BY account_id, note_date;
CREATE TRIGGER note_day_counts_insert AFTER INSERT ON notes
WHEN new.deleted_at IS NULL AND new.is_todo_source = 0 BEGIN
  INSERT INTO note_day_counts (account_id, note_date, live) VALUES (new.account_id, new.note_date, 1)
    ON CONFLICT (account_id, note_date) DO UPDATE SET live = live + 1;
END;
CREATE TRIGGER note_day_counts_delete AFTER DELETE ON notes
WHEN old.deleted_at IS NULL AND old.is_todo_source = 0 BEGIN
  UPDATE note_day_counts SET live = live - 1 WHERE account_id = old.account_id AND note_date = old.note_date;
END;
CREATE TRIGGER note_day_counts_update AFTER UPDATE OF deleted_at, is_todo_source, note_date, account_id ON notes
WHEN (old.deleted_at IS NULL AND old.is_todo_source = 0) IS NOT (new.deleted_at IS NULL AND new.is_todo_source = 0)
  OR old.note_date IS NOT new.note_date OR old.account_id IS NOT new.account_id BEGIN
  UPDATE note_day_counts SET live = live - 1
    WHERE old.deleted_at IS NULL AND old.is_todo_source = 0
      AND account_id = old.account_id AND note_date = old.note_date;
  INSERT INTO note_day_counts (account_id, note_date, live)
    SELECT new.account_id, new.note_date, 1 WHERE new.deleted_at IS NULL AND new.is_todo_source = 0
    ON CONFLICT (account_id, note_date) DO UPDATE SET live = live + 1;
END;
CREATE TABLE compaction_state (pending INTEGER NOT NULL);
INSERT INTO compaction_state (pending) VALUES (1);
)sql";

// Every account gets its number (the `space` of its note key range; so far
// made at an account's first note), by which the todos and the change log
// refer to it from this version on; see todos/todo_schema.h and
// sync/feed_schema.h. The rewritten tables leave their old pages free:
// compaction_state asks for a VACUUM at the next start-up.
inline constexpr const char* kAccountKeysSql = R"sql(
INSERT INTO note_key_spaces (account_id, space)
  SELECT id, (SELECT COALESCE(MAX(space), 0) FROM note_key_spaces) + row_number() OVER (ORDER BY rowid)
  FROM accounts WHERE id NOT IN (SELECT account_id FROM note_key_spaces);
UPDATE compaction_state SET pending = 1;
)sql";

inline constexpr const char* kAccountKeysPg = R"sql(
INSERT INTO note_key_spaces (account_id, space)
  SELECT id, (SELECT COALESCE(MAX(space), 0) FROM note_key_spaces) + row_number() OVER (ORDER BY created_at, id)
  FROM accounts WHERE id NOT IN (SELECT account_id FROM note_key_spaces);
)sql";

// The index of the recent list keeps update times in ascending order (read
// backwards, newest first, ties by id as before): a write puts its note at
// the end of the account's range, so the pages fill up as they go, where
// the descending index took every new entry at the front of the range and
// left its pages about half empty. The same statements serve PostgreSQL.
inline constexpr const char* kRecentIndexSql = R"sql(
DROP INDEX notes_live_recent;
CREATE INDEX notes_live_recent ON notes(account_id, updated_at, id DESC, note_date)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
)sql";

// The same tables on PostgreSQL. The search text is always written by the
// store (PostgreSQL has no plain-text function); pg_trgm indexes it for
// substring search, short needles included (they scan).
inline constexpr const char* kNoteSchemaPg = R"sql(
CREATE TABLE notes (
  row_id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body_md TEXT NOT NULL,
  note_date TEXT NOT NULL,
  source TEXT NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  client_draft_id TEXT,
  rev BIGINT NOT NULL,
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
  rev BIGINT NOT NULL,
  title TEXT NOT NULL,
  body_md TEXT NOT NULL,
  note_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  is_checkbox_only INTEGER NOT NULL DEFAULT 0,
  UNIQUE (note_id, rev)
);
CREATE TABLE change_log (
  seq BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX change_log_account ON change_log(account_id, seq);
)sql";

inline constexpr const char* kNoteSearchTextPg = R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
ALTER TABLE notes ADD COLUMN search_text TEXT NOT NULL DEFAULT '';
CREATE TABLE search_text_state (rules_version INTEGER NOT NULL);
INSERT INTO search_text_state (rules_version) VALUES (0);
CREATE INDEX notes_search_trgm ON notes USING gin (search_text gin_trgm_ops);
)sql";

// Version 11 on PostgreSQL: the same per-account key spaces, live-note
// counts (kept by a PL/pgSQL trigger) and list indexes as on SQLite, and
// revision bodies stored deflated (BYTEA; rows written before stay plain,
// which readers accept). Search keeps the store-written search_text (pg_trgm
// answers needles of three characters or more with LIKE) and adds
// search_grams: every character and every pair of adjacent characters of
// that text, under a GIN index, which answers one- and two-character
// needles exactly by containment (pg_trgm cannot: its trigrams need three
// characters, so such a LIKE reads every note of the account). Both are
// written by the store with the row and rebuilt at start-up when the rules
// change (rules_version reset here, so existing notes get their pairs).
inline constexpr const char* kNoteScalePg = R"sql(
DROP INDEX notes_account_updated;
CREATE TABLE note_key_spaces (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  space BIGINT NOT NULL UNIQUE
);
INSERT INTO note_key_spaces (account_id, space)
  SELECT id, row_number() OVER (ORDER BY created_at, id) FROM accounts;
UPDATE notes SET row_id = k.new_key FROM (
  SELECT n.row_id AS old_key,
         (s.space << 32) + row_number() OVER (
           PARTITION BY n.account_id ORDER BY n.updated_at, n.row_id) AS new_key
  FROM notes n JOIN note_key_spaces s ON s.account_id = n.account_id) AS k
WHERE notes.row_id = k.old_key;
CREATE TABLE note_counts (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  live BIGINT NOT NULL
);
INSERT INTO note_counts (account_id, live)
  SELECT account_id, COUNT(*) FROM notes
  WHERE deleted_at IS NULL AND is_todo_source = 0 GROUP BY account_id;
CREATE FUNCTION note_counts_follow() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  was_live BOOLEAN := FALSE;
  is_live BOOLEAN := FALSE;
BEGIN
  IF TG_OP <> 'INSERT' THEN
    was_live := OLD.deleted_at IS NULL AND OLD.is_todo_source = 0;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    is_live := NEW.deleted_at IS NULL AND NEW.is_todo_source = 0;
  END IF;
  IF was_live = is_live THEN
    RETURN NULL;
  ELSIF is_live THEN
    INSERT INTO note_counts (account_id, live) VALUES (NEW.account_id, 1)
      ON CONFLICT (account_id) DO UPDATE SET live = note_counts.live + 1;
  ELSE
    UPDATE note_counts SET live = live - 1 WHERE account_id = OLD.account_id;
  END IF;
  RETURN NULL;
END
$$;
CREATE TRIGGER note_counts_follow AFTER INSERT OR DELETE OR UPDATE OF deleted_at, is_todo_source ON notes
  FOR EACH ROW EXECUTE FUNCTION note_counts_follow();
ALTER TABLE notes ADD COLUMN search_grams TEXT[] NOT NULL DEFAULT '{}';
CREATE INDEX notes_search_grams ON notes USING gin (search_grams)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
UPDATE search_text_state SET rules_version = 0;
CREATE INDEX notes_live_recent ON notes(account_id, updated_at DESC, id, note_date)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_live_all ON notes(account_id, pinned DESC, note_date DESC, updated_at DESC, id)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_live_date ON notes(account_id, note_date, pinned DESC, updated_at DESC, id)
  WHERE deleted_at IS NULL AND is_todo_source = 0;
CREATE INDEX notes_account_trash ON notes(account_id, deleted_at) WHERE deleted_at IS NOT NULL;
ALTER TABLE note_revisions ADD COLUMN body_deflated BYTEA;
)sql";

// The store computes a note's search text before it takes the writer and
// writes it with the row; the triggers only index it. They still compute it
// for a write that left it as it was (an insert without it, an update of the
// text that did not set it), so no write can leave it stale.
inline constexpr const char* kNoteSearchTriggersSql = R"sql(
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
)sql";

// The versions of the note tables. Versions whose SQLite part only moves
// the full-text index or its triggers have nothing to do on PostgreSQL.
inline constexpr db::Migration kNoteMigrations[] = {
    {1, kNoteSchemaSql, kNoteSchemaPg},
    {2, kNoteSearchIndexSql, nullptr},
    {6, kNoteSearchTextSql, kNoteSearchTextPg},
    {10, kNoteSearchTriggersSql, nullptr},
    // Search by character pairs, per-account note keys, live-note counts,
    // list indexes, deflated revision bodies.
    {11, kNoteScaleSql, kNoteScalePg},
    // Fewer note indexes; the index of the calendar's open-todo counts.
    {12, kNoteCompactSql, nullptr},
    // Every account has its number (before the todos and the change log
    // refer to it).
    {13, kAccountKeysSql, kAccountKeysPg},
    // The recent list's index in ascending update order.
    {14, kRecentIndexSql, kRecentIndexSql},
};

}  // namespace mellora::notes
