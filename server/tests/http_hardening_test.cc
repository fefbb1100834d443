// Black-box tests of hostile input against the real binary: every refusal
// has an answer in the usual shape and the service keeps running.
#include "service_fixture.h"

#include <gtest/gtest.h>

namespace mellora::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Balanced brackets, twice depth bytes long: nested(3) is "[[[]]]". It is built as text so that
// the test itself never holds a deeply nested JSON value.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The msg of the first validation item of a 422, or "".
std::string first_msg(const HttpResult& r) {
  // With exceptions turned off, a body that is not JSON parses to a discarded value, which is no
  // object and so ends in "". A missing detail reads as null and takes the same way out.
  auto j = json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j["detail"].is_array() || j["detail"].empty()) return "";
  return j["detail"][0].value("msg", "");
}

// The service, the account and one note are new for every test, so preferences start at their
// defaults and the note at revision 1. Tests that send expected_rev 1 or compare against default
// values rely on this.
class HardeningHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    user.emplace(signed_in_client(service, "hard@example.com"));
    auto note = user->post("/api/notes", {{"title", "t"}, {"body_md", "b"}, {"note_date", "2026-01-05"}});
    ASSERT_EQ(note.status, 201) << note.body;
    note_path = "/api/notes/" + note.json()["id"].get<std::string>();
  }
  // Checks the process first and then a real request with the session, since a process can be
  // running without answering. The ASSERT ends only this helper, not the test that called it.
  void expect_alive() {
    ASSERT_TRUE(service.running());
    EXPECT_EQ(user->get("/api/auth/me").status, 200) << service.log();
  }
  Service service;
  std::optional<Client> user;
  std::string note_path;
};

TEST_F(HardeningHttpTest, DeepJsonIsRefusedOnEveryWriteRoute) {
  // The deep value sits sometimes in a known field and sometimes in an unknown one such as
  // "extra", so the depth check cannot depend on which fields a route reads.
  struct Case {
    std::string method, path, body;
  } cases[] = {
      // Deep enough to overflow a recursive copy or dump of the value.
      {"PUT", "/api/auth/editor-preferences", R"({"extra":)" + nested(60000) + "}"},
      {"PATCH", "/api/auth/editor-preferences/todo-date-mode", R"({"todo_date_mode":)" + nested(7000) + "}"},
      {"PATCH", "/api/auth/editor-preferences/note-history", R"({"record_note_history":)" + nested(7000) + "}"},
      {"PUT", "/api/auth/session-preferences", R"({"web":)" + nested(7000) + "}"},
      {"POST", "/api/notes", R"({"title":"x","note_date":"2026-01-05","extra":)" + nested(100000) + "}"},
      {"PATCH", note_path, R"({"expected_rev":1,"extra":)" + nested(100000) + "}"},
      {"POST", "/api/auth/login", R"({"email":"a@b.c","password":)" + nested(7000) + "}"},
      {"POST", "/api/auth/register", R"({"email":"a@b.c","x":)" + nested(7000) + "}"},
      // Just past the bound, small.
      {"POST", "/api/notes", R"({"title":"x","note_date":"2026-01-05","extra":)" + nested(40) + "}"},
  };
  // The message is compared as well as the status, because several of these bodies would earn a
  // 422 for other reasons, such as a list where a number belongs. Checking for life after each
  // case ties a crash to the request that caused it.
  for (const auto& c : cases) {
    auto r = user->request_raw(c.method, c.path, c.body, "application/json");
    EXPECT_EQ(r.status, 422) << c.method << " " << c.path << ": " << r.body.substr(0, 200);
    EXPECT_EQ(first_msg(r), "请求内容嵌套层级过深。") << c.path;
    expect_alive();
  }
  // Nesting within the bound is still fine.
  auto ok = user->request_raw(
      "POST", "/api/notes", R"({"title":"x","note_date":"2026-01-05","extra":)" + nested(20) + "}", "application/json");
  EXPECT_EQ(ok.status, 201) << ok.body;
}

