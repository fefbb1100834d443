// Black-box tests of the board calls (activity, notes, todos) against the
// binary: ranges of a week to twelve years, the buckets picked in the strip,
// and the checks on the range.
#include "service_fixture.h"

#include <gtest/gtest.h>

namespace mellora::testing {
namespace {

using nlohmann::json;

// Each test gets its own freshly started service and one signed-in account, so the expected totals
// below are exact counts of what that test itself wrote. A test seeds rows through note and reads
// them back through get, with both going over HTTP.
class BoardHttpTest : public ::testing::Test {
 protected:
  // The service has to be up before the sign-in, which talks to it. That is why alice is an
  // optional filled here and not a plain member built with the fixture.
  void SetUp() override {
    service.start();
    alice.emplace(signed_in_client(service, "alice@example.com"));
  }
  // ASSERT_EQ leaves only this helper when it fails, not the calling test. The test then runs on
  // with a note too few and its totals fail as well.
  void note(const std::string& title, const std::string& date, const std::string& body) {
    auto r = alice->post("/api/notes", {{"title", title}, {"body_md", body}, {"note_date", date}});
    ASSERT_EQ(r.status, 201) << r.body;
  }
  // A failed status is reported with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The body is still parsed and handed back.
  json get(const std::string& target) {
    auto r = alice->get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r.json();
  }

  Service service;
  std::optional<Client> alice;
};

TEST_F(BoardHttpTest, RangesAndPickedBucketsNarrowNotesTodosAndActivityAlike) {
  note("周一", "2026-03-02", "- [ ] 订票 @due(2026-03-03)");
  note("周四", "2026-03-05", "- [ ] 买菜");  // no due date: falls on the note's day
  note("周四晚", "2026-03-05", "晚饭");
  note("一月", "2026-01-20", "冬天");
  note("去年", "2025-06-10", "- [x] 交房租 @due(2025-06-11)");
  note("闰日", "2016-02-29", "二月二十九");
  // A quick todo's source note is no board note, but its todo counts.
  auto quick = alice->post("/api/notes/todo-source",
                           {{"title", "取快递"}, {"body_md", "- [ ] 取快递"}, {"note_date", "2026-03-04"}});
  ASSERT_EQ(quick.status, 201) << quick.body;

  struct Case {
    const char* what;
    std::string start, end, bucket;  // bucket "" = none picked
    int notes, todos, open, done;
  };
  const Case cases[] = {
      {"7 days", "2026-03-02", "2026-03-08", "", 3, 3, 3, 0},
      {"7 days, one day picked", "2026-03-02", "2026-03-08", "2026-03-05/2026-03-05", 2, 1, 1, 0},
      {"3 months", "2026-01-01", "2026-03-31", "", 4, 3, 3, 0},
      {"3 months, one week picked", "2026-01-01", "2026-03-31", "2026-01-19/2026-01-25", 1, 0, 0, 0},
      {"3 months, a week clipped to the range", "2026-01-01", "2026-03-31", "2026-03-30/2026-03-31", 0, 0, 0, 0},
      {"2 years", "2025-01-01", "2026-12-31", "", 5, 4, 3, 1},
      {"2 years, one month picked", "2025-01-01", "2026-12-31", "2025-06-01/2025-06-30", 1, 1, 0, 1},
      {"12 years", "2015-01-01", "2026-12-31", "", 6, 4, 3, 1},
      {"12 years, one year picked", "2015-01-01", "2026-12-31", "2016-01-01/2016-12-31", 1, 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string q = "start_date=" + k.start + "&end_date=" + k.end;
    // With nothing picked the parameter is left out altogether instead of being sent empty.
    std::string picked = k.bucket.empty() ? "" : "&selected_range=" + k.bucket;
    json notes = get("/api/board/notes?" + q + "&limit=50&offset=0" + picked);
    json todos = get("/api/board/todos?" + q + "&limit=100&offset=0" + picked);
    EXPECT_EQ(notes["total"], k.notes);
    // The limit of 50 is far above the largest total, 6, so a single page must hold every row.
    EXPECT_EQ(notes["items"].size(), static_cast<std::size_t>(k.notes));
    EXPECT_EQ(todos["total"], k.todos);
    EXPECT_EQ(todos["open_count"], k.open);
    EXPECT_EQ(todos["done_count"], k.done);
    // The strip's counts add up to the same rows.
    json days = get("/api/board/activity?" + q + picked)["days"];
    int note_sum = 0, todo_sum = 0;
    // Dates written year-month-day with leading zeros sort as text in calendar order, so plain
    // string comparison is enough for the bounds.
    for (const auto& d : days) {
      EXPECT_GE(d["date"].get<std::string>(), k.start);
      EXPECT_LE(d["date"].get<std::string>(), k.end);
      note_sum += d["note_count"].get<int>();
      todo_sum += d["todo_count"].get<int>();
    }
    EXPECT_EQ(note_sum, k.notes);
    EXPECT_EQ(todo_sum, k.todos);
  }

  json week = get("/api/board/activity?start_date=2026-03-02&end_date=2026-03-08")["days"];
  EXPECT_EQ(week, json::parse(R"([
    {"date":"2026-03-02","note_count":1,"todo_count":0},
    {"date":"2026-03-03","note_count":0,"todo_count":1},
    {"date":"2026-03-04","note_count":0,"todo_count":1},
    {"date":"2026-03-05","note_count":2,"todo_count":1}])"));
  // The total counts the whole range, not the page: offset 1 skips one of three rows and the page
  // holds the other two.
  json rows = get("/api/board/notes?start_date=2026-03-02&end_date=2026-03-08&limit=2&offset=1");
  EXPECT_EQ(rows["total"], 3);
  ASSERT_EQ(rows["items"].size(), 2u);
  EXPECT_EQ(rows["items"][0]["note_date"], "2026-03-05");
  EXPECT_EQ(rows["items"][0].size(), 4u);  // id, title, note_date, pinned
}

TEST_F(BoardHttpTest, ABadRangeIsRefused) {
  const char* bad[] = {
      "start_date=2026-03-01",
      "start_date=2026-03-09&end_date=2026-03-01",
      "start_date=2026-02-30&end_date=2026-03-01",
      "start_date=2026-03-01&end_date=2026-03-31&selected_range=2026-03-05",
      "start_date=2026-03-01&end_date=2026-03-31&selected_range=2026-03-06/2026-03-05",
      "start_date=2026-03-01&end_date=2026-03-31&limit=0",
  };
  for (const char* q : bad) {
    SCOPED_TRACE(q);
    // The same bad queries go to both list calls. Activity is tried separately below with a
    // reversed range.
    for (const char* call : {"/api/board/notes?", "/api/board/todos?"})
      EXPECT_EQ(alice->get(call + std::string(q)).status, 422);
  }
  EXPECT_EQ(alice->get("/api/board/activity?start_date=2026-03-09&end_date=2026-03-01").status, 422);
  // The range that follows is valid, so the 401 can only come from the missing login.
  alice->forget_cookies();
  EXPECT_EQ(alice->get("/api/board/activity?start_date=2026-03-01&end_date=2026-03-31").status, 401);
}

}  // namespace
}  // namespace mellora::testing
