/*
 * Tests the SQLite side of the server without HTTP: first the migration runner on hand-made and
 * real migration lists, then the account, session and note stores, and last the search index.
 * StoreTest opens a new database for each test and adds two accounts, so a test can check that one
 * account's data stays hidden from the other. Note writes pass the revision they are based on, a
 * timestamp and a history flag. The index tests also change the database file through a plain
 * connection between two openings of the stores, to see what opening it or its own rules put
 * right.
 */
#include "app/service_migrations.h"
#include "app/service_stores.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "db/migrations.h"
#include "db/sqlite_connection.h"
#include "notes/note_routes.h"
#include "notes/note_search_index.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace mellora {
namespace {

using db::Migration;
using db::run_migrations;
using db::schema_version;

namespace fs = std::filesystem;

// Each call makes a new directory, so tests can't meet in one file even when they use the same
// name. Only the directory is created; the database file is left to whoever opens the path.
// Callers run init_crypto() before this draws a UUID.
std::string temp_db(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("mellora_store_" + name + "_" + random_uuid());
  fs::create_directories(dir);
  return (dir / "mellora.db").string();
}

TEST(Migrations, FreshDatabaseReachesLatestVersionOnce) {
  init_crypto();
  auto path = temp_db("migrate");
  db::SqliteConnection c(path, true);
  ASSERT_TRUE(run_migrations(c, app::service_migrations()).ok());
  // The list is in ascending order of version, so its last entry holds the newest one.
  int latest = app::service_migrations().back().version;
  EXPECT_EQ(schema_version(c), latest);
  ASSERT_TRUE(run_migrations(c, app::service_migrations()).ok());  // second run: nothing to do
  // One row per version (versions need not be contiguous; a version may
  // have parts from several modules).
  std::set<int> versions;
  // The set folds parts that share a version into one entry, to match the single row recorded for
  // them.
  for (const auto& m : app::service_migrations()) versions.insert(m.version);
  db::Stmt st(c, "SELECT COUNT(*) FROM schema_migrations");
  st.step();
  EXPECT_EQ(st.integer(0), static_cast<std::int64_t>(versions.size()));
}

TEST(Migrations, FailingMigrationLeavesPreviousVersion) {
  init_crypto();
  auto path = temp_db("migrate_fail");
  db::SqliteConnection c(path, true);
  const Migration good_then_bad[] = {
      {1, "CREATE TABLE a (x INTEGER);"},
      {2, "CREATE TABLE b (y INTEGER); INSERT INTO nowhere VALUES (1);"},
  };
  // Version 1 commits on its own. In version 2 the first statement works and the second fails, so
  // the rollback has to undo a table that was already created.
  Status s = run_migrations(c, good_then_bad);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(schema_version(c), 1);
  // Table b from the failed migration must not exist.
  EXPECT_THROW(db::Stmt(c, "SELECT * FROM b"), db::Error);
}

TEST(Migrations, RunsAMigrationMissingBelowTheNewestApplied) {
  init_crypto();
  auto path = temp_db("migrate_gap");
  db::SqliteConnection c(path, true);
  // Stands for a database that got version 3 before version 2 existed, as when two branches are
  // merged.
  const Migration without_two[] = {{1, "CREATE TABLE a (x);"}, {3, "CREATE TABLE c (z);"}};
  ASSERT_TRUE(run_migrations(c, without_two).ok());
  const Migration all[] = {{1, "CREATE TABLE a (x);"}, {2, "CREATE TABLE b (y);"}, {3, "CREATE TABLE c (z);"}};
  // The newest applied version is already 3, so a runner that compared only with that number would
  // skip 2. It has to look at which versions are recorded.
  ASSERT_TRUE(run_migrations(c, all).ok());
  EXPECT_NO_THROW(db::Stmt(c, "SELECT * FROM b"));
  EXPECT_EQ(schema_version(c), 3);
  // Running a part again would fail here, because its table exists already.
  ASSERT_TRUE(run_migrations(c, all).ok());  // nothing left to do
}

// Modules add their own parts to a version; the parts of one version run in
// one transaction and are recorded once.
TEST(Migrations, PartsOfOneVersionCommitTogether) {
  init_crypto();
  auto path = temp_db("migrate_parts");
  db::SqliteConnection c(path, true);
  // The first part is valid by itself; only the second one fails.
  const Migration failing[] = {{1, "CREATE TABLE a (x INTEGER);"},
                               {1, "CREATE TABLE b (y INTEGER); INSERT INTO nowhere VALUES (1);"}};
  EXPECT_FALSE(run_migrations(c, failing).ok());
  // 0 means that no version is recorded. Table a is gone too, although its own part succeeded.
  EXPECT_EQ(schema_version(c), 0);
  EXPECT_THROW(db::Stmt(c, "SELECT * FROM a"), db::Error);

  // Creating table a again works only because the failed attempt above left nothing behind.
  const Migration parts[] = {
      {1, "CREATE TABLE a (x INTEGER);"}, {1, "CREATE TABLE b (y INTEGER);"}, {2, "CREATE TABLE c (z);"}};
  ASSERT_TRUE(run_migrations(c, parts).ok());
  EXPECT_EQ(schema_version(c), 2);
  db::Stmt st(c, "SELECT COUNT(*) FROM schema_migrations");
  st.step();
  // Three parts but two versions, so two rows.
  EXPECT_EQ(st.integer(0), 2);
}

TEST(Migrations, RefusesNewerDatabaseAndBadOrder) {
  init_crypto();
  auto path = temp_db("migrate_newer");
  db::SqliteConnection c(path, true);
  const Migration two[] = {{1, "CREATE TABLE a (x);"}, {2, "CREATE TABLE b (y);"}};
  ASSERT_TRUE(run_migrations(c, two).ok());
  const Migration one[] = {{1, "CREATE TABLE a (x);"}};
  // The database is at version 2 and this list ends at 1, as when an older server opens a newer
  // file.
  EXPECT_FALSE(run_migrations(c, one).ok());
  // The highest version here equals the database's, so this refusal comes from the order and not
  // from a newer database.
  const Migration unordered[] = {{2, "SELECT 1;"}, {1, "SELECT 1;"}};
  EXPECT_FALSE(run_migrations(c, unordered).ok());
}

// Gives each test its own stores with the accounts alice and bob. The helpers report a failed call
// through EXPECT and go on, so the first failure in the output is the one to look at.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_crypto();
    auto s = open_service_stores(temp_db("notes"), 2);
    ASSERT_TRUE(s.ok()) << s.status().message();
    store = std::move(*s);
    alice = make_account("alice@example.com");
    bob = make_account("bob@example.com");
  }

  // Stores the address as its own normalised form, so callers must pass it in lower case. The
  // password hash is a placeholder, which is enough because no test signs in through it.
  std::string make_account(const std::string& email) {
    Account a;
    a.id = random_uuid();
    a.username = email.substr(0, email.find('@'));
    a.email = email;
    a.email_norm = email;
    a.password_hash = "x";
    a.created_at = "2026-01-01T00:00:00.000Z";
    EXPECT_TRUE(store.accounts->create_account(a).ok());
    return a.id;
  }

  // Creates with history on, so a note starts at revision 1 with one stored revision and one entry
  // in the change log. The returned note carries the id and rev that later updates need.
  Note create(const std::string& account, const std::string& title, const std::string& body,
              const std::string& date = "2026-01-05", std::optional<std::string> draft = std::nullopt) {
    NewNote n;
    n.title = title;
    n.body_md = body;
    n.note_date = date;
    n.client_draft_id = draft;
    auto r = store.notes->create_note(account, n, {next_time(), true});
    EXPECT_TRUE(r.ok()) << r.status().message();
    return r->note;
  }

  // Hands out rising timestamps one second apart: 10:00:00, then 10:00:01. The counter goes
  // straight into the seconds field, so a test can draw 60 of them before the text stops being a
  // valid time.
  std::string next_time() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2026-01-05T10:00:%02d.000Z", seconds++);
    return buf;
  }

  // Reads from the start of the log, up to 1000 entries; a test that writes more would see only a
  // part.
  std::vector<ChangeLogEntry> changes(const std::string& account) {
    return *store.notes->changes_since(account, 0, 1000);
  }

  ServiceStores store;
  std::string alice, bob;
  // GoogleTest builds a new fixture object per test, so the count starts at 0 each time.
  int seconds = 0;
};

