// Todos on the service's SQLite database: extraction of every accepted note
// revision, the todo writes, and the todo reads.
//
// Invariants:
//  1. The todos of a note are the task items of its current revision: after
//     every note write that raised `rev`, each of its todos has
//     source_rev = rev and a change-log row after the note's own row, and a
//     task item that is gone has a tombstone. (A client that drops a note's
//     todos with source_rev up to the note's rev, as the full copy does, gets
//     them back from the rows that follow.)
//  2. A todo write checks expected_source_rev, rewrites only its own task
//     line through the note store (so the new revision goes through the same
//     extraction), and stores its answer under its operation id in the same
//     transaction; a repeated operation id answers that stored answer.
// Every call is safe from any thread.
#pragma once

#include "core/status.h"
#include "db/pool.h"
#include "notes/note_store.h"
#include "todos/todo_syntax.h"
#include "topics/note_filter.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mellora::todos {

// Answers of todo writes are kept this long for repeats of their operation
// id: longer than a desktop's todo queue waits for the service in practice.
inline constexpr int kOperationRetentionDays = 90;

struct TodoRow {
  std::string id, note_id, block_key, content, text;
  bool done = false;
  std::optional<std::string> completed_at, due_date, due_time;
  std::optional<std::int64_t> priority;
  std::optional<std::string> recurrence_frequency;
  std::optional<std::int64_t> recurrence_interval, recurrence_weekday, recurrence_day_of_month;
  std::optional<std::string> series_id;
  std::int64_t indent_level = 0, line_index = 0, task_order = 0, source_rev = 0;
  std::string updated_at;
};

struct OccurrenceRow {
  std::string id, note_id, series_id, block_key, text, due_date;
  std::optional<std::string> due_time, next_due_date;
  std::string completed_at;
  std::optional<std::string> reopened_at;
  std::string changed_at;
};

// The source note as the lists show it.
struct NoteRef {
  std::string title, note_date;
  std::int64_t rev = 0;
};

nlohmann::json todo_json(const TodoRow& t);
nlohmann::json todo_item_json(const TodoRow& t, const NoteRef& n);
nlohmann::json occurrence_json(const OccurrenceRow& o);
nlohmann::json occurrence_item_json(const OccurrenceRow& o, const NoteRef& n);

// Brings the todos of `note` in line with its body (invariant 1). Runs
// inside the transaction of the note write, after the note's change-log row.
void record_revision(db::Connection& c, const std::string& account_id, const Note& note, const std::string& now);

// Reads of single rows (nullopt when missing or of another account).
std::optional<TodoRow> read_todo(db::Connection& c, const std::string& account_id, const std::string& id);
std::optional<OccurrenceRow> read_occurrence(db::Connection& c, const std::string& account_id, const std::string& id);
// All rows of an account, for the snapshot.
std::vector<TodoRow> all_todos(db::Connection& c, const std::string& account_id);
std::vector<OccurrenceRow> all_occurrences(db::Connection& c, const std::string& account_id);

struct TodoFilter {
  std::optional<bool> done;
  std::optional<std::string> due_date;
  topics::NoteFilter notes;  // todos of notes under this topic / with this tag
  int limit = 50, offset = 0;
};

struct BoardQuery {
  std::string start_date, end_date;
  std::vector<std::pair<std::string, std::string>> ranges;  // selected buckets; empty = whole range
  std::optional<std::string> completed_at_start, completed_at_end;
  topics::NoteFilter notes;
  int limit = 100, offset = 0;
};

struct BoardPage {
  std::int64_t total = 0, open_count = 0, done_count = 0;
  nlohmann::json items = nlohmann::json::array();
};

enum class WriteKind { kToggle, kSchedule, kPin, kDelete, kReopen };

struct TodoWrite {
  WriteKind kind = WriteKind::kToggle;
  std::string note_id, block_key;  // kReopen: unused
  std::string occurrence_id;       // kReopen only
  std::int64_t expected_source_rev = 0;
  std::optional<std::string> operation_id;
  bool done = false;            // kToggle
  std::string completion_date;  // kToggle: the client's day of completion
  Schedule schedule;            // kSchedule (recurrence.series may be empty: keep or make one)
  bool pinned = false;          // kPin
  std::string now;
  bool record_history = true;
};

// An answer to send as it is: the first answer of an operation id, or a new one.
struct WriteAnswer {
  int status = 200;
  nlohmann::json body;
};

// Open todos due on each day of first..last, of live notes (the calendar's
// todo_count).
Result<std::vector<std::pair<std::string, std::int64_t>>> open_due_counts(db::Pool& pool, const std::string& account_id,
                                                                          const std::string& first,
                                                                          const std::string& last);

// The number of board rows (see TodoStore::board) on each day of q's range
// and selected ranges that has any, in date order; limit and offset are not
// used.
Result<std::vector<std::pair<std::string, std::int64_t>>> board_day_counts(db::Pool& pool,
                                                                           const std::string& account_id,
                                                                           const BoardQuery& q);

class TodoStore {
 public:
  // Installs record_revision as the note store's revision hook.
  // REQUIRES: `notes` runs on `pool`, whose database has run its migrations.
  TodoStore(NoteStore& notes, std::shared_ptr<db::Pool> pool);

  Result<std::pair<std::int64_t, nlohmann::json>> list(const std::string& account_id, const TodoFilter& f);
  Result<std::pair<std::int64_t, nlohmann::json>> history(const std::string& account_id, int limit, int offset);
  // Board rows: a todo falls on its due date, or on its note's day when it
  // has none; a completed period of a recurring todo falls on its due date.
  Result<BoardPage> board(const std::string& account_id, const BoardQuery& q);

  // NotFound for a missing or foreign note, todo or occurrence (and a note in
  // the recycle bin); Conflict (detail with "笔记版本已变化") for a stale
  // expected_source_rev; Invalid for a schedule that cannot be written.
  Result<WriteAnswer> write(const std::string& account_id, const TodoWrite& w);

 private:
  NoteStore& notes_;
  std::shared_ptr<db::Pool> pool_;
};

}  // namespace mellora::todos
