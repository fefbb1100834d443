/*
 * Fills the two search columns of notes and builds the SQL condition that queries them. Stored
 * text and query pass through the same space collapsing and case folding, so they can be compared
 * byte for byte. The needle's length in characters picks the column: grams for one or two, LIKE on
 * the text for more.
 */
#include "notes/pg_note_search.h"

#include "notes/plain_text.h"

#include <iostream>
#include <set>

namespace mellora::pg {

namespace {
constexpr int kBatch = 500;

std::size_t utf8_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // not a lead byte: stands alone
}

// The characters of `text`, each as its bytes.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // Capping at the bytes left keeps a sequence cut off at the end within the text; the length is
    // at least 1, so the loop always advances.
    const std::size_t n = std::min(utf8_len(static_cast<unsigned char>(text[i])), text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Quoting each item makes commas, braces and spaces plain data; inside quotes only `"` and `\`
// still need a backslash. An empty set gives "{}".
std::string array_literal(const std::set<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char ch : item) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}
}  // namespace

std::string search_grams(const std::string& search_text) {
  std::set<std::string> grams;
  const auto chars = characters(search_text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // No gram holds or crosses a line break, so title and body never share a pair: "ab\nc" gives
    // a, ab, b and c.
    if (chars[i] == "\n") continue;
    grams.insert(chars[i]);
    if (i + 1 < chars.size() && chars[i + 1] != "\n") grams.insert(chars[i] + chars[i + 1]);
  }
  return array_literal(grams);
}

SearchColumns search_columns(const std::string& title, const std::string& body_md) {
  SearchColumns out;
  out.text = note_search_text(title, body_md);
  out.grams = search_grams(out.text);
  return out;
}

void index_note_text(db::Connection& c, std::int64_t row_id, const std::string& title, const std::string& body_md) {
  const SearchColumns s = search_columns(title, body_md);
  db::Stmt up(c, "UPDATE notes SET search_text = ?, search_grams = ?::text[] WHERE row_id = ?");
  up.bind_all(s.text, s.grams, row_id).run();
}

Status refresh_search_texts(db::Connection& c) {
  try {
    {
      db::Stmt st(c, "SELECT rules_version FROM search_text_state");
      if (st.step() && st.integer(0) == kSearchTextRulesVersion) return Status::Ok();
    }
    std::int64_t done = 0;
    // Pages by key, each batch in its own transaction, so no single transaction spans the whole
    // table.
    for (std::int64_t from = -1;;) {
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
      for (const auto& r : rows) index_note_text(c, r.row_id, r.title, r.body);
      tx.commit();
      from = rows.back().row_id;
      done += static_cast<std::int64_t>(rows.size());
      // With full batches of 500 this reports once per 10000 notes: 10000 leaves 0, while 10500
      // leaves 500 and stays silent.
      if (done % 10000 < kBatch) std::cerr << "search index: " << done << " notes" << std::endl;
    }
    // The version is stored only after the last batch. A run that fails earlier keeps its
    // committed batches, and the next one starts again from the first row.
    db::Transaction tx(c);
    db::Stmt st(c, "UPDATE search_text_state SET rules_version = ?");
    st.bind(1, kSearchTextRulesVersion).run();
    tx.commit();
    return Status::Ok();
  } catch (const db::Error& e) {
    return Status::Internal(std::string("search index refresh failed: ") + e.what());
  }
}

// For example, "50%" becomes "%50\%%".
std::string contains_pattern(const std::string& text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '%';
  return out;
}

// Adds one placeholder and one argument together; callers must keep `args` in the order of the
// placeholders in `where`.
bool append_search_condition(const std::string& query, std::string& where, std::vector<std::string>& args) {
  const std::string needle = search_needle(query);
  if (needle.empty()) return false;
  // Counts characters, not bytes. A needle this short is itself a stored gram wherever it occurs,
  // so a one-element array is enough.
  if (characters(needle).size() <= 2) {
    where += " AND search_grams @> ?::text[]";
    args.push_back(array_literal({needle}));
  } else {
    where += " AND search_text LIKE ? ESCAPE '\\'";
    args.push_back(contains_pattern(needle));
  }
  return true;
}

}  // namespace mellora::pg