TEST_F(StoreTest, DuplicateEmailIsConflict) {
  Account a;
  a.id = random_uuid();
  // The id is new and the username is left empty, so the address is what collides with alice's
  // account.
  a.email = a.email_norm = "alice@example.com";
  a.created_at = "2026-01-01T00:00:00.000Z";
  EXPECT_EQ(store.accounts->create_account(a).code(), Code::kConflict);
}

TEST_F(StoreTest, CreateIsIdempotentPerDraftKeyAndAccount) {
  Note first = create(alice, "t", "b", "2026-01-05", "draft-1");
  // Everything the user can see differs from the first note; only the draft key is the same. The
  // answer must be the stored note, unchanged, as for a client that repeats a request whose answer
  // got lost.
  NewNote again{"other", "x", "2026-01-06", "text", false, "draft-1", false};
  auto r = store.notes->create_note(alice, again, {next_time(), true});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->created);
  EXPECT_EQ(r->note.id, first.id);
  EXPECT_EQ(r->note.title, "t");
  // The same key in another account is another note.
  Note bobs = create(bob, "t", "b", "2026-01-05", "draft-1");
  EXPECT_NE(bobs.id, first.id);
  // The repeated create must not add a change either, or other devices would be told of a write
  // that didn't happen.
  EXPECT_EQ(changes(alice).size(), 1u);
}

