/*
 * Keeps the searchable text of notes current and turns a user's query into an SQL condition on it.
 * The SQL function must be registered on a connection before refresh_search_texts runs there,
 * because its UPDATE calls it. The refresh commits note by note range and records the rules
 * version last, so an interrupted run starts over at the next call.
 */
#include "store/note_search_index.h"

#include "core/text.h"
#include "notes/plain_text.h"

#include <iostream>

namespace mellora::sqlite {

namespace {

// sqlite3_value_text comes before sqlite3_value_bytes because it may convert the value, and the
// length must be that of the converted text. NULL becomes an empty view.
std::string_view arg_text(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p),
                              static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// SQLite calls this from C code, which an exception must not cross; it is turned into an SQL error
// that fails the statement.
void search_text_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    std::string text = note_search_text(arg_text(argv[0]), arg_text(argv[1]));
    // SQLITE_TRANSIENT makes SQLite take its own copy, as `text` is gone once this returns.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

constexpr int kBatch = 500;

}  // namespace

void register_search_text_function(Connection& c) {
  int rc = sqlite3_create_function_v2(c.get(), "note_search_text", 2,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, search_text_fn, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw Error("register note_search_text", rc);
}

Status refresh_search_texts(Connection& c) {
  try {
    {
      Stmt st(c, "SELECT rules_version FROM search_text_state");
      if (st.step() && st.integer(0) == kSearchTextRulesVersion) return Status::Ok();
    }
    std::int64_t total = 0, max_row = 0;
    {
      Stmt st(c, "SELECT COUNT(*), COALESCE(MAX(row_id), 0) FROM notes");
      st.step();
      total = st.integer(0);
      max_row = st.integer(1);
    }
    const bool report = total > 0;
    if (report) std::cerr << "search index: computing the search text of " << total << " notes" << std::endl;
    std::int64_t done = 0, last_report = 0;
    // Batches go by row_id, so gaps do no harm. Ids 1 to 1200 are done up to 500, 1000 and 1200;
    // the next pass finds no row and breaks, having written nothing.
    for (std::int64_t from = 0; from <= max_row;) {
      Transaction tx(c);
      Stmt ids(c, "SELECT row_id FROM notes WHERE row_id > ? ORDER BY row_id LIMIT ?");
      ids.bind_all(from, kBatch);
      std::int64_t until = from, n = 0;
      while (ids.step()) until = ids.integer(0), ++n;
      if (n == 0) break;
      Stmt up(c,
              "UPDATE notes SET search_text = note_search_text(title, body_md) "
              "WHERE row_id > ? AND row_id <= ?");
      up.bind_all(from, until).run();
      tx.commit();
      from = until;
      done += n;
      if (done - last_report >= 10000 || done == total) {
        std::cerr << "search index: " << done << " / " << total << std::endl;
        last_report = done;
      }
    }
    Transaction tx(c);
    // The rebuild and the version share a transaction, so the new version is never recorded
    // without a rebuilt index.
    c.exec("INSERT INTO notes_search(notes_search) VALUES ('rebuild')");
    Stmt st(c, "UPDATE search_text_state SET rules_version = ?");
    st.bind(1, kSearchTextRulesVersion).run();
    tx.commit();
    if (report) std::cerr << "search index: rebuilt" << std::endl;
    return Status::Ok();
  } catch (const Error& e) {
    return Status::Internal(std::string("search index refresh failed: ") + e.what());
  }
}

void append_search_condition(const std::string& query, std::string& where,
                             std::vector<std::string>& args) {
  std::string needle = search_needle(query);
  // An empty needle adds no condition, so the search does not narrow the list.
  if (needle.empty()) return;
  // Counts characters, not bytes: "笔记" takes six bytes but is two characters, too short for a
  // trigram, and goes to instr.
  if (utf8_length(needle) >= 3) {
    // A quoted phrase of 3+ characters matches exactly the rows that hold
    // it as a substring.
    std::string phrase = "\"";
    // Inside an FTS5 phrase a quote is written twice: a"bc becomes "a""bc". The quoting also makes
    // words such as OR plain text instead of operators.
    for (char ch : needle) {
      if (ch == '"') phrase += '"';
      phrase += ch;
    }
    phrase += '"';
    where += " AND row_id IN (SELECT rowid FROM notes_search WHERE notes_search MATCH ?)";
    args.push_back(std::move(phrase));
  } else {
    where += " AND instr(search_text, ?) > 0";
    args.push_back(std::move(needle));
  }
}

}  // namespace mellora::sqlite
