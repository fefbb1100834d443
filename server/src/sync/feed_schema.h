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

// The versions of the change log and the feed's key.
inline constexpr db::Migration kFeedMigrations[] = {
    // The key that signs change-feed cursors.
    {5, kFeedSchemaSql, kFeedSchemaPg},
    {12, kChangeLogCompactSql, kChangeLogCompactPg},
};

}  // namespace mellora::sync