TEST_F(StoreTest, UpdateChecksRevisionAndRecordsHistory) {
  Note n = create(alice, "t", "- [ ] a\n- [ ] b");
  NotePatch tick;
  // Only the mark inside a checkbox changes, which the store must recognise and flag in the
  // history further down.
  tick.body_md = "- [x] a\n- [ ] b";
  auto r2 = store.notes->update_note(alice, n.id, 1, tick, {next_time(), true});
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->rev, 2);

  NotePatch stale;
  stale.title = "lost";
  // The note is at revision 2 by now, so an edit based on 1 would overwrite the tick unseen. The
  // conflict names the note in its detail.
  auto conflict = store.notes->update_note(alice, n.id, 1, stale, {next_time(), true});
  EXPECT_EQ(conflict.status().code(), Code::kConflict);
  EXPECT_EQ(conflict.status().detail()["note_id"], n.id);
  EXPECT_EQ(store.notes->get_note(alice, n.id)->title, "t");  // nothing changed

  NotePatch edit;
  edit.title = "t2";
  auto r3 = store.notes->update_note(alice, n.id, 2, edit, {next_time(), true});
  ASSERT_TRUE(r3.ok());
  EXPECT_EQ(r3->rev, 3);

  // The same values again: accepted without a new revision.
  auto same = store.notes->update_note(alice, n.id, 3, edit, {next_time(), true});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->rev, 3);

  // Revisions come newest first: items[0] is the title edit (rev 3), items[1] the tick (rev 2),
  // and the third is the creation. The refused edit and the repeated one left no entry.
  auto revs = store.notes->list_revisions(alice, n.id, 100);
  ASSERT_TRUE(revs.ok());
  ASSERT_EQ(revs->total, 3);
  EXPECT_EQ(revs->items[0].rev, 3);
  EXPECT_FALSE(revs->items[0].is_checkbox_only);
  EXPECT_TRUE(revs->items[1].is_checkbox_only);
  EXPECT_EQ(changes(alice).size(), 3u);  // create + two accepted updates
}

TEST_F(StoreTest, HistoryOffStoresNoRevisionButRaisesRev) {
  Note n = create(alice, "t", "b");
  NotePatch p;
  p.body_md = "c";
  // The flag after the time turns history off for this one write.
  auto r = store.notes->update_note(alice, n.id, 1, p, {next_time(), false});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->rev, 2);
  // The one revision left is from create(), which wrote with history on. The rev still has to
  // rise, since the conflict check depends on it.
  EXPECT_EQ(store.notes->list_revisions(alice, n.id, 10)->total, 1);
}

