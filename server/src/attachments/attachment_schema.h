// The attachments table and the triggers that tie an attachment to its note.
//
// An upload is stored unreferenced (note_id NULL). The note whose saved body
// first refers to "/api/attachments/{id}" owns it: the triggers below set
// note_id in the same transaction as the note write and append the
// attachment's change-log entry there too, so a client that sees the note's
// new revision in the change feed also sees its attachments. When a note is
// purged its attachments become unreferenced again; the maintenance purge
// deletes unreferenced uploads after a grace period unless another note of
// the account refers to them by then.
#pragma once

#include "db/migrations.h"

namespace mellora::attachments {

inline constexpr const char* kAttachmentSchemaSql = R"sql(
CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  upload_id TEXT NOT NULL,
  note_id TEXT,
  filename TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL,
  unreferenced_since TEXT,
  UNIQUE (account_id, upload_id)
);
CREATE INDEX attachments_unreferenced ON attachments(account_id) WHERE note_id IS NULL;
CREATE INDEX attachments_note ON attachments(note_id) WHERE note_id IS NOT NULL;
CREATE TRIGGER attachments_link_on_note_insert AFTER INSERT ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op, created_at)
    SELECT new.account_id, 'attachment', a.id, 'upsert', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    FROM attachments a
    WHERE a.account_id = new.account_id AND a.note_id IS NULL
      AND instr(lower(new.body_md), '/api/attachments/' || a.id) > 0;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE account_id = new.account_id AND note_id IS NULL
      AND instr(lower(new.body_md), '/api/attachments/' || id) > 0;
END;
CREATE TRIGGER attachments_link_on_body_update AFTER UPDATE OF body_md ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op, created_at)
    SELECT new.account_id, 'attachment', a.id, 'upsert', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    FROM attachments a
    WHERE a.account_id = new.account_id AND a.note_id IS NULL
      AND instr(lower(new.body_md), '/api/attachments/' || a.id) > 0;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE account_id = new.account_id AND note_id IS NULL
      AND instr(lower(new.body_md), '/api/attachments/' || id) > 0;
END;
CREATE TRIGGER attachments_release_on_note_delete AFTER DELETE ON notes BEGIN
  UPDATE attachments SET note_id = NULL, unreferenced_since = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    WHERE note_id = old.id;
END;
)sql";

// The linking triggers again, reading the body's attachment addresses once
// per write with attachment_refs() (attachments/attachment_refs.h) instead
// of searching the whole body once for every unreferenced upload.
inline constexpr const char* kAttachmentLinkOnceSql = R"sql(
DROP TRIGGER attachments_link_on_note_insert;
DROP TRIGGER attachments_link_on_body_update;
CREATE TRIGGER attachments_link_on_note_insert AFTER INSERT ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op, created_at)
    SELECT new.account_id, 'attachment', a.id, 'upsert', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
CREATE TRIGGER attachments_link_on_body_update AFTER UPDATE OF body_md ON notes BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op, created_at)
    SELECT new.account_id, 'attachment', a.id, 'upsert', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    FROM attachments a
    WHERE a.id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND a.account_id = new.account_id AND a.note_id IS NULL;
  UPDATE attachments SET note_id = new.id, unreferenced_since = NULL
    WHERE id IN (SELECT value FROM json_each(attachment_refs(new.body_md)))
      AND account_id = new.account_id AND note_id IS NULL;
END;
)sql";

// The same table on PostgreSQL, and the same ties as PL/pgSQL triggers:
// attachment_refs() reads the ids of a body's attachment addresses once
// per write, as the SQLite function of that name does.
inline constexpr const char* kAttachmentSchemaPg = R"sql(
CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  upload_id TEXT NOT NULL,
  note_id TEXT,
  filename TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  data BYTEA NOT NULL,
  created_at TEXT NOT NULL,
  unreferenced_since TEXT,
  UNIQUE (account_id, upload_id)
);
CREATE INDEX attachments_unreferenced ON attachments(account_id) WHERE note_id IS NULL;
CREATE INDEX attachments_note ON attachments(note_id) WHERE note_id IS NOT NULL;
CREATE FUNCTION mellora_utc_now() RETURNS TEXT LANGUAGE sql VOLATILE AS $f$
  SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$f$;
CREATE FUNCTION attachment_refs(body TEXT) RETURNS SETOF TEXT LANGUAGE sql IMMUTABLE AS $f$
  SELECT DISTINCT m[1] FROM regexp_matches(lower(body),
    '/api/attachments/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})', 'g') AS m
$f$;
CREATE FUNCTION attachments_link() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  INSERT INTO change_log (account_id, entity, entity_id, op, created_at)
    SELECT NEW.account_id, 'attachment', a.id, 'upsert', mellora_utc_now()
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
CREATE FUNCTION attachments_release() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  UPDATE attachments SET note_id = NULL, unreferenced_since = mellora_utc_now() WHERE note_id = OLD.id;
  RETURN NULL;
END
$f$;
CREATE TRIGGER attachments_link_on_note_insert AFTER INSERT ON notes
  FOR EACH ROW EXECUTE FUNCTION attachments_link();
CREATE TRIGGER attachments_link_on_body_update AFTER UPDATE OF body_md ON notes
  FOR EACH ROW EXECUTE FUNCTION attachments_link();
CREATE TRIGGER attachments_release_on_note_delete AFTER DELETE ON notes
  FOR EACH ROW EXECUTE FUNCTION attachments_release();
)sql";

// The versions of the attachment tables.
inline constexpr db::Migration kAttachmentMigrations[] = {
    // Attachments and the triggers that tie them to the notes whose bodies refer to them.
    {3, kAttachmentSchemaSql, kAttachmentSchemaPg},
    // Attachment links read from the body once per write.
    {7, kAttachmentLinkOnceSql, nullptr},
};

}  // namespace mellora::attachments
