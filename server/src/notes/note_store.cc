/*
 * Keeps notes, their revisions and their change log entries in SQLite or PostgreSQL, with reads
 * run through with_reader and writes through with_writer. A change to an existing note loads the
 * row, checks its trash state and its expected rev, stores rev + 1 under a new key, logs the
 * change and then calls after_revision. A revision row is added after the note's row is stored,
 * because on SQLite it may stand for the body in that row. Search takes its order from those same
 * keys, so storing a note also moves it to the front of the text search results. Statements bind
 * and read columns by position, so the column lists and the code that reads them must change
 * together.
 */
#include "notes/note_store.h"

#include "core/crypto.h"
#include "core/text.h"
#include "notes/note_rows.h"
#include "notes/note_search_index.h"
#include "notes/note_text.h"
#include "notes/pg_note_search.h"
#include "notes/plain_text.h"
#include "sync/change_log.h"
#include "topics/note_filter.h"

namespace mellora {

using db::Connection;
using db::Stmt;
using notes::kNoteCols;
using notes::read_note;
using sync::append_change;

namespace {

// One message for a note that does not exist, belongs to another account or is in the recycle bin,
// so the answer does not tell these cases apart. restore_revision also gives it for a missing
// revision.
const char* kNoteNotFound = "笔记不存在或已被删除。";

// read_summary() reads these by position, so a new column goes at the end or renumbers it. substr
// counts characters, not bytes: 200 Chinese characters of three bytes each make a snippet of 600
// bytes.
constexpr const char* kSummaryCols =
    "id, title, note_date, updated_at, rev, substr(body_md, 1, 200), pinned, deleted_at";

static_assert(kSnippetChars == 200, "keep the SQL snippet length in step");

NoteSummary read_summary(const Stmt& st) {
  NoteSummary s;
  s.id = st.text(0);
  s.title = st.text(1);
  s.note_date = st.text(2);
  s.updated_at = st.text(3);
  s.rev = st.integer(4);
  s.snippet = st.text(5);
  s.pinned = st.boolean(6);
  s.deleted_at = st.opt_text(7);
  return s;
}

// The current state of a note of the account, for a write. Deleted notes
// are included.
std::optional<Note> load_note(Connection& c, const std::string& account_id, const std::string& note_id) {
  // The account is part of the condition, so the id of another account's note finds nothing.
  // Callers must look at deleted_at themselves, since trashed rows come back too.
  Stmt st(c, std::string("SELECT ") + kNoteCols + " FROM notes WHERE account_id = ? AND id = ?");
  st.bind_all(account_id, note_id);
  if (!st.step()) return std::nullopt;
  return read_note(st);
}

// Revision bodies are stored deflated (body_md left empty). On SQLite a
// revision of the note's current body keeps no copy of it (body_deflated
// NULL): the note's row has it, and a trigger stores it deflated in the
// revision before the note's body changes (notes/note_schema.h). Called once
// the note's row holds `n`. Elsewhere the empty body is stored as it is.
void insert_revision(Connection& c, const std::string& account_id, const Note& n, bool checkbox_only,
                     const std::string& now) {
  Stmt st(c,
          "INSERT INTO note_revisions (id, note_id, account_id, rev, title, body_md, body_deflated, "
          "note_date, created_at, is_checkbox_only) VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, ?)");
  // body_md is the literal '' in the SQL, so it takes no parameter: the sixth one is
  // body_deflated, and 7 to 9 are note_date, created_at and is_checkbox_only.
  st.bind_all(random_uuid(), n.id, account_id, n.rev, n.title);
  // NULL has two readings, told apart by engine in revision_body(): on SQLite the body is the one
  // in the note's row, elsewhere it is the empty string stored in body_md. An empty body off
  // SQLite therefore needs no blob.
  if (c.engine() == db::Engine::kSqlite || n.body_md.empty())
    st.bind_null(6);
  else
    st.bind_blob(6, notes::deflate_text(n.body_md));
  st.bind(7, n.note_date).bind(8, now).bind(9, checkbox_only).run();
}

// The columns revision_body() reads, in order.
constexpr const char* kRevisionBodyCols = "body_md, body_deflated, body_deflated IS NULL";

// The body of a revision row read from kRevisionBodyCols at `col`, for a
// note whose current body is `current`.
std::string revision_body(const Connection& c, const Stmt& st, int col, const std::string& current) {
  // The third column says whether body_deflated is NULL. If it is not, the blob alone decides and
  // `current` is ignored. If it is, SQLite relies on `current`, which must be the body the note's
  // row holds when the revision row is read.
  if (!st.boolean(col + 2)) return notes::inflate_text(st.blob(col + 1));
  return c.engine() == db::Engine::kSqlite ? current : st.text(col);
}

// Writes the note's row under the next key of its account (so keys follow
// the order of writes). The text columns are written only when
// `text_changed`, since naming them re-reads the body for attachment links.
void store_note_state(Connection& c, const std::string& account_id, const Note& n, bool text_changed = false) {
  // Taken for a pin, a move to the recycle bin or a restore as well as for new text, because
  // row_id tells the order of writes and not the order of text changes.
  const std::int64_t key = notes::next_note_key(c, account_id);
  // On this path a changed title or body in `n` is not stored, so a caller that changed either
  // must pass true. note_date is written on both paths and needs no flag.
  if (!text_changed) {
    Stmt st(c,
            "UPDATE notes SET row_id = ?, note_date = ?, pinned = ?, rev = ?, updated_at = ?, "
            "deleted_at = ? WHERE id = ?");
    // The row is found by id alone. The callers have already loaded it by account and id, and that
    // lookup is what ties the write to the account.
    st.bind_all(key, n.note_date, n.pinned, n.rev, n.updated_at, n.deleted_at, n.id).run();
    return;
  }
  if (c.engine() == db::Engine::kPostgres) {
    // PostgreSQL has no plain-text function for a trigger: the store writes
    // the search columns, with the text.
    const pg::SearchColumns s = pg::search_columns(n.title, n.body_md);
    Stmt st(c,
            "UPDATE notes SET row_id = ?, title = ?, body_md = ?, note_date = ?, pinned = ?, "
            "rev = ?, updated_at = ?, deleted_at = ?, search_text = ?, search_grams = ?::text[] WHERE id = ?");
    st.bind_all(key, n.title, n.body_md, n.note_date, n.pinned, n.rev, n.updated_at, n.deleted_at, s.text, s.grams,
                n.id)
        .run();
    return;
  }
  // Here the search columns are not named: the index is kept by triggers on `notes`, which see the
  // new title and body through this update.
  Stmt st(c,
          "UPDATE notes SET row_id = ?, title = ?, body_md = ?, note_date = ?, pinned = ?, "
          "rev = ?, updated_at = ?, deleted_at = ? WHERE id = ?");
  st.bind_all(key, n.title, n.body_md, n.note_date, n.pinned, n.rev, n.updated_at, n.deleted_at, n.id).run();
}

// The work a content change costs outside the database: done before the
// writer is taken, from the revision the change applies to, so the writer
// is held only to store.
struct PreparedChange {
  // The rev that `base` was read at. update_note() compares it with the row once it has the
  // writer, and uses the rest of the struct only if they agree.
  std::int64_t base_rev = 0;
  Note base;
  // Compares the new text with `base`, so it holds only as long as `base` is still the note's
  // current state.
  bool checkbox_only = false;
};

// Takes the full new values, with the fields the patch leaves out already filled in from `base`. A
// new title or date settles the answer before the bodies are compared: ticking a box and renaming
// the note in one change is not a checkbox-only change.
PreparedChange prepare_change(const Note& base, const std::string& title, const std::string& body,
                              const std::string& note_date) {
  PreparedChange p;
  p.base_rev = base.rev;
  p.base = base;
  p.checkbox_only = title == base.title && note_date == base.note_date && is_checkbox_only_change(base.body_md, body);
  return p;
}

// The note's rev and trash state only (no text), for a write that already
// holds the text of that rev.
std::optional<std::pair<std::int64_t, bool>> note_rev(Connection& c, const std::string& account_id,
                                                      const std::string& note_id) {
  // The second value is true for a note in the recycle bin. No body is read, so the check stays
  // cheap for a long note while the writer is held.
  Stmt st(c, "SELECT rev, deleted_at IS NOT NULL FROM notes WHERE account_id = ? AND id = ?");
  st.bind_all(account_id, note_id);
  if (!st.step()) return std::nullopt;
  return std::make_pair(st.integer(0), st.boolean(1));
}

// `n` must be the note as loaded, not the changed copy: its rev goes out as current_rev, the one a
// retry has to name as expected.
Status rev_conflict(const Note& n) {
  return Status::Conflict("笔记版本已变化，请刷新后重试。")
      .with_detail({{"message", "笔记版本已变化，请刷新后重试。"}, {"note_id", n.id}, {"current_rev", n.rev}});
}

// A page of summaries in `order`; with `count`, total holds all the rows
// that `where` selects.
Page<NoteSummary> summary_page(Connection& c, const std::string& where, const std::string& order,
                               const std::vector<std::string>& args, int limit, int offset, bool count = true,
                               const std::string& from = "notes") {
  // `where`, `order` and `from` become part of the SQL text, so values belong in `args`, in the
  // order of their placeholders. Without `count` the total is left for the caller to fill in. The
  // count reads plain `notes` even when `from` names an index.
  Page<NoteSummary> page;
  if (count) {
    Stmt st(c, "SELECT COUNT(*) FROM notes WHERE " + where);
    for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
    st.step();
    page.total = st.integer(0);
  }
  Stmt st(c, std::string("SELECT ") + kSummaryCols + " FROM " + from + " WHERE " + where + " ORDER BY " + order +
                 " LIMIT ? OFFSET ?");
  // The page limits follow the arguments: with three of them, LIMIT is parameter 4 and OFFSET
  // parameter 5.
  int i = 1;
  for (const auto& a : args) st.bind(i++, a);
  st.bind(i, limit);
  st.bind(i + 1, offset);
  while (st.step()) page.items.push_back(read_summary(st));
  return page;
}

}  // namespace

// ---------------------------------------------------------------- reads

Result<Note> NoteStore::get_note(const std::string& account_id, const std::string& note_id) {
  return with_reader([&](Connection& c) -> Result<Note> {
    auto n = load_note(c, account_id, note_id);
    if (!n) return Status::NotFound(kNoteNotFound);
    return *n;
  });
}

namespace {
// Shared by list_day() and for_each_day_note(), so both give the same notes in the same order. The
// id at the end settles ties in updated_at and keeps the order stable between calls.
const std::string kDayNotesSql = std::string("SELECT ") + kNoteCols +
                                 " FROM notes WHERE account_id = ? AND note_date = ? AND deleted_at IS NULL "
                                 "AND is_todo_source = 0 ORDER BY pinned DESC, updated_at DESC, id";
}  // namespace

Result<std::vector<Note>> NoteStore::list_day(const std::string& account_id, const std::string& note_date) {
  return with_reader([&](Connection& c) -> Result<std::vector<Note>> {
    Stmt st(c, kDayNotesSql);
    st.bind_all(account_id, note_date);
    std::vector<Note> out;
    while (st.step()) out.push_back(read_note(st));
    return out;
  });
}

Status NoteStore::for_each_day_note(const std::string& account_id, const std::string& note_date,
                                    const std::function<void(const NoteView&)>& visit) {
  // Passes the rows one at a time instead of collecting them, so only one body is at hand at once.
  // The views in NoteView last for the call of `visit` only, as the next step replaces the row: a
  // visitor that keeps text must copy it. `visit` runs while the reader is in use.
  return with_reader([&](Connection& c) -> Status {
    Stmt st(c, kDayNotesSql);
    st.bind_all(account_id, note_date);
    // Columns in kNoteCols order; `scratch` holds those an engine must copy.
    std::string scratch[12];
    // Keeps NULL apart from an empty string. Each column has a scratch slot of its own, so reading
    // one cannot overwrite the view of another in the same row.
    auto opt = [&](int col) -> std::optional<std::string_view> {
      if (st.is_null(col)) return std::nullopt;
      return st.text_view(col, scratch[col]);
    };
    while (st.step()) {
      NoteView n;
      n.id = st.text_view(0, scratch[0]);
      n.title = st.text_view(1, scratch[1]);
      n.body_md = st.text_view(2, scratch[2]);
      n.note_date = st.text_view(3, scratch[3]);
      n.source = st.text_view(4, scratch[4]);
      n.pinned = st.boolean(5);
      n.client_draft_id = opt(6);
      n.rev = st.integer(7);
      n.created_at = st.text_view(8, scratch[8]);
      n.updated_at = st.text_view(9, scratch[9]);
      n.deleted_at = opt(10);
      n.is_todo_source = st.boolean(11);
      visit(n);
    }
    return Status::Ok();
  });
}

Result<std::vector<Note>> NoteStore::list_trash(const std::string& account_id) {
  return with_reader([&](Connection& c) -> Result<std::vector<Note>> {
    Stmt st(c, std::string("SELECT ") + kNoteCols +
                   " FROM notes WHERE account_id = ? AND deleted_at IS NOT NULL "
                   "AND is_todo_source = 0 ORDER BY deleted_at DESC, id");
    st.bind(1, account_id);
    std::vector<Note> out;
    while (st.step()) out.push_back(read_note(st));
    return out;
  });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> NoteStore::count_by_day(const std::string& account_id,
                                                                                  const std::string& first_date,
                                                                                  const std::string& last_date) {
  using R = Result<std::vector<std::pair<std::string, std::int64_t>>>;
  // SQLite reads counts kept per day, and the others count the notes. `live > 0` drops days whose
  // notes are all gone, which GROUP BY would not return either. Both dates are included in the
  // range.
  return with_reader([&](Connection& c) -> R {
    Stmt st(c, c.engine() == db::Engine::kSqlite
                   ? "SELECT note_date, live FROM note_day_counts WHERE account_id = ? AND note_date >= ? "
                     "AND note_date <= ? AND live > 0 ORDER BY note_date"
                   : "SELECT note_date, COUNT(*) FROM notes WHERE account_id = ? AND note_date >= ? "
                     "AND note_date <= ? AND deleted_at IS NULL AND is_todo_source = 0 "
                     "GROUP BY note_date");
    st.bind_all(account_id, first_date, last_date);
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.text(0), st.integer(1));
    return out;
  });
}

Result<Page<NoteSummary>> NoteStore::list_recent(const std::string& account_id, int limit, int offset) {
  return with_reader([&](Connection& c) -> Result<Page<NoteSummary>> {
    // The answer carries no total: nothing is counted.
    return summary_page(c, "account_id = ? AND deleted_at IS NULL AND is_todo_source = 0", "updated_at DESC, id",
                        {account_id}, limit, offset, false);
  });
}

Result<Page<NoteSummary>> NoteStore::list_all(const std::string& account_id, int limit, int offset) {
  return with_reader([&](Connection& c) -> Result<Page<NoteSummary>> {
    auto page = summary_page(c, "account_id = ? AND deleted_at IS NULL AND is_todo_source = 0",
                             "pinned DESC, note_date DESC, updated_at DESC, id", {account_id}, limit, offset, false);
    // The total comes from a kept count instead of a count over the account's notes. An account
    // without a row there has a total of 0.
    Stmt st(c, "SELECT live FROM note_counts WHERE account_id = ?");
    st.bind(1, account_id);
    page.total = st.step() ? st.integer(0) : 0;
    return page;
  });
}

Result<Page<NoteSummary>> NoteStore::search(const std::string& account_id, const SearchQuery& q) {
  return with_reader([&](Connection& c) -> Result<Page<NoteSummary>> {
    // Holds only the optional conditions, each beginning with AND, and `args` their values. The
    // account is put in front later, as its place among the parameters differs between the
    // branches below.
    std::string where;
    std::vector<std::string> args;
    if (q.start_date) {
      where += " AND note_date >= ?";
      args.push_back(*q.start_date);
    }
    if (q.end_date) {
      where += " AND note_date <= ?";
      args.push_back(*q.end_date);
    }
    // Adds the topic and tag conditions to `where` and their values to `args`. It runs after the
    // dates, so the values stay in the order of the placeholders.
    topics::append_note_filter({q.topic_id, q.tag_id}, account_id, "id", where, args);
    if (c.engine() == db::Engine::kPostgres) {
      // The search columns of the row (notes/pg_note_search.h), newest write first.
      args.insert(args.begin(), account_id);
      std::string selected = "account_id = ? AND deleted_at IS NULL AND is_todo_source = 0" + where;
      // Extends `selected` and `args` together, so it must come before both the count and the
      // page. When there is no text, or the call returns false, the list falls back to the order
      // of updates.
      const bool text = q.text && pg::append_search_condition(*q.text, selected, args);
      Stmt st(c, "SELECT COUNT(*) FROM notes WHERE " + selected);
      for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
      st.step();
      const std::int64_t total = st.integer(0);
      auto page =
          summary_page(c, selected, text ? "row_id DESC" : "updated_at DESC, id", args, q.limit, q.offset, false);
      page.total = total;
      return page;
    }
    // Empty both when no text was given and when the text folds to nothing. Either way the search
    // becomes a list of the notes that pass the other filters, not an empty result.
    const std::string match = q.text ? notes::search_match_expression(*q.text) : std::string();
    if (match.empty()) {
      // By dates alone, the per-day counts answer the total.
      const bool by_day = c.engine() == db::Engine::kSqlite && !q.topic_id && !q.tag_id;
      args.insert(args.begin(), account_id);
      const std::string selected = "account_id = ? AND deleted_at IS NULL AND is_todo_source = 0" + where;
      // With no topic or tag, `where` holds nothing but note_date conditions, which fit the
      // per-day table as well as `notes`. SUM over no rows is NULL, hence the COALESCE to 0.
      Stmt st(c, by_day ? "SELECT COALESCE(SUM(live), 0) FROM note_day_counts WHERE account_id = ?" + where
                        : "SELECT COUNT(*) FROM notes WHERE " + selected);
      for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
      st.step();
      // Also decides the plan of the page: a total of 2000 is sorted, 2001 walks the index.
      // INDEXED BY makes SQLite refuse the statement if it cannot use that index, so a change to
      // the condition or to notes_live_recent has to keep the two compatible.
      const std::int64_t total = st.integer(0);
      // Many rows: walk the account in update order and keep those that
      // match, rather than sort them all; few: sort them.
      auto page = summary_page(c, selected, "updated_at DESC, id", args, q.limit, q.offset, false,
                               total > 2000 ? "notes INDEXED BY notes_live_recent" : "notes");
      page.total = total;
      return page;
    }
    // From the index, in the account's key range, newest write first. The
    // index holds only live notes, so without other filters the index alone
    // answers the count and the page.
    Page<NoteSummary> page;
    // Named, not a structured binding: the lambda below captures them.
    const auto [key_first, key_last] = notes::note_key_range(c, account_id, false);
    const std::int64_t first = key_first, last = key_last;
    // An account without notes has the range {0, -1}, and 0 > -1 ends the search here before the
    // index is read.
    if (first > last) return page;
    const bool filtered = !where.empty();
    // Both forms take the same first four parameters: match, first key, last key and account.
    // Without filters the key range already confines the search to the account, and `? IS NOT
    // NULL` only gives the fourth parameter a place. With filters the join supplies the columns
    // that `where` names.
    const std::string matching = filtered ? " FROM note_grams JOIN notes ON notes.row_id = note_grams.rowid "
                                            "WHERE note_grams MATCH ? AND note_grams.rowid BETWEEN ? AND ? "
                                            "AND notes.account_id = ?" +
                                                where
                                          : " FROM note_grams WHERE note_grams MATCH ? AND rowid BETWEEN ? AND ? "
                                            "AND ? IS NOT NULL";
    // Returns the next free parameter. With a start and an end date the filters take 5 and 6 and
    // it returns 7, so the page query binds LIMIT at 7 and OFFSET at 8. The count ignores the
    // result.
    auto bind = [&](Stmt& st) {
      st.bind_all(match, first, last, account_id);
      int i = 5;
      for (const auto& a : args) st.bind(i++, a);
      return i;
    };
    {
      Stmt st(c, "SELECT COUNT(*)" + matching);
      bind(st);
      st.step();
      page.total = st.integer(0);
    }
    // The page's keys from the index, then each note by its key (a lookup
    // each; the planner is not left to choose a scan of the account).
    std::vector<std::int64_t> keys;
    {
      // Keys ascend with the writes of an account, so descending rowid is newest write first, with
      // no need to read updated_at.
      Stmt st(c, "SELECT note_grams.rowid" + matching + " ORDER BY note_grams.rowid DESC LIMIT ? OFFSET ?");
      int i = bind(st);
      st.bind(i, q.limit).bind(i + 1, q.offset);
      while (st.step()) keys.push_back(st.integer(0));
    }
    // One statement serves all the keys and is reset before each new one. The items keep the order
    // of `keys`, and a key without a row is passed over.
    Stmt st(c, std::string("SELECT ") + kSummaryCols + " FROM notes WHERE row_id = ? AND account_id = ?");
    for (std::int64_t key : keys) {
      st.reset();
      st.bind(1, key).bind(2, account_id);
      if (st.step()) page.items.push_back(read_summary(st));
    }
    return page;
  });
}

Result<Page<Note>> NoteStore::offline_set(const std::string& account_id, const std::string& since_date, int limit,
                                          int offset) {
  return with_reader([&](Connection& c) -> Result<Page<Note>> {
    // Two ranges of one index, in list order: the pinned notes, then the
    // others dated `since_date` or later.
    const std::string live = " FROM notes WHERE account_id = ? AND deleted_at IS NULL AND is_todo_source = 0 ";
    const std::string pinned = live + "AND pinned = 1";
    const std::string recent = live + "AND pinned = 0 AND note_date >= ?";
    auto count = [&](const std::string& from, bool dated) {
      Stmt st(c, "SELECT COUNT(*)" + from);
      st.bind(1, account_id);
      if (dated) st.bind(2, since_date);
      st.step();
      return st.integer(0);
    };
    // Counted apart from the recent notes because it marks where the second range begins in the
    // combined list.
    const std::int64_t pinned_count = count(pinned, false);
    Page<Note> page;
    page.total = pinned_count + count(recent, true);
    auto take = [&](const std::string& from, bool dated, std::int64_t n, std::int64_t skip) {
      // pinned is constant within either range. Naming it keeps the order the same as in
      // list_all(), so the two ranges read one after the other form one list.
      Stmt st(c, std::string("SELECT ") + kNoteCols + from +
                     " ORDER BY pinned DESC, note_date DESC, updated_at DESC, id LIMIT ? OFFSET ?");
      int i = 1;
      st.bind(i++, account_id);
      if (dated) st.bind(i++, since_date);
      st.bind(i, n).bind(i + 1, skip);
      while (st.step()) page.items.push_back(read_note(st));
    };
    // With 30 pinned notes, offset 20 and limit 50, the first take gives 10 notes, skip becomes 0
    // and left 40, so 40 recent notes may follow. With offset 35 the first take is skipped and the
    // second starts 5 notes into the recent ones.
    std::int64_t skip = offset;
    if (skip < pinned_count) take(pinned, false, limit, skip);
    skip = std::max<std::int64_t>(0, skip - pinned_count);
    const std::int64_t left = limit - static_cast<std::int64_t>(page.items.size());
    if (left > 0) take(recent, true, left, skip);
    return page;
  });
}

Result<Page<Revision>> NoteStore::list_revisions(const std::string& account_id, const std::string& note_id, int limit) {
  return with_reader([&](Connection& c) -> Result<Page<Revision>> {
    // Loaded for its body as well as to check that it exists: on SQLite a revision without a copy
    // shows this body. Trashed notes are found too, so their history stays readable.
    auto note = load_note(c, account_id, note_id);
    if (!note) return Status::NotFound(kNoteNotFound);
    Page<Revision> page;
    {
      Stmt st(c, "SELECT COUNT(*) FROM note_revisions WHERE note_id = ? AND account_id = ?");
      st.bind_all(note_id, account_id);
      st.step();
      page.total = st.integer(0);
    }
    Stmt st(c, std::string("SELECT id, rev, title, note_date, created_at, is_checkbox_only, ") + kRevisionBodyCols +
                   " FROM note_revisions WHERE note_id = ? AND account_id = ? ORDER BY rev DESC LIMIT ?");
    st.bind_all(note_id, account_id, limit);
    // The body columns start at 6, after the six named in the query. The values follow the field
    // order of Revision, where the body comes before note_date.
    while (st.step())
      page.items.push_back({st.text(0), st.integer(1), st.text(2), revision_body(c, st, 6, note->body_md), st.text(3),
                            st.text(4), st.boolean(5)});
    return page;
  });
}

Result<std::optional<std::string>> NoteStore::newest_note_created_at(const std::string& account_id) {
  return with_reader([&](Connection& c) -> Result<std::optional<std::string>> {
    Stmt st(c, "SELECT MAX(created_at) FROM notes WHERE account_id = ?");
    st.bind(1, account_id);
    st.step();
    return st.opt_text(0);
  });
}

Result<std::vector<ChangeLogEntry>> NoteStore::changes_since(const std::string& account_id, std::int64_t after_seq,
                                                             int limit) {
  return with_reader([&](Connection& c) -> Result<std::vector<ChangeLogEntry>> {
    // The log is keyed by the account's key space. For an account without one the subquery is
    // NULL, equals nothing and the list is empty. after_seq itself is excluded, so a caller
    // continues from the last seq it received.
    Stmt st(c,
            "SELECT seq, entity, entity_id, op FROM change_log WHERE account_key = (SELECT space FROM note_key_spaces "
            "WHERE account_id = ?) AND seq > ? "
            "ORDER BY seq LIMIT ?");
    st.bind_all(account_id, after_seq, limit);
    std::vector<ChangeLogEntry> out;
    while (st.step()) out.push_back({st.integer(0), st.text(1), st.text(2), st.text(3)});
    return out;
  });
}

// ---------------------------------------------------------------- writes

Result<CreateOutcome> NoteStore::create_note(const std::string& account_id, const NewNote& in, const NoteWrite& w) {
  return with_writer([&](Connection& c) -> Result<CreateOutcome> {
    // Makes a repeated create harmless: the same draft id gives back the stored note with false,
    // and nothing is written or logged. The note may have been edited or trashed since, as the
    // lookup does not filter on either.
    if (in.client_draft_id) {
      Stmt st(c, std::string("SELECT ") + kNoteCols + " FROM notes WHERE account_id = ? AND client_draft_id = ?");
      st.bind_all(account_id, *in.client_draft_id);
      if (st.step()) return CreateOutcome{read_note(st), false};
    }
    Note n;
    n.id = random_uuid();
    n.title = in.title;
    n.body_md = in.body_md;
    n.note_date = in.note_date;
    n.source = in.source;
    n.pinned = in.pinned;
    n.client_draft_id = in.client_draft_id;
    n.rev = 1;
    n.created_at = w.now;
    n.updated_at = w.now;
    n.is_todo_source = in.is_todo_source;
    // On PostgreSQL with its search columns (see store_note_state).
    const bool pg = c.engine() == db::Engine::kPostgres;
    // 14 parameters: account, key and the 12 columns of kNoteCols, bound in exactly that order.
    // PostgreSQL adds its two search columns as 15 and 16.
    Stmt st(c, std::string("INSERT INTO notes (account_id, row_id, ") + kNoteCols +
                   (pg ? ", search_text, search_grams) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?::text[])"
                       : ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const std::int64_t key = notes::next_note_key(c, account_id);
    st.bind_all(account_id, key, n.id, n.title, n.body_md, n.note_date, n.source, n.pinned, n.client_draft_id, n.rev,
                n.created_at, n.updated_at, n.deleted_at, n.is_todo_source);
    if (pg) {
      const pg::SearchColumns s = pg::search_columns(n.title, n.body_md);
      st.bind(15, s.text).bind(16, s.grams);
    }
    st.run();
    if (w.record_history) insert_revision(c, account_id, n, false, w.now);
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos of the new revision
    return CreateOutcome{n, true};
  });
}

Result<Note> NoteStore::update_note(const std::string& account_id, const std::string& note_id,
                                    std::int64_t expected_rev, const NotePatch& p, const NoteWrite& w) {
  // Set only when the patch names a title or a body. A patch of the pin or the date alone goes
  // straight to the writer.
  std::optional<PreparedChange> prepared;
  if (p.title || p.body_md) {
    auto base =
        with_reader([&](Connection& c) -> Result<std::optional<Note>> { return load_note(c, account_id, note_id); });
    // A failed read, a missing note or another rev is not reported here. It just leaves nothing
    // prepared, and the writer below makes the same checks and gives the answer.
    if (base.ok() && *base && (*base)->rev == expected_rev && !(*base)->deleted_at) {
      const Note& b = **base;
      prepared = prepare_change(b, p.title.value_or(b.title), p.body_md.value_or(b.body_md),
                                p.note_date.value_or(b.note_date));
    }
  }
  return with_writer([&](Connection& c) -> Result<Note> {
    // The text of the prepared rev is known: only its rev is read again.
    std::optional<Note> cur;
    if (prepared) {
      // The note may have changed between the read and the writer. Changes to an existing note
      // raise its rev, so an equal rev means that `base` still has the current text. Otherwise the
      // prepared result is dropped, and its checkbox answer with it.
      auto now_rev = note_rev(c, account_id, note_id);
      if (now_rev && now_rev->first == prepared->base_rev && !now_rev->second)
        cur = std::move(prepared->base);
      else
        prepared.reset();
    }
    if (!cur) cur = load_note(c, account_id, note_id);
    if (!cur || cur->deleted_at) return Status::NotFound(kNoteNotFound);
    if (cur->rev != expected_rev) return rev_conflict(*cur);
    Note n = *cur;
    if (p.title) n.title = *p.title;
    if (p.body_md) n.body_md = *p.body_md;
    if (p.note_date) n.note_date = *p.note_date;
    if (p.pinned) n.pinned = *p.pinned;
    // Compares values, not which fields the patch names: sending the same title again is no
    // change.
    bool text_changed = n.title != cur->title || n.body_md != cur->body_md;
    bool content_changed = text_changed || n.note_date != cur->note_date;
    // Nothing differs, so the note keeps its rev, its key and its updated_at, and no change is
    // logged.
    if (!content_changed && n.pinned == cur->pinned) return n;
    n.rev = cur->rev + 1;
    n.updated_at = w.now;
    store_note_state(c, account_id, n, text_changed);
    // A change of the pin alone raises the rev but adds no revision, so the revs in the history
    // can have gaps: an edit at rev 3, a pin at 4 and an edit at 5 leave revisions 3 and 5.
    if (content_changed && w.record_history) {
      bool checkbox_only = prepared ? prepared->checkbox_only
                                    : n.title == cur->title && n.note_date == cur->note_date &&
                                          is_checkbox_only_change(cur->body_md, n.body_md);
      insert_revision(c, account_id, n, checkbox_only, w.now);
    }
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos of the new revision
    return n;
  });
}

Result<Note> NoteStore::write_beside_note(const std::string& account_id, const std::string& note_id,
                                          std::int64_t expected_rev, const NoteWrite& w, const BesideChange& change) {
  return with_writer([&](Connection& c) -> Result<Note> {
    auto cur = load_note(c, account_id, note_id);
    if (!cur || cur->deleted_at) return Status::NotFound(kNoteNotFound);
    if (cur->rev != expected_rev) return rev_conflict(*cur);
    // Runs inside the writer on the same connection, after the rev check. An error is passed on,
    // and false means nothing changed: the note comes back with its rev as it was.
    auto changed = change(c, *cur);
    if (!changed) return changed.status();
    if (!*changed) return *cur;
    Note n = *cur;
    n.rev = cur->rev + 1;
    n.updated_at = w.now;
    // The text was not touched, so it is not written again, and no revision is added for the new
    // rev.
    store_note_state(c, account_id, n);
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos move to the new revision
    return n;
  });
}

Result<Note> NoteStore::trash_note(const std::string& account_id, const std::string& note_id, std::int64_t expected_rev,
                                   const NoteWrite& w) {
  return with_writer([&](Connection& c) -> Result<Note> {
    auto cur = load_note(c, account_id, note_id);
    if (!cur || cur->deleted_at) return Status::NotFound(kNoteNotFound);
    if (cur->rev != expected_rev) return rev_conflict(*cur);
    Note n = *cur;
    n.rev += 1;
    n.updated_at = w.now;
    // Only the trash mark is set: the text and the revisions stay for restore_note(). The change
    // is logged as an upsert, since the row still exists; purge_trash() logs the tombstone.
    n.deleted_at = w.now;
    store_note_state(c, account_id, n);
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos of the new revision
    return n;
  });
}

Result<Note> NoteStore::restore_note(const std::string& account_id, const std::string& note_id,
                                     std::int64_t expected_rev, const NoteWrite& w) {
  return with_writer([&](Connection& c) -> Result<Note> {
    auto cur = load_note(c, account_id, note_id);
    // The reverse of the check in the other writes: a live note counts as not found here. Trashing
    // raised the rev too, so a note trashed at rev 7 is restored with expected rev 8 and comes
    // back as rev 9.
    if (!cur || !cur->deleted_at) return Status::NotFound("回收站中没有这篇笔记。");
    if (cur->rev != expected_rev) return rev_conflict(*cur);
    Note n = *cur;
    n.rev += 1;
    n.updated_at = w.now;
    n.deleted_at.reset();
    store_note_state(c, account_id, n);
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos of the new revision
    return n;
  });
}

// `rev` names the content to bring back and `expected_rev` the note's present state. History is
// not rewound: restoring rev 4 of a note at rev 9 makes rev 10 with the title, date and body of 4.
// The pin stays as it is now.
Result<Note> NoteStore::restore_revision(const std::string& account_id, const std::string& note_id, std::int64_t rev,
                                         std::int64_t expected_rev, const NoteWrite& w) {
  return with_writer([&](Connection& c) -> Result<Note> {
    auto cur = load_note(c, account_id, note_id);
    if (!cur || cur->deleted_at) return Status::NotFound(kNoteNotFound);
    if (cur->rev != expected_rev) return rev_conflict(*cur);
    Note n = *cur;
    {
      Stmt st(c, std::string("SELECT title, note_date, ") + kRevisionBodyCols +
                     " FROM note_revisions WHERE note_id = ? AND account_id = ? AND rev = ?");
      st.bind_all(note_id, account_id, rev);
      // Also the answer for a rev that has no row in the history, such as one that only changed
      // the pin.
      if (!st.step()) return Status::NotFound(kNoteNotFound);
      n.title = st.text(0);
      n.note_date = st.text(1);
      // Read before the note's row is written, while `cur` still holds the body that a revision
      // without a copy refers to.
      n.body_md = revision_body(c, st, 2, cur->body_md);
    }
    n.rev = cur->rev + 1;
    n.updated_at = w.now;
    store_note_state(c, account_id, n, true);
    bool checkbox_only =
        n.title == cur->title && n.note_date == cur->note_date && is_checkbox_only_change(cur->body_md, n.body_md);
    // Written whatever w.record_history says, and after the note's row already holds the restored
    // body.
    insert_revision(c, account_id, n, checkbox_only, w.now);
    append_change(c, account_id, "note", n.id, "upsert");
    after_revision(c, account_id, n, w.now);  // todos of the restored content
    return n;
  });
}

Result<std::int64_t> NoteStore::purge_trash(const std::string& deleted_before, const std::string& now) {
  return with_writer([&](Connection& c) -> Result<std::int64_t> {
    // Collected in full first, so the select is finished before rows of the same table are
    // deleted. It covers all accounts, and each account is kept to log the change under it. A note
    // deleted exactly at `deleted_before` stays.
    std::vector<std::pair<std::string, std::string>> victims;
    {
      Stmt st(c, "SELECT account_id, id FROM notes WHERE deleted_at IS NOT NULL AND deleted_at < ?");
      st.bind(1, deleted_before);
      while (st.step()) victims.emplace_back(st.text(0), st.text(1));
    }
    for (const auto& [account, id] : victims) {
      Stmt del(c, "DELETE FROM notes WHERE id = ?");
      del.bind(1, id).run();
      // The row is gone, so this entry is how a reader of changes_since() learns that the note no
      // longer exists.
      append_change(c, account, "note", id, "tombstone");
    }
    return static_cast<std::int64_t>(victims.size());
  });
}

}  // namespace mellora