TEST_F(StoreTest, AnotherAccountsNoteIsNotFound) {
  Note n = create(alice, "secret", "body");
  // Bob uses the right id, and below the right revision too, so ownership alone decides. The
  // answer is NotFound and not a refusal that would confirm the note exists.
  EXPECT_EQ(store.notes->get_note(bob, n.id).status().code(), Code::kNotFound);
  NotePatch p;
  p.title = "mine";
  EXPECT_EQ(store.notes->update_note(bob, n.id, 1, p, {next_time(), true}).status().code(), Code::kNotFound);
  EXPECT_EQ(store.notes->trash_note(bob, n.id, 1, {next_time(), true}).status().code(), Code::kNotFound);
  EXPECT_EQ(store.notes->search(bob, {.text = std::string("secret"), .limit = 50})->total, 0);
  EXPECT_TRUE(changes(bob).empty());
}

TEST_F(StoreTest, DayNotesWrittenFromTheirRowsEqualTheListOfNotes) {
  // Escapes, non-ASCII text, a draft id and none, a pinned note first, a
  // trashed note and another day left out.
  create(alice, "quote \" back\\slash", "line\nbreak\ttab \x01 控制", "2026-01-05", "draft-1");
  // Created after the quote note and still expected first, so the pin decides and not the order of
  // creation.
  Note pinned = create(alice, "置顶 📌", "");
  NotePatch pin;
  pin.pinned = true;
  ASSERT_TRUE(store.notes->update_note(alice, pinned.id, 1, pin, {next_time(), true}).ok());
  Note gone = create(alice, "gone", "x");
  ASSERT_TRUE(store.notes->trash_note(alice, gone.id, 1, {next_time(), true}).ok());
  create(alice, "other day", "x", "2026-01-06");
  create(bob, "not alice's", "x");
  // The second day has no notes, which checks that both ways of writing give "[]".
  for (const char* day : {"2026-01-05", "2026-01-07"}) {
    auto notes = store.notes->list_day(alice, day);
    ASSERT_TRUE(notes.ok());
    std::string from_rows = "[";
    ASSERT_TRUE(store.notes
                    ->for_each_day_note(alice, day,
                                        [&](const NoteView& n) {
                                          // The text starts as "[", so a length above 1 means a
                                          // note has been written and a comma is due. The
                                          // comparison is of whole strings, so even spacing and
                                          // key order must agree.
                                          if (from_rows.size() > 1) from_rows += ',';
                                          append_note_json(from_rows, n);
                                        })
                    .ok());
    from_rows += ']';
    EXPECT_EQ(from_rows, note_list_response(*notes).body) << day;
  }
  // Two remain: the quote note and the pinned one. The trashed note, the other day's and bob's are
  // left out.
  EXPECT_EQ(store.notes->list_day(alice, "2026-01-05")->size(), 2u);
  EXPECT_EQ(store.notes->list_day(alice, "2026-01-05")->front().id, pinned.id);
}

