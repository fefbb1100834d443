/*
 * Teaches SQLite the SQL functions and the character-pair tokenizer that the note schema and its
 * triggers name, and does the start-up work on what they store. Registration comes first: without
 * it the migrations, note writes and searches that use those names fail. After the migrations, the
 * index is rebuilt if its rules changed, and the database is compacted if asked or worthwhile. The
 * same code hands out note keys from per-account ranges, turns a user's query into an FTS5 phrase,
 * and packs revision bodies.
 */
#include "notes/note_search_index.h"

#include "core/text.h"
#include "db/sqlite_connection.h"
#include "notes/plain_text.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <zlib.h>

namespace mellora::notes {

using db::Connection;
using db::Error;
using db::Stmt;
using db::Transaction;

namespace {

// The view points into memory SQLite owns, so it must not outlive the call. Text is fetched before
// its length because the fetch may convert the value; SQL NULL gives an empty view.
std::string_view arg_text(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

std::string_view arg_blob(sqlite3_value* v) {
  const void* p = sqlite3_value_blob(v);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// Exceptions become SQL errors here, as they must not unwind through SQLite's C frames.
// SQLITE_TRANSIENT makes SQLite copy the result before the local string dies.
void search_text_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    std::string text = note_search_text(arg_text(argv[0]), arg_text(argv[1]));
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// NULL is packed like empty text, so the result is never NULL. The revision table depends on that:
// there NULL means the body is the note's own.
void deflate_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    std::string z = deflate_text(arg_text(argv[0]));
    sqlite3_result_blob(ctx, z.data(), static_cast<int>(z.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A NULL argument arrives as an empty view, shorter than the length header, and so fails the
// statement; callers handle NULL revision bodies themselves.
void inflate_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    std::string text = inflate_text(arg_blob(argv[0]));
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// ---------------------------------------------------------------- tokenizer

std::size_t utf8_len(unsigned char lead) {
  // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte counts as one, so the tokenizer always moves forward, even on malformed
  // text.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // not a lead byte: stands alone
}

// The tokenizer keeps no state; the object exists to give FTS5 a handle to pass back.
struct GramTokenizer {};

int gram_create(void*, const char**, int, Fts5Tokenizer** out) {
  *out = reinterpret_cast<Fts5Tokenizer*>(new GramTokenizer());
  return SQLITE_OK;
}

void gram_delete(Fts5Tokenizer* t) { delete reinterpret_cast<GramTokenizer*>(t); }

// Document text: every pair of neighbouring characters of a line is a token,
// and the last character of each line one more. Query text: the pairs only
// (the phrase of a needle), or the one character of a one-character needle.
int gram_tokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int n,
                  int (*emit)(void*, int, const char*, int, int, int)) {
  // For "abc" a document yields ab, bc, c, but a query only ab, bc. A closing c in the query would
  // match only at the end of a line, and "abc" would no longer be found inside "abcd".
  const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  int line = 0;
  while (line < n) {
    // No pair spans a newline. The single last character also holds a position between lines:
    // "ab\nbc" gives ab, b, bc, c, so the phrase ab bc for "abc" does not match across the break.
    int end = line;
    while (end < n && text[end] != '\n') ++end;
    // Character starts within the line.
    int a = line;
    while (a < end) {
      int b = a + static_cast<int>(utf8_len(static_cast<unsigned char>(text[a])));
      // A character cut short by the end of the line is clipped, so no token reads past it.
      if (b > end) b = end;
      if (b < end) {
        int c = b + static_cast<int>(utf8_len(static_cast<unsigned char>(text[b])));
        if (c > end) c = end;
        // With flags 0 each token takes the next position, which is what lets a phrase of pairs
        // match a run of text.
        int rc = emit(ctx, 0, text + a, c - a, a, c);
        if (rc != SQLITE_OK) return rc;
      } else if (!query || a == line) {
        // Only the last character of a line gets here. In a query it counts only if it is also the
        // first, as in the needle "a".
        int rc = emit(ctx, 0, text + a, b - a, a, b);
        if (rc != SQLITE_OK) return rc;
      }
      a = b;
    }
    line = end + 1;
  }
  return SQLITE_OK;
}

// FTS5 hands out its API through a bound pointer: stepping this SELECT fills `api`. It stays null
// when FTS5 is not available.
fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

int register_on(sqlite3* db) {
  // Deterministic matters beyond speed: the triggers remove an index entry by recomputing its old
  // text, which must equal what was indexed.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc =
      sqlite3_create_function_v2(db, "note_search_text", 2, flags, nullptr, search_text_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "deflate_text", 1, flags, nullptr, deflate_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "inflate_text", 1, flags, nullptr, inflate_fn, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  fts5_api* api = fts5_of(db);
  if (!api) return SQLITE_ERROR;
  static fts5_tokenizer grams{gram_create, gram_delete, gram_tokenize};
  return api->xCreateTokenizer(api, "mellora_grams", nullptr, &grams, nullptr);
}

// An error returned from here makes the opening of that connection fail.
int auto_register(sqlite3* db, const char**, const sqlite3_api_routines*) { return register_on(db); }

// Live notes indexed per INSERT in a rebuild.
constexpr int kBatch = 2000;

// Every connection of the process gets the functions, including those that
// only run migrations (whose SQL names them).
const bool kRegisteredAtStart = (register_search_extensions(), true);

}  // namespace

// Affects only connections opened afterwards. The flag is local to the function because the first
// call comes during static initialization.
void register_search_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&auto_register)); });
}

