#include "todos/todo_store.h"

#include "core/clock.h"
#include "core/crypto.h"
#include "core/text.h"
#include "notes/note_routes.h"
#include "sync/change_log.h"
#include "todos/block_keys.h"
#include "todos/recurrence.h"
#include "todos/task_items.h"

#include <set>
#include <stdexcept>

namespace mellora::todos {

using db::Connection;
using db::Stmt;
using nlohmann::json;
using sync::append_change;

namespace {

const char* kNoteNotFound = "笔记不存在或已被删除。";
const char* kTodoNotFound = "待办不存在或已被删除。";

// The order here is a contract with read_todo_row, which reads by position. A column added in the
// middle shifts the later indexes there, and kTodoColCount has to grow with the list.
constexpr const char* kTodoCols =
    "t.id, t.note_id, t.block_key, t.content, t.done, t.completed_at, t.due_date, t.due_time, "
    "t.priority, t.recurrence_frequency, t.recurrence_interval, t.recurrence_weekday, "
    "t.recurrence_day_of_month, t.series_id, t.indent_level, t.line_index, t.task_order, t.source_rev, "
    "t.updated_at";
// Also the index of the first column a query adds after kTodoCols: list() reads the note's title
// at 19, its date at 20 and its rev at 21.
constexpr int kTodoColCount = 19;

// Read by position in read_occ_row, so this list, that function and kOccColCount change together.
constexpr const char* kOccCols =
    "o.id, o.note_id, o.series_id, o.block_key, o.text, o.due_date, o.due_time, o.next_due_date, "
    "o.completed_at, o.reopened_at, o.changed_at";
constexpr int kOccColCount = 11;

// A NULL column becomes nullopt, which keeps it apart from a stored 0. The null test goes through
// opt_text and the value is then read as an integer.
std::optional<std::int64_t> opt_int(const Stmt& st, int col) {
  if (!st.opt_text(col)) return std::nullopt;
  return st.integer(col);
}

TodoRow read_todo_row(const Stmt& st) {
  TodoRow t;
  t.id = st.text(0);
  t.note_id = st.text(1);
  t.block_key = st.text(2);
  t.content = st.text(3);
  t.text = parse_tags(t.content).text;  // not stored: derived from the item
  t.done = st.boolean(4);
  t.completed_at = st.opt_text(5);
  t.due_date = st.opt_text(6);
  t.due_time = st.opt_text(7);
  t.priority = opt_int(st, 8);
  t.recurrence_frequency = st.opt_text(9);
  t.recurrence_interval = opt_int(st, 10);
  t.recurrence_weekday = opt_int(st, 11);
  t.recurrence_day_of_month = opt_int(st, 12);
  t.series_id = st.opt_text(13);
  t.indent_level = st.integer(14);
  t.line_index = st.integer(15);
  t.task_order = st.integer(16);
  t.source_rev = st.integer(17);
  t.updated_at = st.text(18);
  return t;
}

// The base b shifts the column positions, for a query that selects other columns before kOccCols.
// With the default 0 the occurrence starts at the first column.
OccurrenceRow read_occ_row(const Stmt& st, int b = 0) {
  OccurrenceRow o;
  o.id = st.text(b + 0);
  o.note_id = st.text(b + 1);
  o.series_id = st.text(b + 2);
  o.block_key = st.text(b + 3);
  o.text = st.text(b + 4);
  o.due_date = st.text(b + 5);
  o.due_time = st.opt_text(b + 6);
  o.next_due_date = st.opt_text(b + 7);
  o.completed_at = st.text(b + 8);
  o.reopened_at = st.opt_text(b + 9);
  o.changed_at = st.text(b + 10);
  return o;
}

// Absent values are sent as an explicit JSON null, so a key is present in the answer whether or
// not it has a value.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

json todo_fields(const TodoRow& t) {
  return {{"id", t.id},
          {"note_id", t.note_id},
          {"block_key", t.block_key},
          {"text", t.text},
          {"done", t.done},
          {"completed_at", opt(t.completed_at)},
          {"due_date", opt(t.due_date)},
          {"due_time", opt(t.due_time)},
          {"priority", opt(t.priority)},
          {"recurrence_frequency", opt(t.recurrence_frequency)},
          {"recurrence_interval", opt(t.recurrence_interval)},
          {"recurrence_weekday", opt(t.recurrence_weekday)},
          {"recurrence_day_of_month", opt(t.recurrence_day_of_month)},
          {"indent_level", t.indent_level},
          {"line_index", t.line_index}};
}

// The todo rows a task item makes, before ids, keys and times.
TodoRow row_from_item(const TaskItem& item) {
  // Every tag-derived column comes from this one parse of the content, so the columns can be
  // rebuilt from the note text at any time.
  TaskTags tags = parse_tags(item.content);
  TodoRow t;
  t.content = item.content;
  t.text = tags.text;
  t.done = item.checked;
  t.due_date = tags.due_date;
  // A time is kept only beside a date. An item with a time but no date gets NULL in both columns.
  if (tags.due_date) t.due_time = tags.due_time;
  // Pinned is stored as priority 1 and unpinned as NULL. The sort in list() tests for exactly 1.
  if (tags.pinned) t.priority = 1;
  if (tags.recurrence) {
    const Recurrence& r = *tags.recurrence;
    t.recurrence_frequency = r.frequency;
    t.recurrence_interval = r.interval;
    // The anchor has one meaning per frequency: a weekday for weekly, a day of the month for
    // monthly. With another frequency both columns stay NULL.
    if (r.frequency == "weekly") t.recurrence_weekday = r.anchor;
    if (r.frequency == "monthly") t.recurrence_day_of_month = r.anchor;
    t.series_id = r.series;
  }
  t.indent_level = item.indent_level;
  t.line_index = item.line_index;
  t.task_order = item.task_order;
  return t;
}

void upsert_todo(Connection& c, const std::string& account_id, const TodoRow& t) {
  Stmt st(c,
          "INSERT INTO todos (id, account_key, note_id, block_key, content, done, completed_at, due_date, "
          "due_time, priority, recurrence_frequency, recurrence_interval, recurrence_weekday, "
          "recurrence_day_of_month, series_id, indent_level, line_index, task_order, source_rev, updated_at) "
          "VALUES (?, (SELECT space FROM note_key_spaces WHERE account_id = ?), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET block_key = excluded.block_key, content = excluded.content, "
          "done = excluded.done, completed_at = excluded.completed_at, "
          "due_date = excluded.due_date, due_time = excluded.due_time, priority = excluded.priority, "
          "recurrence_frequency = excluded.recurrence_frequency, "
          "recurrence_interval = excluded.recurrence_interval, "
          "recurrence_weekday = excluded.recurrence_weekday, "
          "recurrence_day_of_month = excluded.recurrence_day_of_month, series_id = excluded.series_id, "
          "indent_level = excluded.indent_level, line_index = excluded.line_index, "
          "task_order = excluded.task_order, source_rev = excluded.source_rev, updated_at = excluded.updated_at");
  // Fills parameters 1 to 9. The second, account_id, feeds the subselect that turns the account
  // into its key space, which is why parameter numbers and column positions still agree; the binds
  // below go on from 10.
  st.bind_all(t.id, account_id, t.note_id, t.block_key, t.content, t.done, t.completed_at, t.due_date, t.due_time);
  auto bind_int = [&st](int i, const std::optional<std::int64_t>& v) {
    if (v)
      st.bind(i, *v);
    else
      st.bind_null(i);
  };
  bind_int(10, t.priority);
  st.bind(11, t.recurrence_frequency);
  bind_int(12, t.recurrence_interval);
  bind_int(13, t.recurrence_weekday);
  bind_int(14, t.recurrence_day_of_month);
  st.bind(15, t.series_id);
  st.bind(16, t.indent_level);
  st.bind(17, t.line_index);
  st.bind(18, t.task_order);
  st.bind(19, t.source_rev);
  st.bind(20, t.updated_at);
  st.run();
}

// Line order gives record_revision the old rows in the order they had in the note, and the id
// settles ties.
std::vector<TodoRow> note_todos(Connection& c, const std::string& note_id) {
  Stmt st(c, std::string("SELECT ") + kTodoCols + " FROM todos t WHERE t.note_id = ? ORDER BY t.line_index, t.id");
  st.bind(1, note_id);
  std::vector<TodoRow> out;
  while (st.step()) out.push_back(read_todo_row(st));
  return out;
}

// The part of a note that write() needs before it edits. live is false for a note with a deletion
// time.
struct NoteState {
  std::string id, body_md;
  std::int64_t rev = 0;
  bool live = false;
};

// A deleted note is still returned, with live false; nullopt means the account has no note with
// this id. The caller has to test both.
std::optional<NoteState> load_note_state(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(c, "SELECT id, body_md, rev, deleted_at FROM notes WHERE id = ? AND account_id = ?");
  st.bind_all(id, account_id);
  if (!st.step()) return std::nullopt;
  return NoteState{st.text(0), st.text(1), st.integer(2), !st.opt_text(3)};
}

// The detail carries the note's present rev, so a client can tell which revision it has to load
// before it tries again.
Status stale(const NoteState& n) {
  return Status::Conflict("笔记版本已变化，请刷新后重试。")
      .with_detail({{"message", "笔记版本已变化，请刷新后重试。"}, {"note_id", n.id}, {"current_rev", n.rev}});
}

}  // namespace

// The form with source_rev and updated_at, which tie the row to the note revision it was extracted
// from.
json todo_json(const TodoRow& t) {
  json j = todo_fields(t);
  j["source_rev"] = t.source_rev;
  j["updated_at"] = t.updated_at;
  return j;
}

// The form for lists, where the reader needs the note's title, date and rev. note_rev is the value
// a client can send back as the expected revision of a write.
json todo_item_json(const TodoRow& t, const NoteRef& n) {
  json j = todo_fields(t);
  j["note_title"] = n.title;
  j["note_date"] = n.note_date;
  j["note_rev"] = n.rev;
  j["task_order"] = t.task_order;
  return j;
}

json occurrence_json(const OccurrenceRow& o) {
  return {{"id", o.id},
          {"note_id", o.note_id},
          {"series_id", o.series_id},
          {"block_key", o.block_key},
          {"text", o.text},
          {"due_date", o.due_date},
          {"due_time", opt(o.due_time)},
          {"next_due_date", opt(o.next_due_date)},
          {"completed_at", o.completed_at},
          {"reopened_at", opt(o.reopened_at)},
          {"changed_at", o.changed_at}};
}

// Starts from the full occurrence and drops changed_at, which list readers do not get.
json occurrence_item_json(const OccurrenceRow& o, const NoteRef& n) {
  json j = occurrence_json(o);
  j.erase("changed_at");
  j["note_title"] = n.title;
  j["note_date"] = n.note_date;
  j["note_rev"] = n.rev;
  return j;
}

void record_revision(Connection& c, const std::string& account_id, const Note& note, const std::string& now) {
  std::vector<TodoRow> old_rows = note_todos(c, note.id);
  std::vector<TaskItem> items = extract_task_items(note.body_md);

  std::vector<KeyedItem> old_keyed, new_keyed;
  // Both sides carry the exact content and the plain form from parse_tags, giving the alignment
  // two things to compare. New items have no key yet, hence the empty string.
  for (const auto& r : old_rows) old_keyed.push_back({r.block_key, r.content, parse_tags(r.content).plain});
  for (const auto& it : items) new_keyed.push_back({"", it.content, parse_tags(it.content).plain});
  // match[j] holds the index of the old row that new item j continues, or nothing. With old rows
  // A, B and items B, C, where B is matched, match[0] is 1 and match[1] is empty: A is deleted and
  // C is inserted.
  auto match = align_items(old_keyed, new_keyed);

  std::vector<bool> kept(old_rows.size(), false);
  // Holds the block keys in use in this note. It must contain all the kept keys before the second
  // loop draws new ones, so the two loops cannot be merged.
  std::set<std::string> keys;
  for (const auto& m : match)
    if (m) kept[*m] = true;
  for (std::size_t i = 0; i < old_rows.size(); ++i) {
    if (kept[i]) {
      keys.insert(old_rows[i].block_key);
      continue;
    }
    Stmt del(c, "DELETE FROM todos WHERE id = ?");
    del.bind(1, old_rows[i].id).run();
    // The row is gone after this, so the tombstone in the change log is what tells a syncing
    // client to drop its copy.
    append_change(c, account_id, "todo", old_rows[i].id, "tombstone");
  }
  for (std::size_t j = 0; j < items.size(); ++j) {
    TodoRow t = row_from_item(items[j]);
    t.note_id = note.id;
    t.source_rev = note.rev;
    t.updated_at = now;
    if (match[j]) {
      const TodoRow& prev = old_rows[*match[j]];
      t.id = prev.id;
      t.block_key = prev.block_key;
      if (t.done) t.completed_at = prev.done && prev.completed_at ? prev.completed_at : std::optional(now);
    } else {
      t.id = random_uuid();
      // Draws again until the key is new to this note: insert() reports false for a key already in
      // the set and also reserves the accepted one for the items that follow.
      do t.block_key = new_block_key();
      while (!keys.insert(t.block_key).second);
      if (t.done) t.completed_at = now;
    }
    upsert_todo(c, account_id, t);
    // Matched items are written and logged even when their text is the same, because source_rev
    // and updated_at move with each revision.
    append_change(c, account_id, "todo", t.id, "upsert");
  }
}

std::optional<TodoRow> read_todo(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(
      c,
      std::string("SELECT ") + kTodoCols +
          " FROM todos t WHERE t.id = ? AND t.account_key = (SELECT space FROM note_key_spaces WHERE account_id = ?)");
  st.bind_all(id, account_id);
  if (!st.step()) return std::nullopt;
  return read_todo_row(st);
}

std::optional<OccurrenceRow> read_occurrence(Connection& c, const std::string& account_id, const std::string& id) {
  Stmt st(c, std::string("SELECT ") + kOccCols + " FROM todo_occurrences o WHERE o.id = ? AND o.account_id = ?");
  st.bind_all(id, account_id);
  if (!st.step()) return std::nullopt;
  return read_occ_row(st);
}

std::vector<TodoRow> all_todos(Connection& c, const std::string& account_id) {
  Stmt st(c, std::string("SELECT ") + kTodoCols +
                 " FROM todos t WHERE t.account_key = (SELECT space FROM note_key_spaces WHERE account_id = ?)");
  st.bind(1, account_id);
  std::vector<TodoRow> out;
  while (st.step()) out.push_back(read_todo_row(st));
  return out;
}

// Includes occurrences that were reopened; reopened_at tells them apart.
std::vector<OccurrenceRow> all_occurrences(Connection& c, const std::string& account_id) {
  Stmt st(c, std::string("SELECT ") + kOccCols + " FROM todo_occurrences o WHERE o.account_id = ?");
  st.bind(1, account_id);
  std::vector<OccurrenceRow> out;
  while (st.step()) out.push_back(read_occ_row(st));
  return out;
}

// ------------------------------------------------------------------ TodoStore

TodoStore::TodoStore(NoteStore& notes, std::shared_ptr<db::Pool> pool) : notes_(notes), pool_(std::move(pool)) {
  notes_.set_revision_hook(record_revision);
  // Notes written before todos were extracted: extract them once.
  auto backfilled = pool_->write("todos", [](Connection& c) -> Status {
    {
      // An empty table counts as nothing pending, since MAX over no rows is NULL and becomes 0.
      // The inner scope ends this statement before the work below begins.
      Stmt st(c, "SELECT COALESCE(MAX(pending), 0) FROM todo_backfill");
      st.step();
      if (st.integer(0) == 0) return Status::Ok();
    }
    std::string now = iso_time(std::chrono::system_clock::now());
    std::vector<std::pair<std::string, Note>> all;
    {
      Stmt st(c, "SELECT account_id, id, body_md, rev FROM notes");
      while (st.step()) {
        Note n;
        n.id = st.text(1);
        n.body_md = st.text(2);
        n.rev = st.integer(3);
        all.emplace_back(st.text(0), std::move(n));
      }
    }
    for (const auto& [account, note] : all) record_revision(c, account, note, now);
    // Cleared last, after every note has gone through, so a failure on the way does not reach this
    // line.
    Stmt done(c, "UPDATE todo_backfill SET pending = 0");
    done.run();
    return Status::Ok();
  });
  if (!backfilled.ok()) throw std::runtime_error("todo extraction of earlier notes failed: " + backfilled.message());
}

Result<std::pair<std::int64_t, json>> TodoStore::list(const std::string& account_id, const TodoFilter& f) {
  using R = Result<std::pair<std::int64_t, json>>;
  return pool_->read("todos", [&](Connection& c) -> R {
    std::string where =
        " FROM todos t JOIN notes n ON n.id = t.note_id AND n.deleted_at IS NULL "
        "WHERE t.account_key = (SELECT space FROM note_key_spaces WHERE account_id = ?)";
    std::vector<std::string> args{account_id};
    if (f.done) where += *f.done ? " AND t.done = 1" : " AND t.done = 0";
    if (f.due_date) {
      where += " AND t.due_date = ?";
      args.push_back(*f.due_date);
    }
    // Appends its conditions to where and its values to args together. Each added placeholder must
    // have its value pushed in the same order, because binding goes purely by position.
    topics::append_note_filter(f.notes, account_id, "t.note_id", where, args);
    std::int64_t total;
    {
      Stmt st(c, "SELECT COUNT(*)" + where);
      for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
      st.step();
      total = st.integer(0);
    }
    Stmt st(c, std::string("SELECT ") + kTodoCols + ", n.title, n.note_date, n.rev" + where +
                   " ORDER BY COALESCE(t.priority, 0) = 1 DESC, t.completed_at IS NULL, t.completed_at DESC, "
                   "t.due_date IS NULL, t.due_date, t.due_time IS NULL, t.due_time, n.note_date DESC, "
                   "t.task_order, t.id LIMIT ? OFFSET ?");
    // Filter values come first, then limit and offset, as in the SQL text. With three filter
    // values these two are parameters 4 and 5. The closing t.id in the sort gives equal rows a
    // fixed order, so pages do not overlap on ties.
    int i = 1;
    for (const auto& a : args) st.bind(i++, a);
    st.bind(i++, f.limit);
    st.bind(i++, f.offset);
    json items = json::array();
    while (st.step())
      items.push_back(todo_item_json(
          read_todo_row(st), {st.text(kTodoColCount), st.text(kTodoColCount + 1), st.integer(kTodoColCount + 2)}));
    return std::make_pair(total, items);
  });
}

Result<std::pair<std::int64_t, json>> TodoStore::history(const std::string& account_id, int limit, int offset) {
  using R = Result<std::pair<std::int64_t, json>>;
  return pool_->read("todos", [&](Connection& c) -> R {
    const std::string where =
        " FROM todo_occurrences o JOIN notes n ON n.id = o.note_id AND n.deleted_at IS NULL "
        "WHERE o.account_id = ?";
    std::int64_t total;
    {
      Stmt st(c, "SELECT COUNT(*)" + where);
      st.bind(1, account_id);
      st.step();
      total = st.integer(0);
    }
    Stmt st(c, std::string("SELECT ") + kOccCols + ", n.title, n.note_date, n.rev" + where +
                   " ORDER BY o.completed_at DESC, o.id DESC LIMIT ? OFFSET ?");
    st.bind_all(account_id, limit, offset);
    json items = json::array();
    while (st.step())
      items.push_back(occurrence_item_json(
          read_occ_row(st), {st.text(kOccColCount), st.text(kOccColCount + 1), st.integer(kOccColCount + 2)}));
    return std::make_pair(total, items);
  });
}

namespace {

// The board rows of a query as " FROM (...) WHERE ..." with its parameters,
// in order. Each row has kind, id, note_id, note_date, rev, block_key, text
// (for a todo its item, whose text board_text() derives), done, due_date,
// due_time, completed_at, task_order and its day d.
std::pair<std::string, std::vector<std::string>> board_source(const std::string& account_id, const BoardQuery& q) {
  // The account appears twice because each half of the UNION has its own placeholder, and those
  // stand before the ones in where. The window bounds follow, then whatever is appended below, in
  // the order of the text.
  std::vector<std::string> args{account_id, account_id, q.start_date, q.end_date};
  std::string where = "(d >= ? AND d <= ?)";
  // Ranges narrow the window and do not widen it: a row must lie in the window and in at least one
  // range. For a window of days 1 to 31 with ranges 3-5 and 30-40, the days left are 3-5 and
  // 30-31.
  if (!q.ranges.empty()) {
    std::string any;
    for (const auto& [a, b] : q.ranges) {
      any += (any.empty() ? "" : " OR ") + std::string("(d >= ? AND d <= ?)");
      args.push_back(a);
      args.push_back(b);
    }
    where += " AND (" + any + ")";
  }
  // Open rows pass the completion bounds untouched; the bounds filter done rows alone. Occurrences
  // are selected with done = 1, so they are always subject to them.
  if (q.completed_at_start) {
    where += " AND (done = 0 OR completed_at >= ?)";
    args.push_back(*q.completed_at_start);
  }
  if (q.completed_at_end) {
    where += " AND (done = 0 OR completed_at <= ?)";
    args.push_back(*q.completed_at_end);
  }
  topics::append_note_filter(q.notes, account_id, "note_id", where, args);
  // Periods put back as todos are left out.
  const std::string rows =
      "SELECT 'todo' AS kind, t.id, t.note_id, n.note_date, n.rev, t.block_key, t.content AS text, t.done, "
      "t.due_date, "
      "t.due_time, t.completed_at, t.task_order, COALESCE(t.due_date, n.note_date) AS d "
      "FROM todos t JOIN notes n ON n.id = t.note_id AND n.deleted_at IS NULL "
      "WHERE t.account_key = (SELECT space FROM note_key_spaces WHERE account_id = ?) "
      "UNION ALL "
      "SELECT 'occurrence', o.id, o.note_id, n.note_date, n.rev, o.block_key, o.text, 1, o.due_date, "
      "o.due_time, o.completed_at, COALESCE((SELECT t2.task_order FROM todos t2 WHERE t2.note_id = o.note_id "
      "AND t2.block_key = o.block_key), 0), o.due_date "
      "FROM todo_occurrences o JOIN notes n ON n.id = o.note_id AND n.deleted_at IS NULL "
      "WHERE o.account_id = ? AND o.reopened_at IS NULL";
  return {" FROM (" + rows + ") AS entries WHERE " + where, std::move(args)};
}

// The text of a board row: an occurrence keeps its own, a todo's comes from
// its item.
std::string board_text(const std::string& kind, const std::string& text) {
  return kind == "todo" ? parse_tags(text).text : text;
}

// Returns the next free parameter number: after four strings it is 5, where a caller can bind its
// limit.
int bind_strings(Stmt& st, const std::vector<std::string>& args) {
  int i = 1;
  for (const auto& a : args) st.bind(i++, a);
  return i;
}

}  // namespace

// Answers one page of the board plus counts over all the matching rows, so the counts do not
// change from page to page.
Result<BoardPage> TodoStore::board(const std::string& account_id, const BoardQuery& q) {
  return pool_->read("todos", [&](Connection& c) -> Result<BoardPage> {
    auto [from, args] = board_source(account_id, q);
    BoardPage page;
    {
      // SUM over no rows is NULL, so COALESCE makes an empty board report 0 open and 0 done.
      Stmt st(c,
              "SELECT COUNT(*), COALESCE(SUM(CASE WHEN done = 0 THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN done = "
              "1 THEN 1 ELSE 0 END), 0)" +
                  from);
      bind_strings(st, args);
      st.step();
      page.total = st.integer(0);
      page.open_count = st.integer(1);
      page.done_count = st.integer(2);
    }
    Stmt st(c,
            "SELECT kind, id, note_id, note_date, rev, block_key, text, done, due_date, due_time, "
            "completed_at, task_order" +
                from +
                " ORDER BY d, due_time IS NULL, due_time, done, note_date, task_order, kind DESC, id LIMIT ? OFFSET ?");
    int i = bind_strings(st, args);
    st.bind(i++, q.limit);
    st.bind(i++, q.offset);
    while (st.step())
      page.items.push_back({{"kind", st.text(0)},
                            {"id", st.text(1)},
                            {"note_id", st.text(2)},
                            {"note_date", st.text(3)},
                            {"note_rev", st.integer(4)},
                            {"block_key", st.text(5)},
                            {"text", board_text(st.text(0), st.text(6))},
                            {"done", st.boolean(7)},
                            {"due_date", opt(st.opt_text(8))},
                            {"due_time", opt(st.opt_text(9))},
                            {"completed_at", opt(st.opt_text(10))},
                            {"task_order", st.integer(11)}});
    return page;
  });
}

// Uses the same source as board(), so with equal queries the counts add up to its total. The
// query's limit and offset are not applied, and days without rows are absent, not returned as 0.
Result<std::vector<std::pair<std::string, std::int64_t>>> board_day_counts(db::Pool& pool,
                                                                           const std::string& account_id,
                                                                           const BoardQuery& q) {
  using R = Result<std::vector<std::pair<std::string, std::int64_t>>>;
  return pool.read("todos", [&](Connection& c) -> R {
    auto [from, args] = board_source(account_id, q);
    Stmt st(c, "SELECT d, COUNT(*)" + from + " GROUP BY d ORDER BY d");
    bind_strings(st, args);
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.text(0), st.integer(1));
    return out;
  });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> open_due_counts(db::Pool& pool, const std::string& account_id,
                                                                          const std::string& first,
                                                                          const std::string& last) {
  using R = Result<std::vector<std::pair<std::string, std::int64_t>>>;
  return pool.read("todos", [&](Connection& c) -> R {
    // A todo's note always exists (the rows go with it), so leaving out the
    // few in the recycle bin is enough; both reads are index-only. Each of the
    // month's todos is looked up in the small index of trashed notes (on
    // SQLite named, as the planner would take the notes' id index and read
    // each note) rather than the account's whole recycle bin listed per call.
    const char* trashed = c.engine() == db::Engine::kSqlite ? "notes n INDEXED BY notes_trashed_ids" : "notes n";
    Stmt st(c, std::string("SELECT t.due_date, COUNT(*) FROM todos t "
                           "WHERE t.account_key = (SELECT space FROM note_key_spaces WHERE account_id = ?) "
                           "AND t.done = 0 AND t.due_date IS NOT NULL AND t.due_date >= ? AND t.due_date <= ? "
                           "AND NOT EXISTS (SELECT 1 FROM ") +
                   trashed +
                   " WHERE n.account_id = ? AND n.id = t.note_id AND n.deleted_at IS NOT NULL) "
                   "GROUP BY t.due_date");
    st.bind_all(account_id, first, last, account_id);
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.text(0), st.integer(1));
    return out;
  });
}

