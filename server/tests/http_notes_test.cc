// Black-box tests of the note calls against the real binary.
#include "core/clock.h"
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace mellora::testing {
namespace {

using nlohmann::json;

// Runs each test against a freshly started service with Alice signed in, and judges the note calls
// by HTTP status and returned JSON. Tests make notes through a shared helper, then pass the note's
// current revision as `expected_rev` with every change. A new note has revision 1 and each
// accepted change, trashing and restoring included, adds one, so the numbers written in the tests
// depend on the order of the calls. Refusals are usually followed by a fresh read that shows
// nothing moved.
class NotesHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    alice.emplace(signed_in_client(service, "alice@example.com"));
  }
  // Expects 201, so it fits only calls that make a new note. It uses EXPECT because gtest's ASSERT
  // macros need a function returning void; after a failed create the test therefore runs on with
  // whatever the answer held.
  json create(Client& c, const std::string& title, const std::string& date, const std::string& body = "",
              std::optional<std::string> draft = std::nullopt) {
    json req = {{"title", title}, {"body_md", body}, {"note_date", date}};
    if (draft) req["client_draft_id"] = *draft;
    auto r = c.post("/api/notes", req);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  Service service;
  // Empty until `SetUp`, since signing in needs the service to be running already.
  std::optional<Client> alice;
};

// A create repeated under one `client_draft_id` answers 201 the first time, 200 with the same note
// when the content is equal, and 409 when it differs.
TEST_F(NotesHttpTest, RepeatedCreateWithSameDraftIdKeepsOneNote) {
  // The title carries spaces at both ends that the stored title loses. The repeat below sends them
  // again and must still count as the same content.
  json req = {{"title", "  晨间记录 "},
              {"body_md", "正文"},
              {"note_date", "2026-01-05"},
              {"client_draft_id", "5b8f1c2e-draft"}};
  auto first = alice->post("/api/notes", req);
  ASSERT_EQ(first.status, 201) << first.body;
  json note = first.json();
  EXPECT_EQ(note["title"], "晨间记录");
  EXPECT_EQ(note["rev"], 1);
  EXPECT_EQ(note["client_draft_id"], "5b8f1c2e-draft");
  EXPECT_TRUE(note["deleted_at"].is_null());

  auto again = alice->post("/api/notes", req);  // the first answer was lost
  ASSERT_EQ(again.status, 200);
  // Comparing the whole record also catches a repeat that raised the revision or touched a
  // timestamp.
  EXPECT_EQ(again.json(), note);

  req["body_md"] = "另一段正文";
  auto differing = alice->post("/api/notes", req);
  ASSERT_EQ(differing.status, 409);
  EXPECT_EQ(differing.json()["detail"]["note_id"], note["id"]);
  EXPECT_TRUE(differing.json()["detail"]["message"].is_string());

  // One note with the first body shows that neither the repeat nor the refused create added or
  // changed anything.
  auto day = alice->get("/api/notes?note_date=2026-01-05");
  ASSERT_EQ(day.status, 200);
  ASSERT_EQ(day.json().size(), 1u);
  EXPECT_EQ(day.json()[0]["body_md"], "正文");
}

TEST_F(NotesHttpTest, StaleExpectedRevChangesNothing) {
  json note = create(*alice, "t", "2026-01-05", "- [ ] milk");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  auto ok = alice->patch(path, {{"expected_rev", 1}, {"completion_date", "2026-01-05"}, {"body_md", "- [x] milk"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["rev"], 2);

  // Three fields are sent at once so that a partly applied change would show in the comparison
  // with `ok` below.
  auto stale = alice->patch(
      path, {{"expected_rev", 1}, {"title", "overwrite"}, {"body_md", "gone"}, {"note_date", "2026-01-06"}});
  ASSERT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["detail"]["note_id"], note["id"]);
  auto now = alice->get(path).json();
  EXPECT_EQ(now, ok.json());
  // Deleting checks the revision as well: 1 is stale here because the note is at 2.
  EXPECT_EQ(alice->request("DELETE", path, json{{"expected_rev", 1}}).status, 409);
  EXPECT_EQ(alice->get(path).json()["deleted_at"], nullptr);

  auto revs = alice->get(path + "/revisions?limit=100").json();
  // The creation and the accepted patch make two; the refused patch and delete left no revision
  // behind.
  EXPECT_EQ(revs["total"], 2);
  EXPECT_EQ(revs["items"][0]["rev"], 2);
  // Between revisions 1 and 2 the body went from "- [ ] milk" to "- [x] milk", so only the box
  // differs.
  EXPECT_EQ(revs["items"][0]["is_checkbox_only"], true);
}

TEST_F(NotesHttpTest, RestoreRevisionMakesANewRevision) {
  json note = create(*alice, "初稿", "2026-01-05", "- [ ] 买牛奶 @due(2026-01-07)");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  auto edited =
      alice->patch(path, {{"expected_rev", 1}, {"title", "二稿"}, {"body_md", "- [ ] 写周报 @due(2026-01-07)"}});
  ASSERT_EQ(edited.status, 200) << edited.body;

  // A stale revision number is refused and changes nothing.
  auto stale = alice->post(path + "/revisions/1/restore", {{"expected_rev", 1}});
  ASSERT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(alice->get(path).json(), edited.json());
  EXPECT_EQ(alice->get(path + "/revisions").json()["total"], 2);

  // The 1 in the path picks the revision to bring back, while `expected_rev` must be the note's
  // current one, 2. The old content is stored as revision 3, so history grows and is not rewound.
  auto restored = alice->post(path + "/revisions/1/restore", {{"expected_rev", 2}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["rev"], 3);
  EXPECT_EQ(restored.json()["title"], "初稿");
  EXPECT_EQ(restored.json()["body_md"], "- [ ] 买牛奶 @due(2026-01-07)");
  EXPECT_EQ(alice->get(path).json(), restored.json());
  auto revs = alice->get(path + "/revisions").json();
  EXPECT_EQ(revs["total"], 3);
  EXPECT_EQ(revs["items"][0]["rev"], 3);
  EXPECT_EQ(revs["items"][0]["body_md"], "- [ ] 买牛奶 @due(2026-01-07)");
  // The restored body's task items are the note's todos again.
  auto todos = alice->get("/api/todos?done=false&limit=200&offset=0");
  ASSERT_EQ(todos.status, 200) << todos.body;
  std::vector<std::string> texts;
  // Kept in a named variable so that the items the loop refers to stay alive while it runs.
  json open = todos.json();
  for (const auto& t : open["items"]) texts.push_back(t["text"].get<std::string>());
  // Exactly one text is expected: the item of revision 2 is no longer open, and the `@due(...)`
  // marker is not part of the text.
  EXPECT_EQ(texts, std::vector<std::string>{"买牛奶"}) << todos.body;

  // `expected_rev` is the current 3 in these calls, so the 404 comes from the revision asked for,
  // or the account asking, and not from a stale number.
  EXPECT_EQ(alice->post(path + "/revisions/99/restore", {{"expected_rev", 3}}).status, 404);
  EXPECT_EQ(alice->post(path + "/revisions/x/restore", {{"expected_rev", 3}}).status, 404);
  Client bob = signed_in_client(service, "bob@example.com");
  EXPECT_EQ(bob.post(path + "/revisions/1/restore", {{"expected_rev", 3}}).status, 404);
  EXPECT_EQ(alice->get(path).json()["rev"], 3);
}

TEST_F(NotesHttpTest, RevisionListIsLimitedButCountsAll) {
  json note = create(*alice, "t", "2026-01-05", "0");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  // Each patch sends the revision it builds on: the first sends 1 and makes 2, the last sends 149
  // and makes 150. Every body differs from the one before.
  for (int rev = 1; rev < 150; ++rev) {
    auto r = alice->patch(path, {{"expected_rev", rev}, {"body_md", std::to_string(rev)}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  auto revs = alice->get(path + "/revisions?limit=100").json();
  EXPECT_EQ(revs["total"], 150);
  ASSERT_EQ(revs["items"].size(), 100u);
  EXPECT_EQ(revs["items"][0]["rev"], 150);
  // Newest first, so index 99 holds 150 - 99 = 51.
  EXPECT_EQ(revs["items"][99]["rev"], 51);
}

TEST_F(NotesHttpTest, AnotherAccountsNoteIsNotFound) {
  json note = create(*alice, "私人", "2026-01-05", "secret words");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  Client bob = signed_in_client(service, "bob@example.com");
  EXPECT_EQ(bob.get(path).status, 404);
  // The revision is the right one, so a 409 here would mean that the note was looked at before its
  // owner was checked.
  EXPECT_EQ(bob.patch(path, {{"expected_rev", 1}, {"title", "mine"}}).status, 404);
  EXPECT_EQ(bob.request("DELETE", path, json{{"expected_rev", 1}}).status, 404);
  EXPECT_EQ(bob.post(path + "/restore", {{"expected_rev", 1}}).status, 404);
  EXPECT_EQ(bob.get(path + "/revisions").status, 404);
  EXPECT_EQ(bob.get("/api/notes/search?q=secret").json()["total"], 0);
  EXPECT_EQ(bob.get("/api/notes?note_date=2026-01-05").json().size(), 0u);
  EXPECT_EQ(alice->get(path).json()["title"], "私人");
  // Without a session the answer is 401, whereas a signed-in stranger gets 404.
  Client nobody(service);
  EXPECT_EQ(nobody.get(path).status, 401);
  EXPECT_EQ(nobody.get("/api/notes/recent").status, 401);
}

TEST_F(NotesHttpTest, DeleteAndRestore) {
  json note = create(*alice, "to bin", "2026-01-07");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  auto cal = alice->get("/api/notes/calendar/2026/1").json();
  ASSERT_EQ(cal["days"].size(), 31u);
  EXPECT_EQ(cal["year"], 2026);
  EXPECT_EQ(cal["month"], 1);
  // The month lists all its days, empty ones too, so index 6 is the 7th.
  EXPECT_EQ(cal["days"][6], json({{"date", "2026-01-07"}, {"count", 1}, {"todo_count", 0}}));

  ASSERT_EQ(alice->request("DELETE", path, json{{"expected_rev", 1}}).status, 200);
  EXPECT_EQ(alice->get("/api/notes/calendar/2026/1").json()["days"][6]["count"], 0);
  auto trash = alice->get("/api/notes/trash").json();
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["rev"], 2);
  EXPECT_TRUE(trash[0]["deleted_at"].is_string());
  EXPECT_EQ(alice->get("/api/notes/recent").json().size(), 0u);
  // Revision 2 is current after the delete, yet a note in the trash cannot be edited: 404, not
  // 409.
  EXPECT_EQ(alice->patch(path, {{"expected_rev", 2}, {"title", "x"}}).status, 404);

  EXPECT_EQ(alice->post(path + "/restore", {{"expected_rev", 1}}).status, 409);
  auto restored = alice->post(path + "/restore", {{"expected_rev", 2}});
  ASSERT_EQ(restored.status, 200);
  EXPECT_EQ(restored.json()["rev"], 3);
  EXPECT_TRUE(restored.json()["deleted_at"].is_null());
  EXPECT_EQ(alice->get("/api/notes/trash").json().size(), 0u);
  // The note is live again, so there is nothing to restore even with the right revision.
  EXPECT_EQ(alice->post(path + "/restore", {{"expected_rev", 3}}).status, 404);
}

TEST_F(NotesHttpTest, TrashIsPurgedAfterThirtyDays) {
  json note = create(*alice, "old bin", "2026-01-07");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  ASSERT_EQ(alice->request("DELETE", path, json{{"expected_rev", 1}}).status, 200);
  EXPECT_EQ(service.stop(), 0);  // SIGTERM: a clean exit
  // One day past the thirty, set while the service is down so that the clean-up at the next start
  // sees the later time.
  service.shift_clock(std::chrono::hours(24 * 31));
  service.start();  // the clean-up runs at start
  // The restarted service may listen on another port.
  alice->use_port(service.port());
  alice->forget_cookies();
  ASSERT_EQ(
      alice->post("/api/auth/login", {{"email", "alice@example.com"}, {"password", "correct horse battery"}}).status,
      200);
  // A note that is merely in the trash can still be read by its id, so 404 means it is really
  // gone.
  EXPECT_EQ(alice->get(path).status, 404);
  EXPECT_EQ(alice->get("/api/notes/trash").json().size(), 0u);
}

TEST_F(NotesHttpTest, ListsSearchAndSnippets) {
  std::string long_body(500, 'a');
  // Apart by a few milliseconds so "most recently changed" is well defined.
  create(*alice, "Alpha 计划", "2026-01-01", long_body);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  create(*alice, "beta", "2026-01-03", "买菜清单");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  create(*alice, "gamma", "2026-01-02", "nothing");
  auto recent = alice->get("/api/notes/recent?limit=2&offset=0").json();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["title"], "gamma");  // most recently changed first
  EXPECT_FALSE(recent[0].contains("body_md"));
  for (const char* key : {"id", "title", "note_date", "updated_at", "rev", "snippet", "pinned", "deleted_at"})
    EXPECT_TRUE(recent[0].contains(key)) << key;
  auto all = alice->get("/api/notes/all?limit=50&offset=0").json();
  EXPECT_EQ(all["total"], 3);
  ASSERT_EQ(all["items"].size(), 3u);
  EXPECT_EQ(all["items"][0]["title"], "beta");  // newest date first
  // The oldest date comes last, so this is the Alpha note: its 500-letter body is cut to 200. The
  // letters are ASCII, so bytes and characters agree.
  EXPECT_EQ(all["items"][2]["snippet"].get<std::string>().size(), 200u);

  auto s = alice->get("/api/notes/search?q=%E4%B9%B0%E8%8F%9C&limit=50&offset=0").json();  // 买菜
  EXPECT_EQ(s["query"], "买菜");
  EXPECT_EQ(s["total"], 1);
  // The title has "Alpha", so case is ignored.
  EXPECT_EQ(alice->get("/api/notes/search?q=ALPHA").json()["total"], 1);
  EXPECT_EQ(alice->get("/api/notes/search?q=%E8%AE%A1%E5%88%92").json()["total"], 1);  // 计划
  // Both end dates count: gamma on the 2nd and beta on the 3rd match, Alpha on the 1st does not.
  // No search word is needed.
  EXPECT_EQ(alice->get("/api/notes/search?start_date=2026-01-02&end_date=2026-01-03").json()["total"], 2);
  // A topic or tag the account does not have is refused, not ignored.
  EXPECT_EQ(alice->get("/api/notes/search?q=a&topic_id=t1").status, 404);
  EXPECT_EQ(alice->get("/api/notes/search?q=a&tag_id=g1").status, 404);
}

// A search finds a note by the words it has now: after an edit of its
// title or body, not by those it had (needles of one, two and more
// characters are answered by different means on PostgreSQL).
TEST_F(NotesHttpTest, SearchFollowsEdits) {
  auto n = create(*alice, "旧标题", "2026-01-04", "早上买菜 oldword");
  // `q` goes into the URL as it stands, so needles outside ASCII must already be percent-encoded.
  auto total = [&](const std::string& q) { return alice->get("/api/notes/search?q=" + q).json()["total"].get<int>(); };
  auto p = alice->patch("/api/notes/" + n["id"].get<std::string>(),
                        {{"expected_rev", 1}, {"title", "新题目"}, {"body_md", "晚上跑步 newword"}});
  ASSERT_EQ(p.status, 200) << p.body;
  struct Case {
    const char* q;
    int total;
  };
  // The needles expecting 0 occur only in the old title or body, those expecting 1 only in the
  // new.
  const Case cases[] = {
      {"%E8%8F%9C", 0},                    // 菜
      {"%E4%B9%B0%E8%8F%9C", 0},           // 买菜
      {"%E6%97%A7%E6%A0%87%E9%A2%98", 0},  // 旧标题
      {"oldword", 0},                      //
      {"%E8%B7%91", 1},                    // 跑
      {"%E8%B7%91%E6%AD%A5", 1},           // 跑步
      {"%E6%96%B0%E9%A2%98%E7%9B%AE", 1},  // 新题目
      {"newword", 1},                      //
  };
  for (const auto& c : cases) EXPECT_EQ(total(c.q), c.total) << c.q;
}

TEST_F(NotesHttpTest, OfflineCacheHoldsPinnedAndLastNinetyDays) {
  // Dates are counted from today because the ninety-day window moves with the clock; 80 and 100
  // days lie on either side of its edge.
  auto day = [](int offset) { return utc_date(std::chrono::system_clock::now(), offset); };
  create(*alice, "today", day(0));
  create(*alice, "80 days ago", day(-80));
  create(*alice, "100 days ago", day(-100));
  json pinned = create(*alice, "pinned long ago", day(-400));
  ASSERT_EQ(
      alice->patch("/api/notes/" + pinned["id"].get<std::string>(), {{"expected_rev", 1}, {"pinned", true}}).status,
      200);
  json gone = create(*alice, "deleted today", day(0));
  ASSERT_EQ(alice->request("DELETE", "/api/notes/" + gone["id"].get<std::string>(), json{{"expected_rev", 1}}).status,
            200);

  auto first = alice->get("/api/notes/offline-cache?limit=2&offset=0").json();
  // Counted are today's note, the one 80 days old and the pinned one. The one 100 days old is
  // outside the window, and the deleted one is left out despite its date.
  EXPECT_EQ(first["total"], 3);
  ASSERT_EQ(first["items"].size(), 2u);
  // Pinned notes come before newer ones, so page one is the pinned note and today's, leaving the
  // 80-day-old one for offset 2.
  EXPECT_EQ(first["items"][0]["title"], "pinned long ago");
  EXPECT_TRUE(first["items"][0].contains("body_md"));  // full records
  auto second = alice->get("/api/notes/offline-cache?limit=2&offset=2").json();
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["items"][0]["title"], "80 days ago");
}

TEST_F(NotesHttpTest, HistoryToggleStopsNewRevisions) {
  json note = create(*alice, "h", "2026-01-05", "v1");
  std::string path = "/api/notes/" + note["id"].get<std::string>();
  ASSERT_EQ(alice->patch("/api/auth/editor-preferences/note-history", {{"record_note_history", false}}).status, 200);
  auto r = alice->patch(path, {{"expected_rev", 1}, {"body_md", "v2"}});
  ASSERT_EQ(r.status, 200);
  // The revision number still rises with history off, so `expected_rev` keeps guarding edits; only
  // the stored list stays at the one entry from the creation.
  EXPECT_EQ(r.json()["rev"], 2);
  EXPECT_EQ(alice->get(path + "/revisions").json()["total"], 1);
}

}  // namespace
}  // namespace mellora::testing