TEST_F(StoreTest, TrashRestoreAndPurge) {
  Note n = create(alice, "t", "b");
  // Trashing and restoring each raise the revision: 1 becomes 2 here, 3 after the restore and 4
  // after the second trashing. A client must pass on the latest one each time.
  auto trashed = store.notes->trash_note(alice, n.id, 1, {"2026-01-05T11:00:00.000Z", true});
  ASSERT_TRUE(trashed.ok());
  EXPECT_EQ(trashed->rev, 2);
  EXPECT_TRUE(store.notes->list_day(alice, "2026-01-05")->empty());
  EXPECT_EQ(store.notes->list_trash(alice)->size(), 1u);
  // The revision is current, so NotFound comes from the note being in the trash already.
  EXPECT_EQ(store.notes->trash_note(alice, n.id, 2, {next_time(), true}).status().code(), Code::kNotFound);
  // A restore checks its base revision like an edit: 1 is stale, 2 is right.
  EXPECT_EQ(store.notes->restore_note(alice, n.id, 1, {next_time(), true}).status().code(), Code::kConflict);
  auto back = store.notes->restore_note(alice, n.id, 2, {next_time(), true});
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->rev, 3);
  EXPECT_FALSE(back->deleted_at);

  ASSERT_TRUE(store.notes->trash_note(alice, n.id, 3, {"2026-01-05T12:00:00.000Z", true}).ok());
  // The limit equals the moment of trashing and nothing goes, so only notes trashed strictly
  // before it are purged. With the next midnight as the limit the note is removed.
  EXPECT_EQ(*store.notes->purge_trash("2026-01-05T12:00:00.000Z", "2026-02-05T00:00:00.000Z"), 0);
  EXPECT_EQ(*store.notes->purge_trash("2026-01-06T00:00:00.000Z", "2026-02-05T00:00:00.000Z"), 1);
  EXPECT_EQ(store.notes->get_note(alice, n.id).status().code(), Code::kNotFound);
  auto log = changes(alice);
  ASSERT_FALSE(log.empty());
  // The note is gone for good, but the log keeps a tombstone with its id, from which a device that
  // was offline can learn of the deletion.
  EXPECT_EQ(log.back().op, "tombstone");
  EXPECT_EQ(log.back().entity_id, n.id);
}

TEST_F(StoreTest, SearchIsCaseInsensitiveSubstringIncludingCJK) {
  create(alice, "Shopping List", "买菜 and Milk", "2026-01-03");
  create(alice, "周末计划", "去公园散步", "2026-01-04");
  Note gone = create(alice, "milk deleted", "x", "2026-01-05");
  ASSERT_TRUE(store.notes->trash_note(alice, gone.id, 1, {next_time(), true}).ok());
  // Trigrams need at least three characters, so shorter queries take another path. Both paths must
  // give the same kind of match, which is why the cases vary in length as well as in script.
  struct Case {
    std::string q;
    int want;
  } cases[] = {
      {"milk", 1},                       // trigram, case-insensitive, trashed note excluded
      {"SHOPPING", 1},                   // title
      {"pping li", 1},                   // inside a word, across a space
      {"公园散", 1},                     // CJK, 3 characters
      {"买菜", 1},                       // CJK, 2 characters: scan
      {"计", 1},                         // 1 character
      {"mi", 1},                         // short ASCII, case-insensitive
      {"牛奶", 0},     {"\"quoted", 0},  // quotes are matched literally, never as syntax
  };
  for (const auto& c : cases) {
    auto r = store.notes->search(alice, {.text = c.q, .limit = 50});
    ASSERT_TRUE(r.ok()) << c.q;
    EXPECT_EQ(r->total, c.want) << c.q;
  }
  // Without a text the dates alone select. 3 January lies outside, 4 January sits on the start
  // date and counts, and the note of 5 January is in the trash.
  auto ranged = store.notes->search(
      alice, {.start_date = std::string("2026-01-04"), .end_date = std::string("2026-01-10"), .limit = 50});
  EXPECT_EQ(ranged->total, 1);
}

TEST_F(StoreTest, OfflineSetHoldsPinnedAndRecentNotes) {
  create(alice, "old", "", "2025-01-01");
  Note pinned_old = create(alice, "pinned", "", "2024-06-01");
  NotePatch pin;
  pin.pinned = true;
  ASSERT_TRUE(store.notes->update_note(alice, pinned_old.id, 1, pin, {next_time(), true}).ok());
  create(alice, "recent", "", "2026-01-04");
  // Arguments after the account are the oldest date, the page size and the offset. "old" falls
  // before the date; "pinned" is older still but stays in through its pin.
  auto page = store.notes->offline_set(alice, "2025-10-07", 1, 0);
  ASSERT_TRUE(page.ok());
  // The total counts the whole set, not the page, so a client knows there is more to fetch.
  EXPECT_EQ(page->total, 2);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].title, "pinned");  // pinned first
  EXPECT_EQ(store.notes->offline_set(alice, "2025-10-07", 10, 1)->items[0].title, "recent");
}