TEST_F(HardeningHttpTest, IntegersDoNotWrapPastValidation) {
  // Each of the big integers lands on a plausible value if cut to fewer bits. 4294967310 is 2^32 +
  // 14 and would become 14 in 32 bits, 4294967316 would become 20, and -4294967248 would become
  // 48. 18446744073709551617 is 2^64 + 1 and would become 1, the note's current revision. The
  // range check therefore has to see the number before it is narrowed.
  struct Case {
    std::string method, path, body;
  } cases[] = {
      {"PUT", "/api/auth/session-preferences", R"({"web":4294967310,"mobile_app":365,"desktop_app":365})"},
      {"PUT", "/api/auth/session-preferences", R"({"web":18446744073709551615,"mobile_app":365,"desktop_app":365})"},
      {"PUT", "/api/auth/editor-preferences", R"({"heading_collapse_level":4294967297})"},
      {"PUT", "/api/auth/editor-preferences", R"({"body":{"font_size":4294967316}})"},
      {"PUT", "/api/auth/editor-preferences", R"({"h1":{"font_size":-4294967248}})"},
      {"PATCH", note_path, R"({"expected_rev":18446744073709551617,"title":"y"})"},
      {"PATCH", note_path, R"({"expected_rev":1e300,"title":"y"})"},
  };
  for (const auto& c : cases) {
    auto r = user->request_raw(c.method, c.path, c.body, "application/json");
    EXPECT_EQ(r.status, 422) << c.body << ": " << r.body;
  }
  // The refused writes must leave the stored preferences at their starting values.
  auto me = user->get("/api/auth/me").json();
  EXPECT_EQ(me["session_preferences"]["web"], 14);
  EXPECT_EQ(me["editor_preferences"]["heading_collapse_level"], 1);
  EXPECT_EQ(me["editor_preferences"]["body"]["font_size"], 20);
}

TEST_F(HardeningHttpTest, NulIsRefusedInSearchTextAndNoteText) {
  // Besides the NUL, these are byte sequences that UTF-8 does not allow: a byte that never occurs
  // in it (FF), an overlong form of "/" (C0 AF), an encoded surrogate (ED A0 80) and a three-byte
  // character cut after two bytes (E4 BD).
  for (const char* q : {"abc%00def", "abc%FFdef", "%C0%AF", "%ED%A0%80", "%E4%BD"}) {
    auto search = user->get(std::string("/api/notes/search?q=") + q);
    EXPECT_EQ(search.status, 422) << q << " " << search.body;
    EXPECT_FALSE(first_msg(search).empty()) << q;
  }
  struct Case {
    std::string method, path, body;
  } cases[] = {
      {"POST", "/api/notes", R"({"title":"x","note_date":"2026-01-05","body_md":"before\u0000after"})"},
      {"POST", "/api/notes", R"({"title":"a\u0000b","note_date":"2026-01-05"})"},
      {"PATCH", note_path, R"({"expected_rev":1,"body_md":"before\u0000after"})"},
  };
  for (const auto& c : cases) {
    auto r = user->request_raw(c.method, c.path, c.body, "application/json");
    EXPECT_EQ(r.status, 422) << c.body << ": " << r.body;
    EXPECT_FALSE(first_msg(r).empty());
  }
  // The refused PATCH wrote nothing: the note still has the body from SetUp.
  EXPECT_EQ(user->get(note_path).json()["body_md"], "b");
}

TEST_F(HardeningHttpTest, PreferenceRecordsAreCapped) {
  // Unknown keys are carried along, but not without end.
  auto big = user->request("PUT", "/api/auth/editor-preferences", json{{"extra", std::string(100 * 1024, 'x')}});
  // Two limits are at work. About 100 KiB still gets through as a request but is too large as a
  // record, hence 422, while a body just over 1 MiB is refused for its own size with 413.
  EXPECT_EQ(big.status, 422) << big.body.substr(0, 200);
  auto huge = user->request("PUT", "/api/auth/editor-preferences", json{{"extra", std::string(1 << 20, 'x')}});
  EXPECT_EQ(huge.status, 413);
  auto fine = user->request("PUT", "/api/auth/editor-preferences", json{{"extra", std::string(1000, 'x')}});
  EXPECT_EQ(fine.status, 200) << fine.body;
}

// Style changes with no note created in between replace the last history
// entry: only a note created under an entry can ever select it.
TEST_F(HardeningHttpTest, StyleHistoryKeepsOnlySelectableEntries) {
  // Builds a preferences body that sets the line height alone.
  auto line_height = [](double h) { return json{{"body", {{"line_height", h}}}}; };
  // The two values alternate so that each request is a real change. The last round has i = 149,
  // which is odd, so the style in force afterwards is 1.5.
  for (int i = 0; i < 150; ++i)
    ASSERT_EQ(user->request("PUT", "/api/auth/editor-preferences", line_height(i % 2 ? 1.5 : 2.0)).status, 200);
  auto history = user->get("/api/auth/me").json()["editor_preferences"]["style_history"];
  // The undated style from before the first change (the note made in SetUp
  // uses it), then the style in force now.
  ASSERT_EQ(history.size(), 2u);
  // A null effective_at marks the undated entry, which holds the default line height of 1.65 and
  // not one of the 150 values set above.
  EXPECT_TRUE(history[0]["effective_at"].is_null());
  EXPECT_EQ(history[0]["snapshot"]["body"]["line_height"], 1.65);
  EXPECT_EQ(history[1]["snapshot"]["body"]["line_height"], 1.5);

  // A note created under the current entry keeps it.
  user->post("/api/notes", {{"title", "n"}, {"note_date", "2026-01-06"}});
  // A note now depends on the 1.5 entry, so this change must append instead of replacing, and the
  // history grows from 2 to 3.
  ASSERT_EQ(user->request("PUT", "/api/auth/editor-preferences", line_height(3.0)).status, 200);
  history = user->get("/api/auth/me").json()["editor_preferences"]["style_history"];
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[1]["snapshot"]["body"]["line_height"], 1.5);
  EXPECT_EQ(history[2]["snapshot"]["body"]["line_height"], 3.0);

  // And however many notes choose entries, the history stays bounded.
  for (int i = 0; i < 110; ++i) {
    user->post("/api/notes", {{"title", "n"}, {"note_date", "2026-01-06"}});
    ASSERT_EQ(user->request("PUT", "/api/auth/editor-preferences", line_height(i % 2 ? 1.5 : 2.0)).status, 200);
  }
  history = user->get("/api/auth/me").json()["editor_preferences"]["style_history"];
  // The trimming must spare the undated first entry, so the entries dropped to get down to 100
  // come from after it.
  EXPECT_EQ(history.size(), 100u);
  EXPECT_TRUE(history[0]["effective_at"].is_null());
}

