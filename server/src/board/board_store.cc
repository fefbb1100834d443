#include "board/board_store.h"

namespace mellora::board {

using db::Connection;
using db::Stmt;

namespace {

// " FROM notes WHERE ..." for the range with its parameters in order.
std::pair<std::string, std::vector<std::string>> note_source(const std::string& account_id, const BoardRange& r) {
  std::string where =
      " FROM notes WHERE account_id = ? AND deleted_at IS NULL AND is_todo_source = 0 "
      "AND note_date >= ? AND note_date <= ?";
  std::vector<std::string> args{account_id, r.start_date, r.end_date};
  if (!r.selected.empty()) {
    // The buckets are joined with OR inside their own parentheses; without these the OR would
    // bypass the account and range conditions. Two buckets add two date tests and four arguments.
    std::string any;
    for (const auto& [a, b] : r.selected) {
      any += (any.empty() ? "" : " OR ") + std::string("(note_date >= ? AND note_date <= ?)");
      args.push_back(a);
      args.push_back(b);
    }
    where += " AND (" + any + ")";
  }
  topics::append_note_filter(r.notes, account_id, "id", where, args);
  return {where, std::move(args)};
}

// Binds from 1, SQLite's first parameter index, and returns the next free index, which board_notes
// uses for LIMIT and OFFSET.
int bind_strings(Stmt& st, const std::vector<std::string>& args) {
  int i = 1;
  for (const auto& a : args) st.bind(i++, a);
  return i;
}

}  // namespace

Result<BoardNotePage> board_notes(db::Pool& pool, const std::string& account_id, const BoardRange& range, int limit,
                                  int offset) {
  return pool.read("board", [&](Connection& c) -> Result<BoardNotePage> {
    auto [from, args] = note_source(account_id, range);
    BoardNotePage page;
    {
      Stmt st(c, "SELECT COUNT(*)" + from);
      bind_strings(st, args);
      st.step();
      page.total = st.integer(0);
    }
    Stmt st(c, "SELECT id, title, note_date, pinned" + from +
                   " ORDER BY note_date, pinned DESC, updated_at DESC, id LIMIT ? OFFSET ?");
    int i = bind_strings(st, args);
    st.bind(i++, limit);
    st.bind(i++, offset);
    while (st.step()) page.items.push_back({st.text(0), st.text(1), st.text(2), st.boolean(3)});
    return page;
  });
}

Result<std::vector<std::pair<std::string, std::int64_t>>> board_note_days(db::Pool& pool, const std::string& account_id,
                                                                          const BoardRange& range) {
  using R = Result<std::vector<std::pair<std::string, std::int64_t>>>;
  return pool.read("board", [&](Connection& c) -> R {
    auto [from, args] = note_source(account_id, range);
    Stmt st(c, "SELECT note_date, COUNT(*)" + from + " GROUP BY note_date ORDER BY note_date");
    bind_strings(st, args);
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.text(0), st.integer(1));
    return out;
  });
}

}  // namespace mellora::board
