// Black-box tests of topics, tags, a note's topics and tags, and the topic
// and tag filters of search and the todo lists, against the binary.
#include "service_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace mellora::testing {
namespace {

using nlohmann::json;

// Builds small sets of topics, tags and notes over HTTP, mostly as alice, and checks how they are
// ordered, named, linked and filtered. Each test has its own service, so lists start out empty.
// The creating helpers answer an id or the note's JSON, which is then passed on to file, to set a
// note's topics and tags, or to move, to place a topic in the tree. The server lists topics flat,
// and shape turns that list into one line of text that can be compared with an expected tree.
// Result lists go through titles, which sorts them so that their order does not matter.
class TaxonomyHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    alice.emplace(signed_in_client(service, "alice@example.com"));
  }

  // Creates a topic and answers its id.
  std::string topic(const std::string& name, const std::string& parent = "", Client* c = nullptr) {
    // A null client stands for alice, so most callers can leave it out. An empty parent is sent as
    // JSON null, which means the top level.
    Client& who = c ? *c : *alice;
    auto r = who.post("/api/taxonomy/topics",
                      {{"name", name}, {"parent_id", parent.empty() ? json(nullptr) : json(parent)}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().value("id", "");
  }
  std::string tag(const std::string& name) {
    auto r = alice->post("/api/taxonomy/tags", {{"name", name}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().value("id", "");
  }
  json note(const std::string& title, const std::string& date, const std::string& body = "正文") {
    auto r = alice->post("/api/notes", {{"title", title}, {"body_md", body}, {"note_date", date}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  HttpResult file(const json& n, const std::vector<std::string>& topics, const std::vector<std::string>& tags = {}) {
    // The revision comes from the JSON passed in, not from the server. After one successful call
    // that JSON is out of date, so filing the same object again would be refused. Leaving out tags
    // sends an empty list.
    return alice->request("PUT", "/api/notes/" + n["id"].get<std::string>() + "/taxonomy",
                          json{{"expected_rev", n["rev"]}, {"topic_ids", topics}, {"tag_ids", tags}});
  }
  // An empty parent becomes null for the top level, and an empty before becomes null for the last
  // place among the siblings.
  HttpResult move(const std::string& id, const std::string& parent, const std::string& before) {
    return alice->request("PUT", "/api/taxonomy/topics/" + id + "/move",
                          json{{"parent_id", parent.empty() ? json(nullptr) : json(parent)},
                               {"before_id", before.empty() ? json(nullptr) : json(before)}});
  }
  json topics() {
    auto r = alice->get("/api/taxonomy/topics");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // The tree as text: siblings in sort_order, children in brackets,
  // e.g. "A[A1[A1a]] B C".
  std::string shape() {
    json all = topics();
    // A std::function held by name lets the lambda call itself, which an auto lambda could not do
    // here. For A over A1 over A1a, the innermost level gives "A1a", the next "A1[A1a]" and the
    // top "A[A1[A1a]]".
    std::function<std::string(const json&)> level = [&](const json& parent) {
      std::vector<json> kids;
      for (const auto& t : all)
        if (t["parent_id"] == parent) kids.push_back(t);
      // Sorting by sort_order makes the result depend on the stored order and not on the order in
      // which the server lists topics.
      std::sort(kids.begin(), kids.end(),
                [](const json& a, const json& b) { return a["sort_order"] < b["sort_order"]; });
      std::string out;
      for (const auto& k : kids) {
        if (!out.empty()) out += " ";
        out += k["name"].get<std::string>();
        std::string sub = level(k["id"]);
        if (!sub.empty()) out += "[" + sub + "]";
      }
      return out;
    };
    // The null pointer converts to JSON null, which equals the parent_id of the top-level topics.
    return level(nullptr);
  }
  // Names are unique among siblings but not across the tree; if two topics shared a name, the
  // later one in the list would win. The move test that uses this gives every topic its own name.
  std::map<std::string, std::string> ids() {
    std::map<std::string, std::string> out;
    for (const auto& t : topics()) out[t["name"]] = t["id"];
    return out;
  }
  static std::vector<std::string> titles(const json& page) {
    std::vector<std::string> out;
    for (const auto& n : page["items"]) out.push_back(n.contains("title") ? n["title"] : n["note_title"]);
    // The order is by UTF-8 bytes, and expected lists must be written the same way: 周报 comes
    // before 小说.
    std::sort(out.begin(), out.end());
    return out;
  }

  Service service;
  std::optional<Client> alice;
};

TEST_F(TaxonomyHttpTest, MovesReorderAndReparentAndNeverMakeACycle) {
  // Every row starts from the same tree, A[A1[A1a]] B[B1] C, and gives the whole tree expected
  // after one move. Rows with 422 repeat the starting tree, because a refused move must change
  // nothing.
  struct Case {
    const char* what;
    const char* topic;
    const char* parent;  // "" = top level
    const char* before;  // "" = last
    int status;
    const char* shape;
  };
  // In the fourth row C goes under B and before B1, so it changes parent and position in one call
  // and B[B1] becomes B[C B1].
  const Case cases[] = {
      {"to the top level", "A1", "", "", 204, "A B[B1] C A1[A1a]"},
      {"under a sibling", "C", "B", "", 204, "A[A1[A1a]] B[B1 C]"},
      {"before a sibling", "C", "", "A", 204, "C A[A1[A1a]] B[B1]"},
      {"before a topic of another parent", "C", "B", "B1", 204, "A[A1[A1a]] B[C B1]"},
      {"to the end of its own level", "A", "", "", 204, "B[B1] C A[A1[A1a]]"},
      {"under its own descendant", "A", "A1a", "", 422, "A[A1[A1a]] B[B1] C"},
      {"under itself", "A", "A", "", 422, "A[A1[A1a]] B[B1] C"},
      {"before a topic that is not under the parent", "C", "B", "A", 422, "A[A1[A1a]] B[B1] C"},
      {"before itself", "C", "", "C", 422, "A[A1[A1a]] B[B1] C"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears what the previous row left. Deleting the top-level topics is enough, since their
    // descendants go with them.
    for (const auto& t : topics())
      if (t["parent_id"].is_null()) alice->request("DELETE", "/api/taxonomy/topics/" + t["id"].get<std::string>());
    std::string a = topic("A"), a1 = topic("A1", a);
    topic("A1a", a1);
    std::string b = topic("B");
    topic("B1", b);
    topic("C");
    ASSERT_EQ(shape(), "A[A1[A1a]] B[B1] C");
    // The topics are made anew for each row and get new ids, so the names have to be looked up
    // again.
    auto id = ids();
    // The leading character of "" is the terminator, which is false, so an empty name skips the
    // lookup and passes on as an empty id.
    auto r = move(id[k.topic], *k.parent ? id[k.parent] : "", *k.before ? id[k.before] : "");
    EXPECT_EQ(r.status, k.status) << r.body;
    EXPECT_EQ(shape(), k.shape);
  }
}

TEST_F(TaxonomyHttpTest, NamesAreTrimmedBoundedAndUniqueAmongSiblings) {
  std::string work = topic("  工作 ");
  EXPECT_EQ(topics()[0]["name"], "工作");
  // No colour was sent, so the server has chosen one itself.
  EXPECT_TRUE(topics()[0]["color"].is_string());
  std::string hundred;
  // Each of these characters takes three bytes in UTF-8. The name is 300 bytes long and is still
  // accepted, so the limit counts characters.
  for (int i = 0; i < 100; ++i) hundred += "字";
  struct Case {
    const char* what;
    std::string path;
    json body;
    int status;
    std::string detail;  // part of the answer's text
  };
  // The rows run in order on one account and build on each other: the last one fails because the
  // row before it created 读书. The name with a trailing blank collides with 工作 because blanks are
  // trimmed before names are compared.
  const Case cases[] = {
      {"blank topic", "/api/taxonomy/topics", {{"name", "   "}}, 422, "主题名称不能为空。"},
      {"101 characters", "/api/taxonomy/topics", {{"name", hundred + "字"}}, 422, "主题名称不能超过 100 个字符。"},
      {"100 characters", "/api/taxonomy/topics", {{"name", hundred}}, 201, ""},
      {"sibling of the same name",
       "/api/taxonomy/topics",
       {{"name", "工作 "}},
       409,
       "同一层级下已有名为「工作」的主题。"},
      {"same name one level down", "/api/taxonomy/topics", {{"name", "工作"}, {"parent_id", work}}, 201, ""},
      {"second child of the same name",
       "/api/taxonomy/topics",
       {{"name", "工作"}, {"parent_id", work}},
       409,
       "「工作」"},
      {"blank tag", "/api/taxonomy/tags", {{"name", ""}}, 422, "标签名称不能为空。"},
      {"tag", "/api/taxonomy/tags", {{"name", " 读书 "}}, 201, ""},
      {"tag of the same name", "/api/taxonomy/tags", {{"name", "读书"}}, 409, "已有名为「读书」的标签。"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = alice->post(k.path, k.body);
    EXPECT_EQ(r.status, k.status) << r.body;
    if (!k.detail.empty()) EXPECT_NE(r.body.find(k.detail), std::string::npos) << r.body;
  }
  EXPECT_EQ(alice->get("/api/taxonomy/tags").json()[0]["name"], "读书");

  // Renames and moves keep sibling names apart too.
  std::string home = topic("家");
  EXPECT_EQ(alice->patch("/api/taxonomy/topics/" + home, {{"name", "工作"}}).status, 409);
  EXPECT_EQ(alice->patch("/api/taxonomy/topics/" + home, {{"name", " 家庭 "}}).status, 204);
  std::string inner = topic("家庭", work);
  // Depends on the rename two lines up: the top level now has a 家庭, so the topic of that name
  // under 工作 cannot move there.
  EXPECT_EQ(move(inner, "", "").status, 409);
  std::string t2 = tag("旅行");
  // Tags have no parent, so their names must be unique across the whole account.
  EXPECT_EQ(alice->patch("/api/taxonomy/tags/" + t2, {{"name", "读书"}}).status, 409);
  EXPECT_EQ(alice->patch("/api/taxonomy/tags/" + t2, {{"name", "远行"}}).status, 204);
}

TEST_F(TaxonomyHttpTest, AnotherAccountsTopicsAndTagsAreNotFound) {
  Client bob = signed_in_client(service, "bob@example.com");
  std::string bobs = topic("鲍勃的", "", &bob);
  std::string bobs_tag = bob.post("/api/taxonomy/tags", {{"name", "私人"}}).json()["id"];
  // Alice's own note at its first revision. Both filing rows send that revision, so with bob's id
  // as the one wrong part the answer is 404 and not a conflict.
  json n = note("笔记", "2026-03-02");
  // The request is kept as a function so that it is sent inside the loop, under the trace that
  // names its row, and not while the table is built.
  struct Case {
    const char* what;
    std::function<HttpResult()> call;
  };
  const Case cases[] = {
      {"rename",
       [&] {
         return alice->patch("/api/taxonomy/topics/" + bobs, {{"name", "我的"}});
       }},
      {"delete", [&] { return alice->request("DELETE", "/api/taxonomy/topics/" + bobs); }},
      {"move", [&] { return move(bobs, "", ""); }},
      {"create under it",
       [&] {
         return alice->post("/api/taxonomy/topics", {{"name", "子"}, {"parent_id", bobs}});
       }},
      {"move under it", [&] { return move(topic("我的"), bobs, ""); }},
      {"file a note under it", [&] { return file(n, {bobs}); }},
      {"tag a note with it", [&] { return file(n, {}, {bobs_tag}); }},
      {"rename a tag",
       [&] {
         return alice->patch("/api/taxonomy/tags/" + bobs_tag, {{"name", "x"}});
       }},
      {"delete a tag", [&] { return alice->request("DELETE", "/api/taxonomy/tags/" + bobs_tag); }},
      {"search by it", [&] { return alice->get("/api/notes/search?topic_id=" + bobs + "&limit=50&offset=0"); }},
      {"todos by it", [&] { return alice->get("/api/todos?tag_id=" + bobs_tag + "&limit=50&offset=0"); }},
      {"board by it",
       [&] { return alice->get("/api/board/notes?start_date=2026-03-01&end_date=2026-03-31&topic_id=" + bobs); }},
      {"bob's note", [&] { return bob.get("/api/notes/" + n["id"].get<std::string>() + "/taxonomy"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call().status, 404);
  }
  // The refusals must have left nothing behind: bob still has his one topic under its old name,
  // and alice's note has no topic.
  EXPECT_EQ(bob.get("/api/taxonomy/topics").json().size(), 1u);
  EXPECT_EQ(bob.get("/api/taxonomy/topics").json()[0]["name"], "鲍勃的");
  EXPECT_EQ(alice->get("/api/notes/" + n["id"].get<std::string>() + "/taxonomy").json()["topic_ids"].size(), 0u);
}

TEST_F(TaxonomyHttpTest, FilingANoteIsANoteWriteWithItsRevisionAndChangeLogRow) {
  std::string work = topic("工作"), reading = tag("读书");
  json n = note("周报", "2026-03-02", "- [ ] 交周报");
  // Taken after the note was created, so what the feed returns from here on comes from filing it.
  std::string cursor = alice->get("/api/sync/snapshot").json()["cursor"];
  const std::string path = "/api/notes/" + n["id"].get<std::string>() + "/taxonomy";

  // The topic is listed twice on purpose; the answer below holds it once. Revision 1 becomes 2,
  // while the body stays as it was.
  auto r = file(n, {work, work}, {reading});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["topic_ids"], json::array({work}));
  EXPECT_EQ(r.json()["tag_ids"], json::array({reading}));
  EXPECT_EQ(r.json()["note"]["rev"], 2);
  EXPECT_EQ(r.json()["note"]["body_md"], "- [ ] 交周报");
  EXPECT_EQ(alice->get(path).json()["topic_ids"], json::array({work}));
  EXPECT_EQ(alice->get("/api/notes/" + n["id"].get<std::string>()).json()["rev"], 2);
  // The note's todos move to the new revision with it.
  EXPECT_EQ(alice->get("/api/todos?done=false&limit=200").json()["items"][0]["note_rev"], 2);

  // The change feed carries the note at its new revision.
  auto feed = alice->get("/api/sync/changes?cursor=" + cursor + "&limit=500").json();
  bool seen = false;
  // Each matching item overwrites the result, so the last entry for the note decides and must
  // carry revision 2.
  for (const auto& item : feed["items"])
    if (item["entity"] == "note" && item["id"] == n["id"]) seen = item["note"]["rev"] == 2;
  EXPECT_TRUE(seen) << feed.dump();

  // A stale revision is refused and changes nothing; the same links again
  // answer the note as it is.
  auto stale =
      alice->request("PUT", path, json{{"expected_rev", 1}, {"topic_ids", json::array()}, {"tag_ids", json::array()}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_NE(stale.body.find("笔记版本已变化"), std::string::npos);
  EXPECT_EQ(alice->get(path).json()["tag_ids"], json::array({reading}));
  // The revision is current and the sets are unchanged, so nothing is written and the note stays
  // at 2. A new revision here would make other clients fetch a note that had not changed.
  auto same = alice->request("PUT", path, json{{"expected_rev", 2}, {"topic_ids", {work}}, {"tag_ids", {reading}}});
  EXPECT_EQ(same.json()["note"]["rev"], 2);

  // The revision is right, so the 422 is due to topic_ids being text and not a list.
  auto bad = alice->request("PUT", path, json{{"expected_rev", 2}, {"topic_ids", "x"}, {"tag_ids", json::array()}});
  EXPECT_EQ(bad.status, 422);
}

TEST_F(TaxonomyHttpTest, DeletingATopicDeletesItsSubtreeAndTheLinksButNoNote) {
  // The declarators are evaluated from left to right, so each parent's id is ready when its child
  // is created.
  std::string life = topic("生活"), trips = topic("旅行", life), japan = topic("日本", trips),
              food = topic("美食", life);
  json a = note("京都", "2026-03-02"), b = note("拉面", "2026-03-03"), c = note("菜谱", "2026-03-04");
  ASSERT_EQ(file(a, {life, trips, japan}).status, 200);
  ASSERT_EQ(file(b, {life, trips, japan, food}).status, 200);
  ASSERT_EQ(file(c, {life, food}).status, 200);
  auto counts = [&] {
    std::map<std::string, int> out;
    for (const auto& t : topics()) out[t["name"]] = t["note_count"];
    return out;
  };
  // Notes are a, b and c. 生活 has all three, 旅行 and 日本 have a and b, and 美食 has b and c.
  EXPECT_EQ(counts(), (std::map<std::string, int>{{"生活", 3}, {"旅行", 2}, {"日本", 2}, {"美食", 2}}));

  EXPECT_EQ(alice->request("DELETE", "/api/taxonomy/topics/" + trips).status, 204);
  EXPECT_EQ(shape(), "生活[美食]");
  EXPECT_EQ(counts(), (std::map<std::string, int>{{"生活", 3}, {"美食", 2}}));
  // Note b was filed under four topics. The two deleted ones disappear from its list and the other
  // two remain.
  EXPECT_EQ(alice->get("/api/notes/" + b["id"].get<std::string>() + "/taxonomy").json()["topic_ids"],
            json::array({life, food}));
  EXPECT_EQ(alice->get("/api/notes/" + a["id"].get<std::string>()).status, 200);
  // A filter on a deleted topic is an error, not an empty result. 日本 was never deleted by name, so
  // this also shows that it went with its parent.
  EXPECT_EQ(alice->get("/api/notes/search?topic_id=" + japan).status, 404);
  EXPECT_EQ(alice->request("DELETE", "/api/taxonomy/topics/" + trips).status, 404);

  // A note in the recycle bin stops counting.
  auto trashed = alice->request("DELETE", "/api/notes/" + c["id"].get<std::string>() + "?expected_rev=2");
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  EXPECT_EQ(counts()["美食"], 1);
}

TEST_F(TaxonomyHttpTest, FiltersNarrowSearchAndTodosTogetherWithDates) {
  std::string life = topic("生活"), trips = topic("旅行", life), work = topic("工作");
  std::string reading = tag("读书"), urgent = tag("紧急");
  json kyoto = note("京都", "2026-03-02", "- [ ] 订酒店 @due(2026-03-10)");
  json novel = note("小说", "2026-03-15", "- [ ] 读完第一章 @due(2026-03-10)");
  json report = note("周报", "2026-04-01", "- [ ] 交周报 @due(2026-04-02)");
  // This note is never filed. It shares its date and due date with 京都, so it would show up if a
  // topic or tag filter were ignored.
  json plain = note("随笔", "2026-03-02", "- [ ] 散步 @due(2026-03-10)");
  ASSERT_EQ(file(kyoto, {life, trips}, {urgent}).status, 200);
  ASSERT_EQ(file(novel, {life}, {reading}).status, 200);
  ASSERT_EQ(file(report, {work}, {reading, urgent}).status, 200);

  struct Case {
    const char* what;
    std::string query;
    std::vector<std::string> notes;  // search results, sorted
    std::vector<std::string> todos;  // source note titles of the filtered todos, sorted
  };
  const Case cases[] = {
      {"parent topic takes in its descendants", "topic_id=" + life, {"京都", "小说"}, {"京都", "小说"}},
      {"child topic", "topic_id=" + trips, {"京都"}, {"京都"}},
      {"tag", "tag_id=" + reading, {"周报", "小说"}, {"周报", "小说"}},
      {"topic and tag", "topic_id=" + life + "&tag_id=" + urgent, {"京都"}, {"京都"}},
      {"topic and dates", "topic_id=" + life + "&start_date=2026-03-10&end_date=2026-03-31", {"小说"}, {}},
      {"tag and due date", "tag_id=" + urgent + "&due_date=2026-04-02", {}, {"周报"}},
      {"empty filters are none", "topic_id=&tag_id=&due_date=2026-03-10", {}, {"京都", "小说", "随笔"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    bool has_due = k.query.find("due_date") != std::string::npos;
    if (!has_due) {
      auto s = alice->get("/api/notes/search?" + k.query + "&limit=50&offset=0");
      ASSERT_EQ(s.status, 200) << s.body;
      EXPECT_EQ(titles(s.json()), k.notes);
    }
    std::string todo_query = k.query;
    if (auto at = todo_query.find("&start_date"); at != std::string::npos)
      todo_query = todo_query.substr(0, at) + "&due_date=2026-03-31";
    auto t = alice->get("/api/todos?" + todo_query + "&limit=50&offset=0");
    ASSERT_EQ(t.status, 200) << t.body;
    EXPECT_EQ(titles(t.json()), k.todos);
  }
  // Search with a text and a topic.
  EXPECT_EQ(titles(alice->get("/api/notes/search?q=%E5%B0%8F%E8%AF%B4&topic_id=" + life).json()),
            std::vector<std::string>{"小说"});
}

}  // namespace
}  // namespace mellora::testing