// For a connection that may already be open. It must be a SqliteConnection, as the cast is
// unchecked.
void register_search_text_function(Connection& c) {
  register_search_extensions();
  int rc = register_on(static_cast<db::SqliteConnection&>(c).get());
  if (rc != SQLITE_OK) throw Error("register the search functions", rc);
}

Status refresh_search_texts(Connection& c) {
  try {
    {
      // A matching version means the index is current, and start-up pays for one small read only.
      Stmt st(c, "SELECT rules_version FROM search_text_state");
      if (st.step() && st.integer(0) == kSearchTextRulesVersion) return Status::Ok();
    }
    std::int64_t total = 0;
    {
      Stmt st(c, "SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL AND is_todo_source = 0");
      st.step();
      total = st.integer(0);
    }
    if (total > 0) std::cerr << "search index: indexing " << total << " notes" << std::endl;
    // One transaction: a search never sees the index half rebuilt.
    Transaction tx(c);
    // A contentless index cannot list its old texts, so it is emptied whole rather than row by
    // row.
    c.exec("INSERT INTO note_grams(note_grams) VALUES ('delete-all')");
    std::int64_t from = std::numeric_limits<std::int64_t>::min(), done = 0, last_report = 0;
    for (;;) {
      // The batch ends at the kBatch-th live note after `from`, or at the last.
      std::int64_t until = std::numeric_limits<std::int64_t>::max();
      {
        // With 4500 live notes the batches end at the 2000th and 4000th; then no row is found,
        // `until` stays at the maximum, and the last batch takes the remaining 500.
        Stmt st(c,
                "SELECT row_id FROM notes WHERE row_id > ? AND deleted_at IS NULL "
                "AND is_todo_source = 0 ORDER BY row_id LIMIT 1 OFFSET ?");
        st.bind_all(from, kBatch - 1);
        if (st.step()) until = st.integer(0);
      }
      // The live filter and the text must agree with the note_grams triggers, which later delete
      // exactly these entries.
      Stmt st(c,
              "INSERT INTO note_grams(rowid, text) "
              "SELECT row_id, note_search_text(title, body_md) FROM notes "
              "WHERE row_id > ? AND row_id <= ? AND deleted_at IS NULL AND is_todo_source = 0");
      st.bind_all(from, until).run();
      done += c.changes();
      if (total > 0 && (done - last_report >= 10000 || until == std::numeric_limits<std::int64_t>::max())) {
        std::cerr << "search index: " << done << " / " << total << std::endl;
        last_report = done;
      }
      if (until == std::numeric_limits<std::int64_t>::max()) break;
      from = until;
    }
    // One segment: the batches above leave many, which every search would merge.
    c.exec("INSERT INTO note_grams(note_grams) VALUES ('optimize')");
    Stmt st(c, "UPDATE search_text_state SET rules_version = ?");
    // Committed together with the index, so the new version is never recorded for an index that
    // was not rebuilt.
    st.bind(1, kSearchTextRulesVersion).run();
    tx.commit();
    return Status::Ok();
  } catch (const Error& e) {
    return Status::Internal(std::string("search index refresh failed: ") + e.what());
  }
}

