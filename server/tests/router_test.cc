/*
 * Checks route lookup by method and path, the refusal of clashing routes, the decoding of a
 * request target and the reading of a named cookie. The fixture fills a router with handlers that
 * answer with their own method and pattern, so the response body shows which route was picked.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace mellora::http {
namespace {

Response tag(const char* t) {
  Response r;
  r.body = t;
  return r;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parameter route is added before the literal /api/notes/trash, so the literal does not
    // win by coming first. Each handler owns its text, since it runs after the loop variables are
    // gone.
    for (auto [m, p] : std::vector<std::pair<const char*, const char*>>{
             {"GET", "/api/notes"},
             {"POST", "/api/notes"},
             {"GET", "/api/notes/{id}"},
             {"PATCH", "/api/notes/{id}"},
             {"GET", "/api/notes/trash"},
             {"GET", "/api/notes/calendar/{year}/{month}"},
             {"POST", "/api/notes/{id}/restore"},
         })
      router.add(m, p, [tagtext = std::string(m) + " " + p](Request&) { return tag(tagtext.c_str()); });
  }
  // Returns the picked route's text, or the status a failed match stands for. An empty allowed
  // list means that no pattern fits the path, hence 404; DELETE on /api/notes finds other methods
  // there, hence 405.
  std::string run(const char* method, const char* path) {
    auto m = router.match(method, path);
    if (!m.route) return m.allowed.empty() ? "404" : "405";
    Request req;
    return m.route->handler(req).body;
  }
  Router router;
};

TEST_F(RouterTest, MatchesMethodAndPattern) {
  struct Case {
    const char* method;
    const char* path;
    const char* want;
  } cases[] = {
      {"GET", "/api/notes", "GET /api/notes"},
      {"POST", "/api/notes", "POST /api/notes"},
      {"GET", "/api/notes/abc", "GET /api/notes/{id}"},
      {"GET", "/api/notes/trash", "GET /api/notes/trash"},  // literal beats parameter
      {"GET", "/api/notes/calendar/2026/1", "GET /api/notes/calendar/{year}/{month}"},
      {"POST", "/api/notes/x/restore", "POST /api/notes/{id}/restore"},
      {"DELETE", "/api/notes", "405"},
      {"PATCH", "/api/notes/trash", "405"},  // the literal path exists only for GET
      {"GET", "/api/notes/", "404"},         // empty segment is not an id
      {"GET", "/api/notes/a/b", "404"},
      {"GET", "/api/other", "404"},
  };
  // PATCH on /api/notes/trash would fit the {id} pattern, yet gives 405: lookup does not fall back
  // from a matching literal to a parameter.
  for (const auto& c : cases) EXPECT_EQ(run(c.method, c.path), c.want) << c.method << " " << c.path;
}

TEST_F(RouterTest, ExtractsParameters) {
  auto m = router.match("GET", "/api/notes/calendar/2026/12");
  ASSERT_TRUE(m.route);
  EXPECT_EQ(m.params.at("year"), "2026");
  EXPECT_EQ(m.params.at("month"), "12");
}

TEST_F(RouterTest, ReportsAllowedMethods) {
  auto m = router.match("PUT", "/api/notes/abc");
  EXPECT_FALSE(m.route);
  // The comparison depends on order: GET must come before PATCH.
  EXPECT_EQ(m.allowed, (std::vector<std::string>{"GET", "PATCH"}));
}

TEST_F(RouterTest, RefusesDuplicateRoutes) {
  // Parameter names do not tell routes apart: {other} takes the same paths as the {id} already
  // registered for GET.
  EXPECT_THROW(router.add("GET", "/api/notes/{other}", [](Request&) { return Response(); }), std::invalid_argument);
}

TEST(ParseTarget, DecodesPathAndQuery) {
  std::string path;
  std::multimap<std::string, std::string> q;
  // The three escaped bytes decode to one character and the plus to a space, while a key without
  // an equals sign gets an empty value.
  ASSERT_TRUE(parse_target("/api/notes/search?q=%E4%B9%B0+x&limit=5&flag", path, q));
  EXPECT_EQ(path, "/api/notes/search");
  EXPECT_EQ(q.find("q")->second, "买 x");
  EXPECT_EQ(q.find("limit")->second, "5");
  EXPECT_EQ(q.find("flag")->second, "");
  // A cut-off escape or an encoded NUL fails the whole target.
  EXPECT_FALSE(parse_target("/a%2", path, q));
  EXPECT_FALSE(parse_target("/a%00b", path, q));
}

TEST(RequestCookie, FindsNamedCookie) {
  Request r;
  r.headers["cookie"] = "a=1; mellora_session=tok; b=2";
  EXPECT_EQ(r.cookie("mellora_session"), "tok");
  EXPECT_EQ(r.cookie("a"), "1");
  // The name must match in full; being a prefix of mellora_session is not enough.
  EXPECT_FALSE(r.cookie("mellora"));
}

}  // namespace
}  // namespace mellora::http