TEST_F(StoreTest, SessionsEndOnPasswordChangeExceptKept) {
  for (const char* id : {"s1", "s2", "s3"})
    ASSERT_TRUE(store.sessions
                    ->create_session({id, alice, "dev", "web", "2026-01-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z"},
                                     sha256_hex(id))
                    .ok());
  // The last argument names the session to keep, so the device on which the password is changed
  // stays signed in while s1 and s3 end.
  ASSERT_TRUE(store.accounts->change_password(alice, "new", std::string("s2")).ok());
  auto left = store.sessions->list_sessions(alice, "2026-01-02T00:00:00.000Z");
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].id, "s2");
  // Expired sessions are not found.
  EXPECT_FALSE(store.sessions->find_session(sha256_hex("s2"), "2027-01-01T00:00:00.000Z").value());
}

// Updates of one account's preferences from many threads, each adding its own
// key: every key is kept, since each read-modify-write is one transaction.
TEST_F(StoreTest, PreferenceUpdatesNeverLoseEachOther) {
  // 4 threads with 25 keys each give 100 distinct keys, from k0_0 to k3_24. A lost update would
  // show as a smaller count.
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The callback gets the stored value and returns the whole new one. Reading the value
        // outside this call and writing it back later would let two threads start from the same
        // state.
        Status s = store.accounts->update_editor_preferences(
            alice, [&](const nlohmann::json& current) -> Result<nlohmann::json> {
              nlohmann::json next = current;
              next["k" + std::to_string(t) + "_" + std::to_string(i)] = i;
              return next;
            });
        EXPECT_TRUE(s.ok()) << s.message();
      }
    });
  // Joined before the count is read, and before the vector goes away, since destroying a thread
  // that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.accounts->get_account(alice)->editor_preferences.size(), static_cast<std::size_t>(kThreads * kEach));

  // A refusal stores nothing; an unknown account is NotFound.
  Status refused = store.accounts->update_editor_preferences(
      alice, [](const nlohmann::json&) -> Result<nlohmann::json> { return Status::Invalid("no"); });
  // The callback's own status reaches the caller unchanged.
  EXPECT_EQ(refused.code(), Code::kInvalid);
  EXPECT_EQ(store.accounts->get_account(alice)->editor_preferences.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(
      store.accounts
          ->update_editor_preferences("nobody", [](const nlohmann::json& j) -> Result<nlohmann::json> { return j; })
          .code(),
      Code::kNotFound);
}

TEST_F(StoreTest, MailTokensAreSingleUseAndExpire) {
  ASSERT_TRUE(store.accounts
                  ->create_email_token(alice, EmailTokenKind::kVerifyEmail, "h1", "2026-01-02T00:00:00.000Z",
                                       "2026-01-01T00:00:00.000Z")
                  .ok());
  EXPECT_EQ(store.accounts->verify_email("h1", "2026-01-03T00:00:00.000Z").code(), Code::kBadRequest);  // expired
  // Succeeds although the late attempt above was refused, so a failed try doesn't use up the
  // token. The order of these calls matters for that reason.
  EXPECT_TRUE(store.accounts->verify_email("h1", "2026-01-01T01:00:00.000Z").ok());
  EXPECT_EQ(store.accounts->verify_email("h1", "2026-01-01T02:00:00.000Z").code(), Code::kBadRequest);  // used
  // A verification token does not reset passwords.
  EXPECT_EQ(store.accounts->reset_password("h1", "x", "2026-01-01T02:00:00.000Z").code(), Code::kBadRequest);
}

}  // namespace
}  // namespace mellora

