// Tables of the todos: one row per task item of a note's current revision
// (keyed by note and block key), one row per completed period of a
// recurring todo, and the kept answers of todo writes by operation id.
#pragma once

#include "db/migrations.h"

namespace mellora::todos {

inline constexpr const char* kTodoSchemaSql = R"sql(
CREATE TABLE todos (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  block_key TEXT NOT NULL,
  content TEXT NOT NULL,
  text TEXT NOT NULL,
  done INTEGER NOT NULL,
  completed_at TEXT,
  due_date TEXT,
  due_time TEXT,
  priority INTEGER,
  recurrence_frequency TEXT,
  recurrence_interval INTEGER,
  recurrence_weekday INTEGER,
  recurrence_day_of_month INTEGER,
  series_id TEXT,
  indent_level INTEGER NOT NULL,
  line_index INTEGER NOT NULL,
  task_order INTEGER NOT NULL,
  source_rev INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (note_id, block_key)
);
CREATE INDEX todos_account_due ON todos(account_id, due_date);
CREATE INDEX todos_note_line ON todos(note_id, line_index);
CREATE TABLE todo_occurrences (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  series_id TEXT NOT NULL,
  block_key TEXT NOT NULL,
  text TEXT NOT NULL,
  due_date TEXT NOT NULL,
  due_time TEXT,
  next_due_date TEXT,
  completed_at TEXT NOT NULL,
  reopened_at TEXT,
  changed_at TEXT NOT NULL
);
CREATE INDEX todo_occurrences_account ON todo_occurrences(account_id, completed_at);
CREATE INDEX todo_occurrences_note ON todo_occurrences(note_id);
CREATE TABLE todo_operations (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  operation_id TEXT NOT NULL,
  status INTEGER NOT NULL,
  answer TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (account_id, operation_id)
);
CREATE INDEX todo_operations_age ON todo_operations(account_id, created_at);
-- Notes saved before this table existed get their todos once, at the next start.
CREATE TABLE todo_backfill (pending INTEGER NOT NULL);
INSERT INTO todo_backfill (pending) VALUES (1);
)sql";

// Smaller todo rows and the index of the calendar's open-todo counts:
//  - `text` (the item without its tags) is no longer stored: it is derived
//    from `content` when a row is read (parse_tags);
//  - `todos_note_line` goes: a note's todos are found through the
//    (note_id, block_key) key and sorted in memory (a note has few);
//  - `todos_open_due` holds the open todos that have a due date, with the
//    note, so a month's counts are read from it alone; `notes_trashed_ids`
//    (the ids of the notes in the recycle bin, a small set) leaves out the
//    todos of trashed notes without reading the notes.
// The same statements serve PostgreSQL.
inline constexpr const char* kTodoCompactSql = R"sql(
DROP INDEX todos_note_line;
ALTER TABLE todos DROP COLUMN text;
CREATE INDEX todos_open_due ON todos(account_id, due_date, note_id) WHERE done = 0 AND due_date IS NOT NULL;
CREATE INDEX notes_trashed_ids ON notes(account_id, id) WHERE deleted_at IS NOT NULL;
)sql";

// A todo refers to its account by the account's number (`account_key`, the
// `space` of note_key_spaces) instead of its 36-character id, in the row and
// in both account indexes. SQLite rebuilds the table (a column cannot change
// its type); the rows keep their ids, keys and every other field.
inline constexpr const char* kTodoAccountKeySql = R"sql(
CREATE TABLE todos_by_key (
  id TEXT PRIMARY KEY,
  account_key INTEGER NOT NULL REFERENCES note_key_spaces(space) ON DELETE CASCADE,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  block_key TEXT NOT NULL,
  content TEXT NOT NULL,
  done INTEGER NOT NULL,
  completed_at TEXT,
  due_date TEXT,
  due_time TEXT,
  priority INTEGER,
  recurrence_frequency TEXT,
  recurrence_interval INTEGER,
  recurrence_weekday INTEGER,
  recurrence_day_of_month INTEGER,
  series_id TEXT,
  indent_level INTEGER NOT NULL,
  line_index INTEGER NOT NULL,
  task_order INTEGER NOT NULL,
  source_rev INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (note_id, block_key)
);
INSERT INTO todos_by_key (id, account_key, note_id, block_key, content, done, completed_at, due_date, due_time,
                          priority, recurrence_frequency, recurrence_interval, recurrence_weekday,
                          recurrence_day_of_month, series_id, indent_level, line_index, task_order, source_rev,
                          updated_at)
  SELECT t.id, s.space, t.note_id, t.block_key, t.content, t.done, t.completed_at, t.due_date, t.due_time,
         t.priority, t.recurrence_frequency, t.recurrence_interval, t.recurrence_weekday,
         t.recurrence_day_of_month, t.series_id, t.indent_level, t.line_index, t.task_order, t.source_rev,
         t.updated_at
  FROM todos t JOIN note_key_spaces s ON s.account_id = t.account_id ORDER BY t.rowid;
DROP TABLE todos;
ALTER TABLE todos_by_key RENAME TO todos;
CREATE INDEX todos_account_due ON todos(account_key, due_date);
CREATE INDEX todos_open_due ON todos(account_key, due_date, note_id) WHERE done = 0 AND due_date IS NOT NULL;
)sql";

// PostgreSQL changes the table in place (dropping account_id drops its two
// indexes).
inline constexpr const char* kTodoAccountKeyPg = R"sql(
ALTER TABLE todos ADD COLUMN account_key BIGINT;
UPDATE todos t SET account_key = s.space FROM note_key_spaces s WHERE s.account_id = t.account_id;
ALTER TABLE todos ALTER COLUMN account_key SET NOT NULL;
ALTER TABLE todos ADD CONSTRAINT todos_account_key_fkey
  FOREIGN KEY (account_key) REFERENCES note_key_spaces(space) ON DELETE CASCADE;
ALTER TABLE todos DROP COLUMN account_id;
CREATE INDEX todos_account_due ON todos(account_key, due_date);
CREATE INDEX todos_open_due ON todos(account_key, due_date, note_id) WHERE done = 0 AND due_date IS NOT NULL;
)sql";

// The versions of the todo tables.
inline constexpr db::Migration kTodoMigrations[] = {
    // Todos extracted from note revisions, completed periods, kept answers of todo writes.
    {4, kTodoSchemaSql, kTodoSchemaSql},
    // Smaller todo rows.
    {12, kTodoCompactSql, kTodoCompactSql},
    // Todos refer to their account by its number.
    {13, kTodoAccountKeySql, kTodoAccountKeyPg},
};

}  // namespace mellora::todos