// ------------------------------------------------------------------ writes

Result<WriteAnswer> TodoStore::write(const std::string& account_id, const TodoWrite& w) {
  return pool_->write("todos", [&](Connection& c) -> Result<WriteAnswer> {
    // This must come before the revision check. A repeated request still carries the old revision,
    // which its first run may have moved on, so it would end in a conflict; found here, it gets
    // the stored answer and edits nothing twice.
    if (w.operation_id) {
      Stmt st(c, "SELECT status, answer FROM todo_operations WHERE account_id = ? AND operation_id = ?");
      st.bind_all(account_id, *w.operation_id);
      if (st.step()) return WriteAnswer{static_cast<int>(st.integer(0)), json::parse(st.text(1), nullptr, false)};
    }

    // The todo (for a reopen: the occurrence and its series' todo).
    std::string note_id = w.note_id;
    std::optional<OccurrenceRow> occ;
    // A reopen names an occurrence, so the note comes from that row and not from the request.
    if (w.kind == WriteKind::kReopen) {
      occ = read_occurrence(c, account_id, w.occurrence_id);
      if (!occ) return Status::NotFound(kTodoNotFound);
      note_id = occ->note_id;
    }
    auto note = load_note_state(c, account_id, note_id);
    if (!note || !note->live) return Status::NotFound(kNoteNotFound);
    // The row's line index and the item's offsets are valid for one revision of the body. Any
    // other revision, newer or older, is refused.
    if (note->rev != w.expected_source_rev) return stale(*note);

    std::optional<TodoRow> todo;
    {
      Stmt st(c, std::string("SELECT ") + kTodoCols + " FROM todos t WHERE t.note_id = ? AND " +
                     (occ ? "t.series_id = ? ORDER BY t.block_key = ? DESC, t.line_index LIMIT 1" : "t.block_key = ?"));
      if (occ)
        st.bind_all(note_id, occ->series_id, occ->block_key);
      else
        st.bind_all(note_id, w.block_key);
      if (st.step()) todo = read_todo_row(st);
    }
    if (!todo) return Status::NotFound(kTodoNotFound);
    const TaskItem* item = nullptr;
    // Extracted afresh because the table holds no character offsets. The line index links the row
    // to its item, and item points into this vector, which must stay unchanged while it is used.
    auto items = extract_task_items(note->body_md);
    for (const auto& it : items)
      if (it.line_index == todo->line_index) item = &it;
    if (!item) return Status::NotFound(kTodoNotFound);

    std::string body = note->body_md;
    // Swaps just the item's content and keeps the rest of the body byte for byte, including
    // indentation, list marker and checkbox. It reads item, so it may be called only after the
    // null check above.
    auto with_content = [&](const std::string& content) {
      return body.substr(0, item->content_begin) + content + body.substr(item->content_end);
    };
    std::string new_body = body;
    std::optional<OccurrenceRow> new_occ;
    switch (w.kind) {
      case WriteKind::kToggle: {
        TaskTags tags = parse_tags(item->content);
        // Applies when an open item that has both a rule and a due date is ticked. The box stays
        // open and only the due word moves: completing the period due on the 6th with the next on
        // the 13th leaves an open item due on the 13th and an occurrence for the 6th.
        if (w.done && !item->checked && tags.recurrence && tags.due_date) {
          // A period of a recurring todo: record it and move the series on.
          std::string next = next_due(*tags.recurrence, *tags.due_date, w.completion_date);
          new_body = with_content(set_due_word(item->content, next, tags.due_time));
          OccurrenceRow o;
          o.id = random_uuid();
          o.note_id = note_id;
          o.series_id = tags.recurrence->series;
          o.block_key = todo->block_key;
          o.text = todo->text;
          o.due_date = *tags.due_date;
          o.due_time = tags.due_time;
          o.next_due_date = next;
          o.completed_at = w.now;
          o.changed_at = w.now;
          new_occ = o;
        } else {
          char box = body[item->check_offset];
          bool checked = box == 'x' || box == 'X';
          // One character is replaced, so the offsets hold and the length stays the same. A box
          // already in the wanted state is left alone, which keeps an existing capital X and leads
          // to no new revision.
          if (checked != w.done) new_body[item->check_offset] = w.done ? 'x' : ' ';
        }
        break;
      }
      case WriteKind::kSchedule: {
        Schedule s = w.schedule;
        if (s.recurrence && s.due_date) {
          if (s.recurrence->series.empty()) s.recurrence->series = todo->series_id.value_or(new_series_id());
          *s.due_date = align_first_due(*s.recurrence, *s.due_date);
        }
        new_body = with_content(apply_schedule(item->content, s));
        break;
      }
      case WriteKind::kPin:
        new_body = with_content(set_pin_word(item->content, w.pinned));
        break;
      case WriteKind::kDelete: {
        // Removes the line together with one line end, so no blank line stays behind. In "a\n- [ ]
        // b\nc" the cut takes the newline after b and leaves "a\nc".
        std::size_t b = item->line_begin, e = item->line_end;
        if (e < body.size()) {
          e = body.find('\n', e);
          e = e == std::string::npos ? body.size() : e + 1;
        } else if (b > 0) {
          b = b - 1;  // the last line: take the line end before it
          // A CRLF line end goes as a whole: from "a\r\n- [ ] b" the cut leaves "a", without a
          // stray carriage return.
          if (b > 0 && body[b - 1] == '\r') --b;
        }
        new_body = body.substr(0, b) + body.substr(e);
        break;
      }
      case WriteKind::kReopen: {
        // Reopening twice has no further effect: the body stays as it is, and the current note is
        // returned.
        if (occ->reopened_at) break;
        new_body = with_content(set_due_word(item->content, occ->due_date, occ->due_time));
        Stmt st(c, "UPDATE todo_occurrences SET reopened_at = ?, changed_at = ? WHERE id = ?");
        st.bind_all(w.now, w.now, occ->id).run();
        break;
      }
    }

    Note saved;
    // An edit that changes nothing saves no revision, so the note's rev stays put and the hook
    // does not run; the stored note is read for the answer.
    if (new_body == body) {
      auto current = notes_.get_note(account_id, note_id);
      if (!current) return current.status();
      saved = *current;
    } else {
      NotePatch patch;
      patch.body_md = new_body;
      // Joins this transaction: the new revision, its history row, its
      // change-log row and its todos are written with the rest of this write.
      auto updated = notes_.update_note(account_id, note_id, note->rev, patch, NoteWrite{w.now, w.record_history});
      if (!updated) return updated.status();
      saved = *updated;
    }
    // Inserted after the note was saved, so a refused note update returns before an occurrence is
    // recorded for it.
    if (new_occ) {
      Stmt st(c,
              "INSERT INTO todo_occurrences (id, account_id, note_id, series_id, block_key, text, due_date, due_time, "
              "next_due_date, completed_at, reopened_at, changed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)");
      st.bind_all(new_occ->id, account_id, new_occ->note_id, new_occ->series_id, new_occ->block_key, new_occ->text,
                  new_occ->due_date, new_occ->due_time, new_occ->next_due_date, new_occ->completed_at,
                  new_occ->changed_at)
          .run();
      append_change(c, account_id, "todo_occurrence", new_occ->id, "upsert");
    }
    // occ was loaded before the UPDATE and still shows the old state, so an empty reopened_at here
    // means this call did the reopening. A repeated reopen logs nothing.
    if (occ && !occ->reopened_at) append_change(c, account_id, "todo_occurrence", occ->id, "upsert");

    WriteAnswer answer{200, {{"note", note_json(saved)}}};
    // Only successful answers are stored, as the failures above have returned already. A request
    // that failed can thus be tried again under the same operation id.
    if (w.operation_id) {
      auto cutoff = parse_iso_time(w.now);
      if (cutoff) {
        // Old answers of this account are cleared as new ones arrive. After the retention period a
        // repeated operation id is no longer recognised and counts as a new request. If w.now does
        // not parse, the clearing is skipped and the write still goes through.
        Stmt del(c, "DELETE FROM todo_operations WHERE account_id = ? AND created_at < ?");
        del.bind_all(account_id, iso_time(*cutoff - std::chrono::hours(24 * kOperationRetentionDays))).run();
      }
      Stmt st(c,
              "INSERT INTO todo_operations (account_id, operation_id, status, answer, created_at) "
              "VALUES (?, ?, ?, ?, ?)");
      st.bind_all(account_id, *w.operation_id, answer.status, answer.body.dump(), w.now).run();
    }
    return answer;
  });
}

}  // namespace mellora::todos
