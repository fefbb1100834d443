// Tables of topics and tags: a tree of topics per account (a topic has at
// most one parent; siblings are ordered by sort_order), a flat list of tags,
// and the links that file notes under them. Deleting a topic, tag or note
// removes its links with it.
#pragma once

#include "db/migrations.h"

namespace mellora::topics {

// Supplies the tables behind the taxonomy store's queries, as one script for SQLite and one for
// PostgreSQL. The scripts differ only in WITHOUT ROWID on the link tables, so a schema change
// belongs in both. topics_sibling_name wraps parent_id in COALESCE because a unique index treats
// NULLs as distinct and would otherwise let two top-level topics share a name. The keys neither
// tie a topic to its parent's account nor rule out a cycle; the store checks both before it
// writes. SQLite carries out the cascades only where foreign key enforcement is on.
inline constexpr const char* kTaxonomySchemaSql = R"sql(
CREATE TABLE topics (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES topics(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  color TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX topics_account ON topics(account_id, parent_id, sort_order);
CREATE INDEX topics_parent ON topics(parent_id);
-- Sibling names are unique; top-level topics are siblings of each other.
CREATE UNIQUE INDEX topics_sibling_name ON topics(account_id, COALESCE(parent_id, ''), name);
CREATE TABLE tags (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (account_id, name)
);
CREATE TABLE note_topics (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  topic_id TEXT NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  PRIMARY KEY (note_id, topic_id)
) WITHOUT ROWID;
CREATE INDEX note_topics_topic ON note_topics(topic_id, note_id);
CREATE TABLE note_tags (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (note_id, tag_id)
) WITHOUT ROWID;
CREATE INDEX note_tags_tag ON note_tags(tag_id, note_id);
)sql";

// The same tables on PostgreSQL.
inline constexpr const char* kTaxonomySchemaPg = R"sql(
CREATE TABLE topics (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES topics(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  color TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX topics_account ON topics(account_id, parent_id, sort_order);
CREATE INDEX topics_parent ON topics(parent_id);
-- Sibling names are unique; top-level topics are siblings of each other.
CREATE UNIQUE INDEX topics_sibling_name ON topics(account_id, COALESCE(parent_id, ''), name);
CREATE TABLE tags (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (account_id, name)
);
CREATE TABLE note_topics (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  topic_id TEXT NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  PRIMARY KEY (note_id, topic_id)
);
CREATE INDEX note_topics_topic ON note_topics(topic_id, note_id);
CREATE TABLE note_tags (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (note_id, tag_id)
);
CREATE INDEX note_tags_tag ON note_tags(tag_id, note_id);
)sql";

// The versions of the topic and tag tables.
inline constexpr db::Migration kTaxonomyMigrations[] = {
    // Topics (a tree), tags, and the notes filed under them.
    {8, kTaxonomySchemaSql, kTaxonomySchemaPg},
};

}  // namespace mellora::topics
