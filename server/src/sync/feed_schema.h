// The secret that signs change-feed cursors: drawn (libsodium) by the first
// service that starts on the database and kept in it, so that every instance
// on the database accepts the others' cursors.
#pragma once

#include "db/migrations.h"

namespace mellora::sync {

inline constexpr const char* kFeedSchemaSql = R"sql(
CREATE TABLE feed_keys (
  name TEXT PRIMARY KEY,
  secret BLOB NOT NULL
);
)sql";

inline constexpr const char* kFeedSchemaPg = R"sql(
CREATE TABLE feed_keys (
  name TEXT PRIMARY KEY,
  secret BYTEA NOT NULL
);
)sql";

// The change log keeps only what the feed reads (account, order, entity,
// id, operation): the time of each entry goes. The attachment triggers that
// append to it are written again without it.
inline constexpr const char* kChangeLogCompactSql = R"sql(
DROP TRIGGER attachments_link_on_note_insert;
DROP TRIGGER attachments_link_on_body_update;
ALTER TABLE change_log DROP COLUMN created_at;
CREATE TRIGGER attachments_link_on_note_insert AFTER INSERT ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op)
    SELECT new.account_id, 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
CREATE TRIGGER attachments_link_on_body_update AFTER UPDATE OF body_md ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op)
    SELECT new.account_id, 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
)sql";

inline constexpr const char* kChangeLogCompactPg = R"sql(
CREATE OR REPLACE FUNCTION attachments_link() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op)
    SELECT NEW.account_id, 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT attachment_refs(NEW.body_md))
      AND a.account_id = NEW.account_id AND a.note_id IS NULL
    ORDER BY a.id;
  UPDATE attachments SET note_id = NEW.id, unreferenced_since = NULL
    WHERE id IN (SELECT attachment_refs(NEW.body_md))
      AND account_id = NEW.account_id AND note_id IS NULL;
  RETURN NULL;
END
$f$;
ALTER TABLE change_log DROP COLUMN created_at;
)sql";

// The change log refers to its account by the account's number
// (`account_key`, the `space` of note_key_spaces) instead of its
// 36-character id, in the row and in the index the feed reads. SQLite
// rebuilds the table with every entry and its `seq`, and carries the
// table's sequence over, so no later entry takes a number a cursor has
// already passed; the attachment triggers that append to it are written
// again.
inline constexpr const char* kChangeLogAccountKeySql = R"sql(
DROP TRIGGER attachments_link_on_note_insert;
DROP TRIGGER attachments_link_on_body_update;
CREATE TABLE change_log_by_key (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_key INTEGER NOT NULL REFERENCES note_key_spaces(space) ON DELETE CASCADE,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL
);
INSERT INTO change_log_by_key (seq, account_key, entity, entity_id, op)
  SELECT l.seq, s.space, l.entity, l.entity_id, l.op
  FROM change_log l JOIN note_key_spaces s ON s.account_id = l.account_id ORDER BY l.seq;
UPDATE sqlite_sequence SET seq = MAX(seq, COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'change_log'), 0))
  WHERE name = 'change_log_by_key';
INSERT INTO sqlite_sequence (name, seq)
  SELECT 'change_log_by_key', seq FROM sqlite_sequence WHERE name = 'change_log'
    AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'change_log_by_key');
DROP TABLE change_log;
ALTER TABLE change_log_by_key RENAME TO change_log;
CREATE INDEX change_log_account ON change_log(account_key, seq);
CREATE TRIGGER attachments_link_on_note_insert AFTER INSERT ON notes BEGIN
  INSERT INTO change_log (account_key, entity, entity_id, op)
    SELECT (SELECT space FROM note_key_spaces WHERE account_id = new.account_id), 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
CREATE TRIGGER attachments_link_on_body_update AFTER UPDATE OF body_md ON notes BEGIN
  INSERT INTO change_log (account_key, entity, entity_id, op)
    SELECT (SELECT space FROM note_key_spaces WHERE account_id = new.account_id), 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
)sql";

// PostgreSQL changes the table in place (dropping account_id drops its
// index); its identity column keeps counting where it was.
inline constexpr const char* kChangeLogAccountKeyPg = R"sql(
ALTER TABLE change_log ADD COLUMN account_key BIGINT;
UPDATE change_log l SET account_key = s.space FROM note_key_spaces s WHERE s.account_id = l.account_id;
ALTER TABLE change_log ALTER COLUMN account_key SET NOT NULL;
ALTER TABLE change_log ADD CONSTRAINT change_log_account_key_fkey
  FOREIGN KEY (account_key) REFERENCES note_key_spaces(space) ON DELETE CASCADE;
CREATE OR REPLACE FUNCTION attachments_link() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  INSERT INTO change_log (account_key, entity, entity_id, op)
    SELECT (SELECT space FROM note_key_spaces WHERE account_id = NEW.account_id), 'attachment', a.id, 'upsert'
    FROM attachments a
    WHERE a.id IN (SELECT attachment_refs(NEW.body_md))
      AND a.account_id = NEW.account_id AND a.note_id IS NULL
    ORDER BY a.id;
  UPDATE attachments SET note_id = NEW.id, unreferenced_since = NULL
    WHERE id IN (SELECT attachment_refs(NEW.body_md))
      AND account_id = NEW.account_id AND note_id IS NULL;
  RETURN NULL;
END
$f$;
ALTER TABLE change_log DROP COLUMN account_id;
CREATE INDEX change_log_account ON change_log(account_key, seq);
)sql";

// The versions of the change log and the feed's key.
inline constexpr db::Migration kFeedMigrations[] = {
    // The key that signs change-feed cursors.
    {5, kFeedSchemaSql, kFeedSchemaPg},
    {12, kChangeLogCompactSql, kChangeLogCompactPg},
    // The change log refers to its account by its number.
    {13, kChangeLogAccountKeySql, kChangeLogAccountKeyPg},
};

}  // namespace mellora::sync