// Compacts when a migration asked for it or at least a quarter of the pages are free. Call it
// outside a transaction, since VACUUM refuses to run in one.
Status reclaim_free_space(Connection& c, std::int64_t limit_bytes) {
  try {
    std::int64_t pages = 0, free_pages = 0, page_size = 0;
    {
      Stmt st(c,
              "SELECT page_count, freelist_count, page_size FROM pragma_page_count, pragma_freelist_count, "
              "pragma_page_size");
      if (!st.step()) return Status::Ok();
      pages = st.integer(0);
      free_pages = st.integer(1);
      page_size = st.integer(2);
    }
    bool asked = false;
    {
      Stmt st(c, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'compaction_state'");
      asked = st.step();
    }
    if (asked) {
      Stmt st(c, "SELECT COALESCE(MAX(pending), 0) FROM compaction_state");
      asked = st.step() && st.integer(0) != 0;
    }
    // Of 1000 pages, 249 free ones are left alone and 250 lead to a VACUUM.
    if (pages == 0 || (!asked && free_pages * 4 < pages)) return Status::Ok();
    const std::int64_t bytes = pages * page_size, free_bytes = free_pages * page_size;
    // VACUUM rewrites the whole file, so a large one is only reported. The request stays pending
    // and is considered again at the next start-up.
    if (bytes > limit_bytes) {
      std::cerr << "database: " << (free_bytes >> 20) << " MiB of " << (bytes >> 20)
                << " MiB free; too large to compact at start-up (run VACUUM while the service is stopped)" << std::endl;
      return Status::Ok();
    }
    std::cerr << "database: compacting, " << (free_bytes >> 20) << " MiB of " << (bytes >> 20) << " MiB free"
              << std::endl;
    const auto t0 = std::chrono::steady_clock::now();
    if (asked) c.exec("UPDATE compaction_state SET pending = 0");
    c.exec("VACUUM");
    std::cerr << "database: compacted in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()
              << " ms" << std::endl;
    return Status::Ok();
  } catch (const Error& e) {
    return Status::Internal(std::string("database compaction failed: ") + e.what());
  }
}

// Space 3 covers 12884901888 to 17179869183, and space 4 starts right after. Without `create`, an
// account with no space gets {0, -1}, an empty range that matches no note. With it, the first pass
// adds the space and the second reads it back.
std::pair<std::int64_t, std::int64_t> note_key_range(Connection& c, const std::string& account_id, bool create) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      Stmt st(c, "SELECT space FROM note_key_spaces WHERE account_id = ?");
      st.bind(1, account_id);
      if (st.step()) {
        const std::int64_t first = st.integer(0) << 32;
        return {first, first + 0xFFFFFFFFLL};
      }
    }
    if (!create) break;
    Stmt add(c,
             "INSERT INTO note_key_spaces (account_id, space) "
             "SELECT ?, COALESCE(MAX(space), 0) + 1 FROM note_key_spaces");
    add.bind(1, account_id).run();
  }
  return {0, -1};
}

// The first key of space 3 is 12884901889, one past the range start. Nothing is reserved, so the
// key must be used in the same write transaction.
std::int64_t next_note_key(Connection& c, const std::string& account_id) {
  auto [first, last] = note_key_range(c, account_id, true);
  Stmt st(c, "SELECT COALESCE(MAX(row_id), ?) + 1 FROM notes WHERE row_id BETWEEN ? AND ?");
  st.bind_all(first, first, last);
  st.step();
  return st.integer(0);
}

// An empty result means there is nothing to search for. The needle a"b becomes "a""b", and the
// single character a becomes "a"*, which finds both the pair ab and a lone a.
std::string search_match_expression(const std::string& query) {
  std::string needle = search_needle(query);
  if (needle.empty()) return {};
  // A quoted string is one phrase; quotes inside are doubled.
  std::string phrase = "\"";
  for (char ch : needle) {
    if (ch == '"') phrase += '"';
    phrase += ch;
  }
  phrase += '"';
  // One character: any pair that begins with it, or the character alone.
  if (utf8_length(needle) == 1) phrase += '*';
  return phrase;
}

// The result is the text length in four bytes, lowest first, then a zlib stream: length 300 is
// stored as 2C 01 00 00.
std::string deflate_text(std::string_view text) {
  // The worst-case size, so compress2 has room; it then sets `size` to the bytes really used, and
  // the buffer is trimmed to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(4 + size, '\0');
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size()), 6);
  if (rc != Z_OK) throw std::runtime_error("deflate failed");
  out.resize(4 + size);
  return out;
}

// The stored length sizes the buffer, as zlib does not tell it in advance. A length of zero
// returns at once without reading the stream.
std::string inflate_text(std::string_view blob) {
  if (blob.size() < 4) throw std::runtime_error("damaged revision body");
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i])) << (8 * i);
  if (n == 0) return {};
  std::string out(n, '\0');
  uLongf size = n;
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(blob.data() + 4),
                      static_cast<uLong>(blob.size() - 4));
  // A stream that unpacks to fewer bytes than the header says also counts as damaged, instead of
  // returning text padded with zeros.
  if (rc != Z_OK || size != n) throw std::runtime_error("damaged revision body");
  return out;
}

}  // namespace mellora::notes
