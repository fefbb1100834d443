// The raw SQLite baseline of bench/service's PATCH row: commits per second
// of one UPDATE and one INSERT per transaction, one after another on one
// connection, WAL, synchronous=FULL (the service's settings), in a fresh
// database under the given directory.
//
// Usage: mellora_sqlite_commits DIR SECONDS
// Prints: RESULT rps=<commits per second>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>

namespace {

// Accepts all three success codes because prepare and exec report SQLITE_OK while a step reports
// SQLITE_DONE or SQLITE_ROW. Any other code ends the process at once, so callers need no failure
// path.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR SECONDS\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/sqlite-commits.db";
  const double seconds = std::atof(argv[2]);
  // Clears the file of an earlier run, since CREATE TABLE would fail on existing tables. A missing
  // file is the normal case, so the result is ignored.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  check(db, sqlite3_open(path.c_str(), &db), "open");
  exec(db, "PRAGMA journal_mode = WAL");
  exec(db, "PRAGMA synchronous = FULL");
  exec(db,
       "CREATE TABLE notes (id INTEGER PRIMARY KEY, rev INTEGER NOT NULL, body TEXT NOT NULL);"
       "CREATE TABLE revisions (id INTEGER PRIMARY KEY, note_id INTEGER NOT NULL, rev INTEGER NOT NULL,"
       " body TEXT NOT NULL);"
       "INSERT INTO notes (id, rev, body) VALUES (1, 1, 'x')");
  // Both statements are prepared once, before the clock starts, so the loop does not pay for
  // parsing them.
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* insert = nullptr;
  check(db, sqlite3_prepare_v2(db, "UPDATE notes SET rev = rev + 1, body = ? WHERE id = 1", -1, &update, nullptr),
        "prepare");
  check(db, sqlite3_prepare_v2(db, "INSERT INTO revisions (note_id, rev, body) VALUES (1, ?, ?)", -1, &insert, nullptr),
        "prepare");

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long long commits = 0;
  while (Clock::now() < end) {
    const std::string body = "edit " + std::to_string(commits) + " of the note";
    // Takes the write lock up front, and makes the two statements share one commit instead of each
    // committing alone.
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_bind_text(update, 1, body.c_str(), -1, SQLITE_TRANSIENT);
    check(db, sqlite3_step(update), "update");
    // A stepped statement must be reset before its parameters can be bound again in the next pass.
    sqlite3_reset(update);
    // The note starts at rev 1 and the UPDATE adds one per pass, so pass 0 stores revision 2 and
    // pass 9 stores 11, without reading rev back.
    sqlite3_bind_int64(insert, 1, commits + 2);
    sqlite3_bind_text(insert, 2, body.c_str(), -1, SQLITE_TRANSIENT);
    check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    exec(db, "COMMIT");
    ++commits;
  }
  // Measured anew because the last transaction can run past the deadline: 1000 commits in 2.5 s
  // print 400.0, even if 2 s were asked for.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Statements go before the connection, because sqlite3_close refuses to close while any are
  // unfinalized.
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::remove(path.c_str());
  std::printf("RESULT rps=%.1f\n", commits / elapsed);
  return 0;
}
