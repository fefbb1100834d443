#include "notes/pg_note_search.h"

#include "notes/plain_text.h"

#include <iostream>

namespace mellora::pg {

namespace {
constexpr int kBatch = 500;
}  // namespace

Status refresh_search_texts(db::Connection& c) {
  try {
    {
      db::Stmt st(c, "SELECT rules_version FROM search_text_state");
      if (st.step() && st.integer(0) == kSearchTextRulesVersion) return Status::Ok();
    }
    std::int64_t done = 0;
    for (std::int64_t from = 0;;) {
      db::Transaction tx(c);
      struct Row {
        std::int64_t row_id;
        std::string title, body;
      };
      std::vector<Row> rows;
      {
        db::Stmt st(c, "SELECT row_id, title, body_md FROM notes WHERE row_id > ? ORDER BY row_id LIMIT ?");
        st.bind_all(from, kBatch);
        while (st.step()) rows.push_back({st.integer(0), st.text(1), st.text(2)});
      }
      if (rows.empty()) break;
      for (const auto& r : rows) {
        db::Stmt up(c, "UPDATE notes SET search_text = ? WHERE row_id = ?");
        up.bind_all(note_search_text(r.title, r.body), r.row_id).run();
      }
      tx.commit();
      from = rows.back().row_id;
      done += static_cast<std::int64_t>(rows.size());
      if (done % 10000 < kBatch) std::cerr << "search index: " << done << " notes" << std::endl;
    }
    db::Transaction tx(c);
    db::Stmt st(c, "UPDATE search_text_state SET rules_version = ?");
    st.bind(1, kSearchTextRulesVersion).run();
    tx.commit();
    return Status::Ok();
  } catch (const db::Error& e) {
    return Status::Internal(std::string("search index refresh failed: ") + e.what());
  }
}

std::string contains_pattern(const std::string& text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

void append_search_condition(const std::string& query, std::string& where, std::vector<std::string>& args) {
  std::string needle = search_needle(query);
  if (needle.empty()) return;
  where += " AND search_text LIKE ? ESCAPE '\\'";
  args.push_back(contains_pattern(needle));
}

}  // namespace mellora::pg