namespace mellora {
namespace {

// Returns -1 when the search fails, so an error can't pass for an expected count of 0.
int64_t search_total(NoteStore& s, const std::string& account, const std::string& q) {
  auto r = s.search(account, {.text = q, .limit = 50});
  EXPECT_TRUE(r.ok()) << q;
  return r.ok() ? r->total : -1;
}

TEST_F(StoreTest, SearchMatchesTheVisibleTextOfTheCurrentBody) {
  // A reader sees "红字 服务" here: the tags and asterisks split the words only in the source. The
  // second note is for case folding beyond ASCII, where Σ, σ and ς must count as one letter.
  Note n = create(alice, "周会", "<span style=\"color: #c00000\">红</span>字 **服**务 @memo64(5rWL)");
  create(alice, "Café", "ΣΊΣΥΦΟΣ");
  for (const char* markup : {"style", "span", "c00000", "memo64", "**"})
    EXPECT_EQ(search_total(*store.notes, alice, markup), 0) << markup;
  for (const char* visible : {"红字", "红字 服务", "服务", "字", "CAFÉ", "fé", "σίσυφοσ", "ς"})
    EXPECT_EQ(search_total(*store.notes, alice, visible), 1) << visible;
  NotePatch p;
  p.body_md = std::string("新内容 <u>下</u>划线");
  ASSERT_TRUE(store.notes->update_note(alice, n.id, n.rev, p, {next_time(), true}).ok());
  // The words of the old body must leave the index, while the title, which the patch didn't touch,
  // must still be found.
  EXPECT_EQ(search_total(*store.notes, alice, "红字"), 0);
  EXPECT_EQ(search_total(*store.notes, alice, "下划线"), 1);
  EXPECT_EQ(search_total(*store.notes, alice, "周会"), 1);
}

// A database written before search moved to the plain text: opening it
// computes the text of every existing note and moves the index over.
TEST(SearchMigration, ExistingNotesAreIndexedByTheirPlainText) {
  init_crypto();
  auto path = temp_db("search_migration");
  {
    db::SqliteConnection c(path, true);
    // Applying only the first three entries leaves the database at an older schema, which the raw
    // inserts below fill as an older server would have.
    ASSERT_TRUE(run_migrations(c, app::service_migrations().first(3)).ok());
    c.exec(
        "INSERT INTO accounts (id, username, email, email_norm, password_hash, created_at) "
        "VALUES ('a1', 'a', 'a@x', 'a@x', 'h', '2026-01-01T00:00:00Z')");
    // One transaction for the 1200 inserts; otherwise SQLite would commit each of them separately.
    db::Transaction tx(c);
    for (int i = 0; i < 1200; ++i) {
      db::Stmt st(c,
                  "INSERT INTO notes (id, account_id, title, body_md, note_date, source, rev, "
                  "created_at, updated_at) VALUES (?, 'a1', ?, ?, '2026-01-05', 'text', 1, "
                  "'2026-01-05T00:00:00Z', '2026-01-05T00:00:00Z')");
      // Note 7 is the only one with markup. Its body lacks the word "plain", which fixes the
      // counts checked below.
      std::string body = i == 7 ? "<span style=\"font-size: 20px\">红</span>字 FÉ" : "plain " + std::to_string(i);
      st.bind_all("n" + std::to_string(i), "t" + std::to_string(i), body).run();
    }
    tx.commit();
  }
  // The first connection is closed by now. Opening the stores runs the remaining migrations on the
  // filled file.
  auto opened = open_service_stores(path, 1);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  auto& store = *opened->notes;
  EXPECT_EQ(search_total(store, "a1", "style"), 0);
  EXPECT_EQ(search_total(store, "a1", "20px"), 0);
  EXPECT_EQ(search_total(store, "a1", "红字"), 1);
  EXPECT_EQ(search_total(store, "a1", "红字 fé"), 1);
  EXPECT_EQ(search_total(store, "a1", "plain 1199"), 1);
  // 1200 notes less number 7. A step that stopped early, or handled a note twice, would change
  // this number.
  EXPECT_EQ(search_total(store, "a1", "plain"), 1199);
}

// Texts computed by older rules are computed again at start-up.
TEST(SearchMigration, TextsOfOlderRulesAreRecomputed) {
  init_crypto();
  auto path = temp_db("search_rules");
  {
    auto s = open_service_stores(path, 1);
    ASSERT_TRUE(s.ok());
    Account a;
    a.id = "a1";
    a.username = "a";
    a.email = a.email_norm = "a@x";
    a.password_hash = "h";
    a.created_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(s->accounts->create_account(a).ok());
    NewNote n;
    n.title = "t";
    n.body_md = "**服**务";
    n.note_date = "2026-01-05";
    ASSERT_TRUE(s->notes->create_note("a1", n, {"2026-01-05T00:00:00Z", true}).ok());
  }
  {
    db::SqliteConnection c(path, false);
    // FTS5's own command for emptying an index. The notes themselves are untouched, so their text
    // can be computed again.
    c.exec("INSERT INTO note_grams(note_grams) VALUES ('delete-all')");
    // Each note gets a wrong text under its own row id, so a search shows whether the index was
    // rebuilt or merely kept.
    c.exec("INSERT INTO note_grams(rowid, text) SELECT row_id, 'stale' FROM notes");
    // Marks the texts as made by older rules, which is what the next opening has to notice.
    c.exec("UPDATE search_text_state SET rules_version = 0");
  }
  auto s = open_service_stores(path, 1);
  ASSERT_TRUE(s.ok());
  // The wrong text must be gone as well as the right one present; adding without removing would
  // pass only the second check.
  EXPECT_EQ(search_total(*s->notes, "a1", "stale"), 0);
  EXPECT_EQ(search_total(*s->notes, "a1", "服务"), 1);
}

// The store writes each note's search text with its text; a write that does
// not (another program, a statement that sets only the body) still leaves
// the index in step, and state-only writes (trash, restore, pin) keep it.
TEST(SearchText, FollowsEveryWriteOfTheText) {
  init_crypto();
  auto path = temp_db("search_writes");
  std::string id;
  {
    auto s = open_service_stores(path, 1);
    ASSERT_TRUE(s.ok());
    Account a;
    a.id = "a1";
    a.username = "a";
    a.email = a.email_norm = "a@x";
    a.password_hash = "h";
    a.created_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(s->accounts->create_account(a).ok());
    NewNote n;
    n.title = "标题";
    n.body_md = "**第一**版正文";
    n.note_date = "2026-01-05";
    auto made = s->notes->create_note("a1", n, {"2026-01-05T00:00:00Z", true});
    ASSERT_TRUE(made.ok());
    id = made->note.id;
    // The bold marks end in the middle of this phrase, so it is found only in the plain text.
    EXPECT_EQ(search_total(*s->notes, "a1", "第一版"), 1);
    auto trashed = s->notes->trash_note("a1", id, 1, {"2026-01-05T00:00:01Z", true});
    ASSERT_TRUE(trashed.ok());
    // Passes on the revision the trashing returned, since trashing raised it.
    ASSERT_TRUE(s->notes->restore_note("a1", id, trashed->rev, {"2026-01-05T00:00:02Z", true}).ok());
    EXPECT_EQ(search_total(*s->notes, "a1", "第一版"), 1);
  }
  {
    db::SqliteConnection c(path, false);
    // SQLite keeps application functions per connection, so this plain connection registers its
    // own before it writes to notes.
    notes::register_search_text_function(c);
    // Sets the body and nothing else, as a program that knows nothing of the search text would.
    db::Stmt up(c, "UPDATE notes SET body_md = ? WHERE id = ?");
    up.bind_all(std::string("<u>第二</u>版正文"), id).run();
    // The same for a new row: the insert names no search text, yet the note must be found by
    // "第三版", which its asterisks split.
    c.exec(
        "INSERT INTO notes (id, account_id, title, body_md, note_date, source, rev, created_at, "
        "updated_at) VALUES ('n2', 'a1', '另一篇', '*第三*版', '2026-01-05', 'text', 1, "
        "'2026-01-05T00:00:00Z', '2026-01-05T00:00:00Z')");
  }
  auto s = open_service_stores(path, 1);
  ASSERT_TRUE(s.ok());
  // The first body's words must be gone, and the two texts written past the store must be found in
  // their plain form.
  EXPECT_EQ(search_total(*s->notes, "a1", "第一版"), 0);
  EXPECT_EQ(search_total(*s->notes, "a1", "第二版"), 1);
  EXPECT_EQ(search_total(*s->notes, "a1", "第三版"), 1);
}

}  // namespace
}  // namespace mellora
