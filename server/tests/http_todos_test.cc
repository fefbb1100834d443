// Black-box tests of the todo calls and the change feed against the binary.
#include "service_fixture.h"

#include <gtest/gtest.h>

namespace mellora::testing {
namespace {

using nlohmann::json;

class TodosHttpTest : public ::testing::Test {
 protected:
  // The service must be running before anyone can sign in, which is why alice is an optional
  // filled here and not a plain member.
  void SetUp() override {
    service.start();
    alice.emplace(signed_in_client(service, "alice@example.com"));
  }
  // A status other than 201 is recorded as a failure but does not stop the test. The calendar test
  // relies on the default date, January 5.
  json create(Client& c, const std::string& body, const std::string& date = "2026-01-05") {
    auto r = c.post("/api/notes", {{"title", "清单"}, {"body_md", body}, {"note_date", date}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  json open_todos(Client& c) {
    auto r = c.get("/api/todos?done=false&limit=200&offset=0");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  json todo_named(Client& c, const std::string& text) {
    json page = open_todos(c);
    for (const auto& t : page["items"])
      if (t["text"] == text) return t;
    ADD_FAILURE() << "no open todo " << text;
    return json::object();
  }
  static std::string todo_path(const json& t) {
    return "/api/notes/" + t["note_id"].get<std::string>() + "/todos/" + t["block_key"].get<std::string>();
  }
  json get_note(Client& c, const json& note) { return c.get("/api/notes/" + note["id"].get<std::string>()).json(); }

  Service service;
  std::optional<Client> alice;
};

TEST_F(TodosHttpTest, NoteRevisionsBecomeTodosAndTheCalendarCountsThem) {
  // Three task lines: two open ones, the second indented under the first, and one ticked. Hence a
  // total of 2 in the open list and 1 in the done list.
  json note = create(*alice, "# 周一\n\n- [ ] 买菜 @due(2026-01-07) !p1\n  - [ ] 洗菜 @due(2026-01-07)\n- [x] 晨跑");
  json page = open_todos(*alice);
  ASSERT_EQ(page["total"], 2);
  json first = page["items"][0];
  EXPECT_EQ(first["text"], "买菜");
  EXPECT_EQ(first["priority"], 1);
  EXPECT_EQ(first["due_date"], "2026-01-07");
  EXPECT_EQ(first["task_order"], 1);
  EXPECT_EQ(first["note_rev"], 1);
  EXPECT_EQ(first["note_title"], "清单");
  EXPECT_EQ(page["items"][1]["indent_level"], 1);
  auto done = alice->get("/api/todos?done=true&limit=5&offset=0").json();
  ASSERT_EQ(done["total"], 1);
  EXPECT_TRUE(done["items"][0]["completed_at"].is_string());
  EXPECT_EQ(alice->get("/api/todos?due_date=2026-01-07&limit=50").json()["total"], 2);

  auto month = alice->get("/api/notes/calendar/2026/1").json();
  EXPECT_EQ(month["days"][6]["date"], "2026-01-07");
  EXPECT_EQ(month["days"][6]["todo_count"], 2);
  EXPECT_EQ(month["days"][4]["count"], 1);

  auto caps = alice->get("/api/todos/mutation-capabilities");
  ASSERT_EQ(caps.status, 200);
  EXPECT_EQ(caps.json()["idempotent_mutations"], true);
}

TEST_F(TodosHttpTest, StaleSourceRevisionIsRefusedAndChangesNothing) {
  json note = create(*alice, "intro\n\n- [ ] 买菜\n- [ ] 洗车");
  json todo = todo_named(*alice, "买菜");
  // Both task lines stay as they were, yet the note moves from revision 1 to 2. That alone must
  // make writes quoting revision 1 stale.
  auto edited = alice->patch("/api/notes/" + note["id"].get<std::string>(),
                             {{"expected_rev", 1}, {"body_md", "intro!\n\n- [ ] 买菜\n- [ ] 洗车"}});
  ASSERT_EQ(edited.status, 200);
  const std::pair<std::string, json> writes[] = {
      {"PATCH", {{"done", true}, {"completion_date", "2026-01-05"}}},
      {"PATCH/schedule", {{"due_date", "2026-01-09"}, {"memo", ""}}},
      {"PATCH/pin", {{"pinned", true}}},
      {"DELETE", json::object()},
  };
  for (const auto& [what, fields] : writes) {
    SCOPED_TRACE(what);
    json body = fields;
    body["expected_source_rev"] = 1;  // the todo was read at revision 1
    // A different id for each write, so that none can be answered as a repeat of the one before.
    body["operation_id"] = "op-stale-" + what;
    // "PATCH/schedule" splits into PATCH and the suffix "/schedule". "DELETE" has no slash, so
    // find gives npos, substr takes the whole string as the method, and the suffix is empty.
    std::string method = what.substr(0, what.find('/'));
    std::string suffix = what.find('/') == std::string::npos ? "" : what.substr(what.find('/'));
    auto r = alice->request(method, todo_path(todo) + suffix, body);
    ASSERT_EQ(r.status, 409) << r.body;
    EXPECT_NE(r.json()["detail"]["message"].get<std::string>().find("笔记版本已变化"), std::string::npos);
  }
  json now = get_note(*alice, note);
  EXPECT_EQ(now["rev"], 2);
  EXPECT_EQ(now["body_md"], "intro!\n\n- [ ] 买菜\n- [ ] 洗车");
  EXPECT_EQ(open_todos(*alice)["total"], 2);
}

TEST_F(TodosHttpTest, RepeatedOperationIdAnswersTheFirstResultAndWritesOnce) {
  json note = create(*alice, "前言  保持原样\n\n- [ ] 买菜 @due(2026-01-07)\n- [ ] 洗车\n\n结尾\n");
  json todo = todo_named(*alice, "买菜");
  // The request is sent twice unchanged, so the second still quotes revision 1 when the note is
  // already at 2. Without the operation id that would be a 409, as in the test above; the first
  // answer has to take precedence over the revision check.
  json req = {{"expected_source_rev", 1},
              {"done", true},
              {"completion_date", "2026-01-07"},
              {"operation_id", "7d2c1a0e-5f7b-4c1e-9a57-3d2b1c0e9f11"}};
  auto first = alice->patch(todo_path(todo), req);
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = alice->patch(todo_path(todo), req);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  json n = first.json()["note"];
  EXPECT_EQ(n["rev"], 2);
  EXPECT_EQ(n["body_md"], "前言  保持原样\n\n- [x] 买菜 @due(2026-01-07)\n- [ ] 洗车\n\n结尾\n");
  EXPECT_EQ(get_note(*alice, note)["rev"], 2);
  // One revision from creating the note and one from the first request; a second write would make
  // it 3.
  auto revisions = alice->get("/api/notes/" + note["id"].get<std::string>() + "/revisions").json();
  EXPECT_EQ(revisions["total"], 2);
  // The todo kept its key and is done now.
  auto done = alice->get("/api/todos?done=true&limit=5").json();
  ASSERT_EQ(done["total"], 1);
  EXPECT_EQ(done["items"][0]["block_key"], todo["block_key"]);
}

TEST_F(TodosHttpTest, EveryWriteRewritesOnlyItsLine) {
  // CRLF line ends, a double space inside the task and a last line with no line end would all show
  // a body that was rebuilt instead of edited in place.
  json note = create(*alice, "# 标题\r\n\r\n> 引用\r\n\r\n- [ ] 打电话  给妈妈\r\n- [ ] 洗车\r\n尾巴");
  json todo = todo_named(*alice, "打电话  给妈妈");
  std::string path = todo_path(todo);
  // A successful write raises the note's revision by one, so the three writes quote 1, 2 and 3 in
  // turn. The pin appears in the text as !p1 at the end of the line, before its CRLF.
  auto pin = alice->patch(path + "/pin", {{"expected_source_rev", 1}, {"pinned", true}});
  ASSERT_EQ(pin.status, 200) << pin.body;
  EXPECT_EQ(pin.json()["note"]["body_md"],
            "# 标题\r\n\r\n> 引用\r\n\r\n- [ ] 打电话  给妈妈 !p1\r\n- [ ] 洗车\r\n尾巴");
  // 2026-01-05 is a Monday and weekday 3 is Wednesday, so the date saved is 2026-01-07.
  auto sched = alice->patch(path + "/schedule", {{"expected_source_rev", 2},
                                                 {"due_date", "2026-01-05"},
                                                 {"due_time", "09:30"},
                                                 {"memo", "测"},
                                                 {"recurrence_frequency", "weekly"},
                                                 {"recurrence_interval", 2},
                                                 {"recurrence_weekday", 3},
                                                 {"recurrence_day_of_month", nullptr}});
  ASSERT_EQ(sched.status, 200) << sched.body;
  std::string body = sched.json()["note"]["body_md"];
  // Aligned on save to the first Wednesday on or after the date.
  EXPECT_NE(body.find("- [ ] 打电话  给妈妈 @due(2026-01-07T09:30) @repeat(weekly,2,3,"), std::string::npos) << body;
  // The request does not supply the last part of @repeat, so the two checks match the text on
  // either side of it. The memo is written in base64: 测 becomes 5rWL.
  EXPECT_NE(body.find(") @memo64(5rWL) !p1\r\n- [ ] 洗车\r\n尾巴"), std::string::npos) << body;
  json t = todo_named(*alice, "打电话  给妈妈 @memo64(5rWL)");
  EXPECT_EQ(t["block_key"], todo["block_key"]);
  EXPECT_EQ(t["recurrence_frequency"], "weekly");
  EXPECT_EQ(t["recurrence_weekday"], 3);
  EXPECT_EQ(t["due_time"], "09:30");
  auto del = alice->request("DELETE", path, json{{"expected_source_rev", 3}});
  ASSERT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.json()["note"]["body_md"], "# 标题\r\n\r\n> 引用\r\n\r\n- [ ] 洗车\r\n尾巴");
  EXPECT_EQ(open_todos(*alice)["total"], 1);
}

TEST_F(TodosHttpTest, CompletingARecurringTodoRecordsThePeriodAndUndoPutsItBack) {
  create(*alice, "- [ ] 交房租 @due(2026-01-31) @repeat(monthly,1,31,0123456789abcdef0123456789abcdef)");
  json todo = todo_named(*alice, "交房租");
  auto done =
      alice->patch(todo_path(todo), {{"expected_source_rev", 1}, {"done", true}, {"completion_date", "2026-01-31"}});
  ASSERT_EQ(done.status, 200) << done.body;
  // February 2026 has no 31st, so the next date falls on its last day, the 28th. The rule keeps
  // its 31, and the box stays open because the line now stands for the next period.
  EXPECT_EQ(done.json()["note"]["body_md"],
            "- [ ] 交房租 @due(2026-02-28) @repeat(monthly,1,31,0123456789abcdef0123456789abcdef)");
  json moved = todo_named(*alice, "交房租");
  EXPECT_EQ(moved["due_date"], "2026-02-28");
  EXPECT_EQ(moved["done"], false);
  auto history = alice->get("/api/todos/history?limit=5&offset=0").json();
  ASSERT_EQ(history["total"], 1);
  json occ = history["items"][0];
  EXPECT_EQ(occ["due_date"], "2026-01-31");
  EXPECT_EQ(occ["next_due_date"], "2026-02-28");
  EXPECT_EQ(occ["series_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(occ["reopened_at"].is_null());
  auto board = alice->get("/api/board/todos?start_date=2026-01-01&end_date=2026-02-28&limit=100&offset=0").json();
  EXPECT_EQ(board["open_count"], 1);
  EXPECT_EQ(board["done_count"], 1);
  EXPECT_EQ(board["items"][0]["kind"], "occurrence");

  auto reopen =
      alice->post("/api/todos/history/" + occ["id"].get<std::string>() + "/reopen", {{"expected_source_rev", 2}});
  ASSERT_EQ(reopen.status, 200) << reopen.body;
  EXPECT_EQ(todo_named(*alice, "交房租")["due_date"], "2026-01-31");
  // Undoing keeps the history row and marks it with a time instead of removing it.
  EXPECT_TRUE(alice->get("/api/todos/history?limit=5").json()["items"][0]["reopened_at"].is_string());
}

TEST_F(TodosHttpTest, AnotherAccountsNoteTodoAndOccurrenceAreNotFound) {
  create(*alice, "- [ ] 私事 @due(2026-01-05) @repeat(daily,1,0,0123456789abcdef0123456789abcdef)");
  json todo = todo_named(*alice, "私事");
  ASSERT_EQ(alice->patch(todo_path(todo), {{"expected_source_rev", 1}, {"done", true}}).status, 200);
  std::string occ_id = alice->get("/api/todos/history").json()["items"][0]["id"];
  Client bob = signed_in_client(service, "bob@example.com");
  // Bob quotes the current revision, 2, so a refusal cannot be put down to a stale one. The answer
  // is 404 and not 403, which does not tell him that the note exists.
  EXPECT_EQ(bob.patch(todo_path(todo), {{"expected_source_rev", 2}, {"done", true}}).status, 404);
  EXPECT_EQ(bob.patch(todo_path(todo) + "/pin", {{"expected_source_rev", 2}, {"pinned", true}}).status, 404);
  EXPECT_EQ(bob.request("DELETE", todo_path(todo), json{{"expected_source_rev", 2}}).status, 404);
  EXPECT_EQ(bob.post("/api/todos/history/" + occ_id + "/reopen", {{"expected_source_rev", 2}}).status, 404);
  EXPECT_EQ(bob.get("/api/todos?limit=50").json()["total"], 0);
  EXPECT_EQ(bob.get("/api/todos/history").json()["total"], 0);
  // Alice's todo is untouched.
  EXPECT_EQ(todo_named(*alice, "私事")["note_rev"], 2);
  // An unknown block key on her own note is 404 too.
  std::string other = "/api/notes/" + todo["note_id"].get<std::string>() + "/todos/tnope";
  EXPECT_EQ(alice->patch(other, {{"expected_source_rev", 2}, {"done", true}}).status, 404);
}

TEST_F(TodosHttpTest, TodoSourceNotesHoldTodosButNoNoteListShowsThem) {
  json req = {{"title", "取快递"},
              {"body_md", "- [ ] 取快递 @due(2026-01-05)"},
              {"note_date", "2026-01-05"},
              {"client_draft_id", "0d9f5a62-3c1b-4f7e-8a2d-6b5c4e3f2a10"}};
  auto r = alice->post("/api/notes/todo-source", req);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json()["is_todo_source"], true);
  EXPECT_EQ(alice->post("/api/notes/todo-source", req).status, 200);  // a retry of the same form
  EXPECT_EQ(todo_named(*alice, "取快递")["note_id"], r.json()["id"]);
  EXPECT_EQ(alice->get("/api/notes?note_date=2026-01-05").json().size(), 0u);
}

TEST_F(TodosHttpTest, FeedCursorsAreAccountBoundAndMoveForward) {
  json note = create(*alice, "- [ ] a");
  auto snap = alice->get("/api/sync/snapshot");
  ASSERT_EQ(snap.status, 200);
  json s = snap.json();
  EXPECT_EQ(s["notes"].size(), 1u);
  EXPECT_EQ(s["todos"].size(), 1u);
  // The size is an estimate, so it is held only to a loose lower bound, half the length of the
  // real answer.
  EXPECT_GT(s["counts"]["estimated_bytes"].get<long long>(), static_cast<long long>(snap.body.size()) / 2);
  // The cursor marks the state the snapshot was taken in: reading on from it yields nothing and
  // gives the same cursor back until something is written.
  std::string cursor = s["cursor"];
  auto empty = alice->get("/api/sync/changes?cursor=" + cursor + "&limit=500").json();
  EXPECT_EQ(empty["items"].size(), 0u);
  EXPECT_EQ(empty["next_cursor"], cursor);
  EXPECT_EQ(empty["has_more"], false);

  alice->patch("/api/notes/" + note["id"].get<std::string>(), {{"expected_rev", 1}, {"body_md", "- [ ] a\n- [ ] b"}});
  auto page = alice->get("/api/sync/changes?cursor=" + cursor + "&limit=500").json();
  ASSERT_EQ(page["items"].size(), 3u);  // the note, then its two todos
  EXPECT_EQ(page["items"][0]["entity"], "note");
  EXPECT_EQ(page["items"][0]["note"]["rev"], 2);
  EXPECT_EQ(page["items"][1]["todo"]["source_rev"], 2);
  EXPECT_NE(page["next_cursor"], cursor);

  Client bob = signed_in_client(service, "bob@example.com");
  std::string bobs = bob.get("/api/sync/snapshot").json()["cursor"];
  EXPECT_EQ(alice->get("/api/sync/changes?cursor=" + bobs).status, 400);
  EXPECT_EQ(bob.get("/api/sync/changes?cursor=" + cursor).status, 400);
  // Swapping in B for A, and A for anything else, makes sure the character at index 5 really
  // changes.
  std::string forged = cursor;
  forged[5] = forged[5] == 'A' ? 'B' : 'A';
  EXPECT_EQ(alice->get("/api/sync/changes?cursor=" + forged).status, 400);
  EXPECT_EQ(alice->get("/api/sync/changes?cursor=MTIz").status, 400);
  // A cursor that is present but not acceptable is a 400; a missing cursor or a limit out of range
  // is a 422.
  EXPECT_EQ(alice->get("/api/sync/changes").status, 422);
  EXPECT_EQ(alice->get("/api/sync/changes?cursor=" + cursor + "&limit=0").status, 422);
}

}  // namespace
}  // namespace mellora::testing