// An absent header is read as "", which fails the comparison with a readable message, whereas at()
// alone would throw. A body that is not JSON contains no "detail" and fails too.
void expect_usual_headers(const HttpResult& r, const std::string& what) {
  EXPECT_EQ(r.headers.count("cache-control") ? r.headers.at("cache-control") : "", "no-store") << what;
  EXPECT_EQ(r.headers.count("x-content-type-options") ? r.headers.at("x-content-type-options") : "", "nosniff") << what;
  EXPECT_TRUE(json::parse(r.body, nullptr, false).contains("detail")) << what << ": " << r.body;
}

const std::string kUploadPath = "/api/attachments/staging/0b1e6f3a-8c2d-4e5f-9a0b-1c2d3e4f5a6b";

// Writes only the head of an upload and announces length bytes without sending them, so the caller
// decides if and when the body follows. An empty cookie leaves the header out. With
// expect_continue the client asks for a 100 answer before it sends the body.
std::string upload_head(const std::string& path, const std::string& cookie, std::size_t length,
                        bool expect_continue = false) {
  return "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: image/png\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + (expect_continue ? "Expect: 100-continue\r\n" : "") +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Nobody can make the service hold a body it is going to refuse: the login
// is checked from the head, and the refusal comes before the body is sent.
TEST_F(HardeningHttpTest, LoginIsCheckedBeforeTheBodyIsRead) {
  // The lengths promise bodies that never come, 10 << 20 being 10 MiB. The chunked case names no
  // length at all, so there the head is all the service has to decide on.
  struct Case {
    std::string name, head;
  } cases[] = {
      {"anonymous upload", upload_head(kUploadPath, "", 10 << 20)},
      {"unknown session", upload_head(kUploadPath, "mellora_session=" + std::string(43, 'x'), 10 << 20)},
      {"anonymous note write", "PATCH " + note_path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 4000000\r\n\r\n"},
      {"anonymous chunked write",
       "POST /api/notes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawConnection conn(service.port());
    ASSERT_TRUE(conn.send(c.head)) << c.name;
    // Only the head has been sent, so a service that waited for the body would have nothing to
    // answer and this read would not return a 401.
    auto r = conn.read(std::chrono::seconds(5));
    EXPECT_EQ(r.status, 401) << c.name;
    expect_usual_headers(r, c.name);
  }
  expect_alive();
}

TEST_F(HardeningHttpTest, EachAccountHasFewUploadsInFlight) {
  // The eight-byte PNG signature, used as the whole file. Its size is also the Content-Length
  // announced for each upload.
  const std::string png = "\x89PNG\r\n\x1a\n";
  auto path = [](int i) {
    char id[64];
    // Pads the number to twelve digits, so path(4) ends in 000000000004 and every upload in this
    // test has a path of its own.
    std::snprintf(id, sizeof id, "0b1e6f3a-8c2d-4e5f-9a0b-%012d", i);
    return std::string("/api/attachments/staging/") + id;
  };
  // Four uploads announced and accepted (100 Continue), none sent yet.
  std::vector<std::unique_ptr<RawConnection>> held;
  // Reading the 100 before opening the next connection makes sure each upload has been accepted,
  // and so counted, by the time the fifth arrives. The connections stay in held because closing
  // one would end its upload.
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(service.port()));
    held.back()->send(upload_head(path(i), user->cookie(), png.size(), true));
    ASSERT_EQ(held.back()->read().status, 100) << i;
  }
  RawConnection fifth(service.port());
  fifth.send(upload_head(path(4), user->cookie(), png.size(), true));
  auto refused = fifth.read();
  // The refusal comes in place of the 100, so the fifth client learns of it before sending its
  // body.
  EXPECT_EQ(refused.status, 429);
  expect_usual_headers(refused, "fifth upload");

  // Another account is not affected.
  Client other = signed_in_client(service, "other@example.com");
  EXPECT_EQ(other.request_raw("PUT", path(5), png, "image/png").status, 201);

  // Finishing one frees its slot.
  held[0]->send(png);
  // The 201 has to be read before the next upload is announced, since it shows that the first one
  // is finished. Three are still held then, and the new one takes the fourth place.
  EXPECT_EQ(held[0]->read().status, 201);
  RawConnection again(service.port());
  again.send(upload_head(path(6), user->cookie(), png.size(), true));
  EXPECT_EQ(again.read().status, 100);
  again.send(png);
  EXPECT_EQ(again.read().status, 201);
}

// A request that cannot be read gets an answer in the usual shape before
// the connection closes (a client would otherwise retry it for ever).
TEST_F(HardeningHttpTest, MalformedHeadsAreAnswered) {
  // The case with a NUL needs the s suffix on its literal: as a plain C string it would end at
  // "GET /api/" and the rest would never be sent. The two length cases differ in kind: one number
  // does not fit in 64 bits and cannot be read (400), the other is readable but larger than the
  // route allows (413).
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"header block over 16 KiB",
       "GET /api/auth/me HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"NUL in the target", "GET /api/\0notes HTTP/1.1\r\nHost: x\r\n\r\n"s, 400},
      {"bare LF", "GET /api/auth/me HTTP/1.1\nHost: x\n\n", 400},
      {"bad chunk size",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       400},
      {"unreadable Content-Length",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      {"Content-Length past the route's limit",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n", 413},
  };
  // Every case gets a new connection, because the service closes it after such a request.
  for (const auto& c : cases) {
    RawConnection conn(service.port());
    ASSERT_TRUE(conn.send(c.bytes)) << c.name;
    auto r = conn.read(std::chrono::seconds(5));
    EXPECT_EQ(r.status, c.status) << c.name;
    expect_usual_headers(r, c.name);
  }
  expect_alive();
}

// Requests whose body has already begun when the head is complete (a
// zero-length chunk right after the header block) once ended the process.
// Whatever the answer, the connection ends and the service keeps serving.
TEST_F(HardeningHttpTest, ChunkedBodyBegunWithTheHeadEndsOnlyTheConnection) {
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"the fuzzer's finding",
       "2POST /api\"e_app HTTP/1.1\r\nHost: x\r\nContent-Type:\"n/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0000000\r\nHost: 127.0W.0.1\r\n\r\n2"},
      {"a login with an empty chunked body and a trailer",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n"},
      {"a note write with a zero-length first chunk",
       "POST /api/notes HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // Each request is repeated on a new connection, so the service must also cope with the same
    // input again after having ended a connection over it. The answer is ignored on purpose, as
    // only the survival of the process matters here.
    for (int round = 0; round < 3; ++round) {
      RawConnection conn(service.port());
      ASSERT_TRUE(conn.send(c.bytes)) << c.name;
      (void)conn.read(std::chrono::seconds(5));
    }
    ASSERT_TRUE(service.running()) << c.name << "\n" << service.log();
  }
  expect_alive();
}

TEST_F(HardeningHttpTest, OriginOfTheRequestsOwnHostIsNotTrusted) {
  // What a page on a rebound name sends.
  auto r = user->request("POST", "/api/notes", json{{"title", "x"}, {"note_date", "2026-01-05"}},
                         {{"Host", "evil.example"}, {"Origin", "http://evil.example"}});
  // Host and Origin agree with each other here, so a check that merely compared the two would let
  // the request in. The session is valid as well, which leaves the foreign name as the reason for
  // the 403.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
  // The same write with the service's own origin goes through, which shows that sending an Origin
  // header is not in itself grounds for refusal.
  auto own = user->request("POST", "/api/notes", json{{"title", "x"}, {"note_date", "2026-01-05"}},
                           {{"Origin", service.origin()}});
  EXPECT_EQ(own.status, 201);
}

TEST_F(HardeningHttpTest, PagesCarryAStrictContentSecurityPolicy) {
  Client anonymous(service);
  auto page = anonymous.get("/");
  // This has to stop the test, since the lookup with [] below would quietly insert an empty policy
  // if the header were absent.
  ASSERT_TRUE(page.headers.count("content-security-policy")) << page.status;
  const std::string& csp = page.headers["content-security-policy"];
  // The directives are searched for as plain text, so their order in the header does not matter
  // but their exact spelling does.
  for (const char* directive : {"script-src 'self'", "object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(csp.find(directive), std::string::npos) << directive << " in " << csp;
  EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos) << csp;
}

}  // namespace
}  // namespace mellora::testing
