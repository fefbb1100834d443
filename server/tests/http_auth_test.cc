// Black-box tests of accounts and sessions against the real binary.
#include "service_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace mellora::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so each one starts its own Service. Tests that need
// command-line options use plain TEST and start theirs by hand.
class AuthHttpTest : public ::testing::Test {
 protected:
  void SetUp() override { service.start(); }
  Service service;
};

// Follows one account through its whole life with a single client. The order matters: each refusal
// is checked before the step that lifts it, and the session is checked before and after login and
// logout.
TEST_F(AuthHttpTest, RegisterVerifyLoginMeLogout) {
  Client c(service);
  // The spaces around the name are deliberate: the user record further down must hold it trimmed.
  auto reg = c.post("/api/auth/register",
                    {{"username", "  阿明  "}, {"email", "ming@example.com"}, {"password", "twelve chars"}});
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_TRUE(reg.json()["message"].is_string());

  std::string link = service.mail_link("verify-email", "ming@example.com");
  // rfind with position 0 is a starts-with test. The token sits behind the '#', a part of the
  // address that browsers do not send to a server.
  ASSERT_EQ(link.rfind(service.origin() + "/#verify-email/", 0), 0u) << link;
  std::string token = service.mail_token("verify-email", "ming@example.com");
  EXPECT_EQ(token.size(), 43u);

  // The password is right, so the answer is 403 with a reason, not the 401 of a failed login, and
  // no session may come of it.
  auto early = c.post("/api/auth/login", {{"email", "ming@example.com"}, {"password", "twelve chars"}});
  EXPECT_EQ(early.status, 403);
  EXPECT_NE(early.json()["detail"].get<std::string>().find("邮箱尚未验证"), std::string::npos);
  EXPECT_FALSE(c.has_session_cookie());

  EXPECT_EQ(c.post("/api/auth/verify-email", {{"token", token}}).status, 200);
  EXPECT_EQ(c.post("/api/auth/verify-email", {{"token", token}}).status, 400);  // used
  // As long as a real token but never issued, so it is refused for being unknown and not for its
  // length.
  EXPECT_EQ(c.post("/api/auth/verify-email", {{"token", std::string(43, 'a')}}).status, 400);

  // A wrong password and an unknown address must answer alike down to the body, or the login would
  // tell which addresses have accounts.
  auto wrong = c.post("/api/auth/login", {{"email", "ming@example.com"}, {"password", "wrong password"}});
  auto unknown = c.post("/api/auth/login", {{"email", "nobody@example.com"}, {"password", "wrong password"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.status, unknown.status);
  EXPECT_EQ(wrong.body, unknown.body);

  EXPECT_EQ(c.get("/api/auth/me").status, 401);
  // The address is written with a capital here and was registered without one, so the lookup has
  // to ignore case.
  auto login = c.post("/api/auth/login", {{"email", "Ming@Example.com"},
                                          {"password", "twelve chars"},
                                          {"device_label", "Linux · Chrome"},
                                          {"client_platform", "web"}});
  ASSERT_EQ(login.status, 200) << login.body;
  ASSERT_EQ(login.set_cookies.size(), 1u);
  const std::string& cookie = login.set_cookies[0];
  EXPECT_EQ(cookie.rfind("mellora_session=", 0), 0u);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  // This service runs without an https public origin, and a browser would not send a Secure cookie
  // back over plain http to an ordinary host. AuthHttpsTest covers the other case.
  EXPECT_EQ(cookie.find("Secure"), std::string::npos);
  EXPECT_NE(cookie.find("Max-Age=1209600"), std::string::npos);  // 14 days for the web

  auto me = c.get("/api/auth/me");
  ASSERT_EQ(me.status, 200);
  json user = me.json();
  // Login returns the same user record as /me, so a client needs no second request after signing
  // in.
  EXPECT_EQ(user, login.json());
  EXPECT_EQ(user["username"], "阿明");
  EXPECT_EQ(user["email"], "ming@example.com");
  // The defaults in days, per platform. The web value is what the cookie's Max-Age came from: 14 *
  // 86400 = 1209600.
  EXPECT_EQ(user["session_preferences"], json({{"web", 14}, {"mobile_app", 365}, {"desktop_app", 365}}));
  EXPECT_EQ(user["editor_preferences"]["auto_save_interval_seconds"], 30);
  EXPECT_FALSE(user.contains("password_hash"));

  auto sessions = c.get("/api/auth/sessions");
  ASSERT_EQ(sessions.status, 200);
  ASSERT_EQ(sessions.json().size(), 1u);
  EXPECT_EQ(sessions.json()[0]["device_label"], "Linux · Chrome");
  EXPECT_EQ(sessions.json()[0]["is_current"], true);

  EXPECT_EQ(c.post("/api/auth/logout", json::object()).status, 200);
  EXPECT_EQ(c.get("/api/auth/me").status, 401);
}

// Registers one address in three states: free, taken but unverified, and verified. The answers
// must be identical each time; what differs is the mail, which only the owner of the address can
// read.
TEST_F(AuthHttpTest, RegistrationNeverRevealsATakenAddress) {
  Client c(service);
  json body = {{"username", "a"}, {"email", "taken@example.com"}, {"password", "long enough pw"}};
  auto first = c.post("/api/auth/register", body);
  // Differs in case only, so it has to count as the same address.
  body["email"] = "TAKEN@example.com";
  body["username"] = "intruder";
  auto second = c.post("/api/auth/register", body);
  EXPECT_EQ(first.status, second.status);
  EXPECT_EQ(first.body, second.body);
  // The owner gets the verification again; the intruder's password is not taken.
  ASSERT_FALSE(service.mail_token("verify-email", "taken@example.com").empty());
  ASSERT_EQ(
      c.post("/api/auth/verify-email", {{"token", service.mail_token("verify-email", "taken@example.com")}}).status,
      200);
  // The address is verified by now. The caller sees the usual answer while the owner is sent an
  // account-exists mail instead of another verification.
  auto third = c.post("/api/auth/register", body);
  EXPECT_EQ(third.body, first.body);
  EXPECT_FALSE(service.mail_link("account-exists", "taken@example.com").empty());
  EXPECT_EQ(c.post("/api/auth/login", {{"email", "taken@example.com"}, {"password", "long enough pw"}}).status, 200);

  // The same rule for password resets: the text speaks of a registered address only conditionally,
  // so it fits both cases.
  auto forgot_known = c.post("/api/auth/forgot-password", {{"email", "taken@example.com"}});
  auto forgot_unknown = c.post("/api/auth/forgot-password", {{"email", "ghost@example.com"}});
  EXPECT_EQ(forgot_known.status, 200);
  EXPECT_EQ(forgot_known.body, forgot_unknown.body);
  EXPECT_EQ(forgot_known.json()["message"], "如果该邮箱已注册，重置邮件已发送，请查收。");
}

// Two sessions are open when the reset happens, one of them in the client that carries it out, and
// both must end.
TEST_F(AuthHttpTest, PasswordResetEndsEverySession) {
  Client phone = signed_in_client(service, "reset@example.com", "first password", "mobile_app");
  Client laptop(service);
  ASSERT_EQ(laptop.post("/api/auth/login", {{"email", "reset@example.com"}, {"password", "first password"}}).status,
            200);
  ASSERT_EQ(phone.post("/api/auth/forgot-password", {{"email", "reset@example.com"}}).status, 200);
  std::string link = service.mail_link("reset-password", "reset@example.com");
  ASSERT_EQ(link.rfind(service.origin() + "/#reset-password/", 0), 0u) << link;
  std::string token = service.mail_token("reset-password", "reset@example.com");

  // A refused password must not use up the token: the same one has to work in the next request,
  // and fails only after that success.
  auto short_pw = phone.post("/api/auth/reset-password", {{"token", token}, {"new_password", "short"}});
  EXPECT_EQ(short_pw.status, 422);
  EXPECT_EQ(short_pw.json()["detail"][0]["msg"], "密码至少需要 12 个字符。");

  EXPECT_EQ(phone.post("/api/auth/reset-password", {{"token", token}, {"new_password", "second password"}}).status,
            200);
  EXPECT_EQ(phone.post("/api/auth/reset-password", {{"token", token}, {"new_password", "third password!"}}).status,
            400);
  EXPECT_EQ(laptop.get("/api/auth/me").status, 401);
  EXPECT_EQ(phone.get("/api/auth/me").status, 401);
  // The old password stops working along with the sessions, so a device that still holds it cannot
  // sign in again.
  EXPECT_EQ(laptop.post("/api/auth/login", {{"email", "reset@example.com"}, {"password", "first password"}}).status,
            401);
  EXPECT_EQ(laptop.post("/api/auth/login", {{"email", "reset@example.com"}, {"password", "second password"}}).status,
            200);
}

// Three sessions of one account with different lifetimes, told apart by moving the service's
// clock: web from before the change (14 days), short_web (1 day) and desktop (365 days).
TEST_F(AuthHttpTest, SessionLastsItsPlatformLifetime) {
  Client web = signed_in_client(service, "life@example.com");
  auto put =
      web.request("PUT", "/api/auth/session-preferences", json{{"web", 1}, {"mobile_app", 7}, {"desktop_app", 365}});
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.json()["session_preferences"]["web"], 1);
  // The change applies to later logins only: the current 14-day web session stays.
  Client short_web(service), desktop(service);
  ASSERT_EQ(
      short_web
          .post("/api/auth/login",
                {{"email", "life@example.com"}, {"password", "correct horse battery"}, {"client_platform", "web"}})
          .status,
      200);
  ASSERT_EQ(desktop
                .post("/api/auth/login", {{"email", "life@example.com"},
                                          {"password", "correct horse battery"},
                                          {"client_platform", "desktop_app"}})
                .status,
            200);

  service.shift_clock(23h);
  // This request must not prolong the session. Counted from login, one day is over at hour 24, so
  // hour 25 gives 401; counted from this use it would last until hour 47.
  EXPECT_EQ(short_web.get("/api/auth/me").status, 200);
  service.shift_clock(2h);  // 25 hours after login
  EXPECT_EQ(short_web.get("/api/auth/me").status, 401);
  EXPECT_EQ(web.get("/api/auth/me").status, 200);
  EXPECT_EQ(desktop.get("/api/auth/me").status, 200);
  // Now 25 hours plus 14 days after login: beyond the 14 days of the web session, far short of the
  // desktop's 365.
  service.shift_clock(std::chrono::hours(24 * 14));
  EXPECT_EQ(web.get("/api/auth/me").status, 401);
  EXPECT_EQ(desktop.get("/api/auth/me").status, 200);
}

TEST_F(AuthHttpTest, VerificationLinkExpiresAfterADay) {
  Client c(service);
  ASSERT_EQ(c.post("/api/auth/register",
                   {{"username", "late"}, {"email", "late@example.com"}, {"password", "long enough pw"}})
                .status,
            200);
  // One hour past the day that the link is good for.
  service.shift_clock(25h);
  auto r = c.post("/api/auth/verify-email", {{"token", service.mail_token("verify-email", "late@example.com")}});
  EXPECT_EQ(r.status, 400);
  // A 400 carries its detail as one string, whereas a 422 carries a list of entries with a msg
  // each.
  EXPECT_TRUE(r.json()["detail"].is_string());
}

// First ends one device's session by hand, then changes the password, which has to end the other
// sessions by itself.
TEST_F(AuthHttpTest, PasswordChangeAndDeviceRevocation) {
  Client main = signed_in_client(service, "pw@example.com");
  Client other(service);
  ASSERT_EQ(other
                .post("/api/auth/login", {{"email", "pw@example.com"},
                                          {"password", "correct horse battery"},
                                          {"device_label", "Phone"},
                                          {"client_platform", "mobile_app"}})
                .status,
            200);
  auto list = main.get("/api/auth/sessions").json();
  ASSERT_EQ(list.size(), 2u);
  std::string other_id, main_id;
  // The conditional picks the string that is assigned to, so each id lands in the variable for its
  // session whatever order the list comes in.
  for (const auto& s : list) (s["is_current"] ? main_id : other_id) = s["id"];
  EXPECT_EQ(main.request("DELETE", "/api/auth/sessions/" + main_id).status, 400);  // not the current one
  EXPECT_EQ(main.request("DELETE", "/api/auth/sessions/" + other_id).status, 204);
  EXPECT_EQ(other.get("/api/auth/me").status, 401);
  // The session is already gone, so a second removal finds nothing.
  EXPECT_EQ(main.request("DELETE", "/api/auth/sessions/" + other_id).status, 404);

  // Signs in again so that the password change below has another session to end.
  ASSERT_EQ(other.post("/api/auth/login", {{"email", "pw@example.com"}, {"password", "correct horse battery"}}).status,
            200);
  // A new password equal to the old one is invalid input (422), a wrong current password a refused
  // request (400). Neither may change anything: the successful change after them still gives the
  // original password as the current one.
  auto same = main.post("/api/auth/password",
                        {{"current_password", "correct horse battery"}, {"new_password", "correct horse battery"}});
  EXPECT_EQ(same.status, 422);
  auto bad =
      main.post("/api/auth/password", {{"current_password", "not my password"}, {"new_password", "a new password"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(main.post("/api/auth/password",
                      {{"current_password", "correct horse battery"}, {"new_password", "a new password"}})
                .status,
            200);
  EXPECT_EQ(main.get("/api/auth/me").status, 200);   // this session stays
  EXPECT_EQ(other.get("/api/auth/me").status, 401);  // others end
}

TEST_F(AuthHttpTest, EditorPreferencesKeepStyleHistory) {
  Client c = signed_in_client(service, "prefs@example.com");
  // The PUT sends the preferences as a whole, so the test starts from the served ones and alters a
  // few values.
  json prefs = c.get("/api/auth/me").json()["editor_preferences"];
  prefs["h1"]["line_height"] = 1.5;
  prefs["auto_save_interval_seconds"] = 3600;
  // The client sends an empty history, yet two entries must come back: the server adds the style
  // from before the change to the new one instead of storing the list as sent.
  prefs["style_history"] = json::array();
  auto put = c.request("PUT", "/api/auth/editor-preferences", prefs);
  ASSERT_EQ(put.status, 200) << put.body;
  json saved = put.json()["editor_preferences"];
  EXPECT_EQ(saved["auto_save_interval_seconds"], 3600);
  ASSERT_EQ(saved["style_history"].size(), 2u);
  // The oldest entry has no starting time. It holds the line height from before the PUT, 1.25, and
  // the entry after it the new 1.5.
  EXPECT_TRUE(saved["style_history"][0]["effective_at"].is_null());
  EXPECT_EQ(saved["style_history"][0]["snapshot"]["h1"]["line_height"], 1.25);
  EXPECT_EQ(saved["style_history"][1]["snapshot"]["h1"]["line_height"], 1.5);
  EXPECT_TRUE(put.json().contains("session_preferences"));  // the whole user record

  // The PATCH routes set a single value. No style changes, so the history must stay at two
  // entries.
  auto mode = c.patch("/api/auth/editor-preferences/todo-date-mode", {{"todo_date_mode", "note_date"}});
  ASSERT_EQ(mode.status, 200);
  EXPECT_EQ(mode.json()["editor_preferences"]["todo_date_mode"], "note_date");
  EXPECT_EQ(mode.json()["editor_preferences"]["style_history"].size(), 2u);
  auto hist = c.patch("/api/auth/editor-preferences/note-history", {{"record_note_history", false}});
  ASSERT_EQ(hist.status, 200);
  EXPECT_EQ(hist.json()["editor_preferences"]["record_note_history"], false);
  EXPECT_EQ(c.patch("/api/auth/editor-preferences/todo-date-mode", {{"todo_date_mode", "soon"}}).status, 422);
  EXPECT_EQ(c.patch("/api/auth/editor-preferences/note-history", json::object()).status, 422);
  // The setting is still false after the two refused requests, so neither of them was stored in
  // part.
  EXPECT_EQ(c.get("/api/auth/me").json()["editor_preferences"]["record_note_history"], false);
}

// Wrong passwords for one address exhaust its allowance. Only the last of the eleven statuses is
// kept, so the test does not fix at which attempt the refusals began.
TEST_F(AuthHttpTest, LoginAttemptsAreRateLimited) {
  Client c = signed_in_client(service, "limit@example.com");
  int last = 0;
  for (int i = 0; i < 11; ++i)
    last = c.post("/api/auth/login", {{"email", "limit@example.com"}, {"password", "wrong password"}}).status;
  EXPECT_EQ(last, 429);
  // Even the right password is refused now; otherwise guessing could go on and a hit would still
  // show.
  auto r = c.post("/api/auth/login", {{"email", "limit@example.com"}, {"password", "correct horse battery"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json()["detail"], "登录尝试过于频繁，请稍后再试。");
  // The refusal is temporary: once enough time has passed, the same login succeeds.
  service.shift_clock(16min);
  EXPECT_EQ(c.post("/api/auth/login", {{"email", "limit@example.com"}, {"password", "correct horse battery"}}).status,
            200);
}

// Sixty login attempts a minute per client address. Behind proxies named
// with --trusted-proxies the client is the address their X-Forwarded-For
// gives (read from the right, past the named proxies); from anyone else the
// header changes nothing.
TEST(ClientAddressHttpTest, LoginLimitCountsTheClientBehindTrustedProxies) {
  // Each attempt of a batch uses another address, nobody0, nobody1 and so on, so that the limit
  // per account stays out of the way and only the one per client can answer 429. Every batch
  // starts at nobody0 again, but that makes just a few tries for it in all.
  auto attempts = [](Client& c, int n, const std::string& forwarded_for) {
    std::vector<int> statuses;
    for (int i = 0; i < n; ++i)
      statuses.push_back(
          c.request("POST", "/api/auth/login",
                    json{{"email", "nobody" + std::to_string(i) + "@example.com"}, {"password", "wrong password"}},
                    {{"X-Forwarded-For", forwarded_for}})
              .status);
    return statuses;
  };
  // Counts only the 429s; the other attempts fail as ordinary wrong logins.
  auto refused = [](const std::vector<int>& statuses) { return std::count(statuses.begin(), statuses.end(), 429); };

  Service behind({"--trusted-proxies", "10.9.0.0/16, 127.0.0.1"});
  behind.start();
  Client c(behind);
  EXPECT_EQ(refused(attempts(c, 60, "203.0.113.7")), 0);
  EXPECT_EQ(refused(attempts(c, 1, "203.0.113.7")), 1);
  // Another client; a made-up address left of the proxies' own changes nothing.
  EXPECT_EQ(refused(attempts(c, 1, "203.0.113.8")), 0);
  EXPECT_EQ(refused(attempts(c, 1, "198.51.100.1, 203.0.113.7, 10.9.4.4")), 1);
  EXPECT_EQ(refused(attempts(c, 1, "not an address, 203.0.113.9")), 0);

  Service exposed;
  exposed.start();
  Client d(exposed);
  // No proxy is named here, so all attempts count for the connecting address: 60 pass and the 61st
  // is refused.
  const auto direct = attempts(d, 61, "203.0.113.7");
  EXPECT_EQ(refused(direct), 1);
  EXPECT_EQ(direct.back(), 429);
  // Another address in the header does not give a fresh allowance.
  EXPECT_EQ(refused(attempts(d, 1, "203.0.113.8")), 1);
}

// Signed in, so that the note routes get as far as checking the input instead of answering 401.
// The cases cover broken JSON, wrong types, missing fields, a date that does not exist and a title
// of 301 characters; an unsupported content type gives 415 and an unknown route 404.
TEST_F(AuthHttpTest, MalformedInputIsRefusedWithDetail) {
  Client c = signed_in_client(service, "bad@example.com");
  struct Case {
    const char* method;
    const char* path;
    // A std::string, unlike the literals above, because one row assembles its body at run time.
    std::string body;
    std::string type;
    int want;
  } cases[] = {
      {"POST", "/api/auth/register", "{not json", "application/json", 422},
      {"POST", "/api/auth/register", R"({"username":"a","email":"x@y.z","password":"short"})", "application/json", 422},
      {"POST", "/api/auth/register", R"({"username":"","email":"x@y.z","password":"long enough pw"})",
       "application/json", 422},
      {"POST", "/api/auth/register", R"({"username":"a","email":"not-an-address","password":"long enough pw"})",
       "application/json", 422},
      {"POST", "/api/auth/login", R"({"email":5,"password":[]})", "application/json", 422},
      {"POST", "/api/auth/login", R"("just a string")", "application/json", 422},
      {"POST", "/api/auth/login", "email=a", "application/x-www-form-urlencoded", 415},
      {"POST", "/api/auth/verify-email", R"({"token":null})", "application/json", 422},
      {"PUT", "/api/auth/session-preferences", R"({"web":2,"mobile_app":7,"desktop_app":7})", "application/json", 422},
      {"PUT", "/api/auth/editor-preferences", R"({"body":{"line_height":"tall"}})", "application/json", 422},
      {"PUT", "/api/auth/editor-preferences", "[]", "application/json", 422},
      {"POST", "/api/notes", R"({"title":"t","note_date":"2026-02-30"})", "application/json", 422},
      {"POST", "/api/notes", R"({"title":")" + std::string(301, 'x') + R"(","note_date":"2026-01-05"})",
       "application/json", 422},
      {"PATCH", "/api/notes/abc", R"({"title":"t"})", "application/json", 422},
      {"PATCH", "/api/notes/abc", R"({"expected_rev":"one"})", "application/json", 422},
      {"GET", "/api/notes?note_date=tomorrow", "", "", 422},
      {"GET", "/api/notes/recent?limit=-1", "", "", 422},
      {"GET", "/api/notes/calendar/2026/13", "", "", 422},
      {"GET", "/api/notes/search?start_date=2026-1-1", "", "", 422},
      {"DELETE", "/api/notes/abc", "", "", 422},
      {"GET", "/api/no/such/route", "", "", 404},
  };
  for (const auto& cs : cases) {
    // Sends body and content type as given, since a JSON helper could not produce the broken ones.
    auto r = c.request_raw(cs.method, cs.path, cs.body, cs.type);
    EXPECT_EQ(r.status, cs.want) << cs.method << " " << cs.path << " " << cs.body << " -> " << r.body;
    auto j = r.json();
    // ASSERT, because the lines below index into detail and need it to be there.
    ASSERT_TRUE(j.is_object() && j.contains("detail")) << cs.path << " " << r.body;
    if (r.status == 422) {
      ASSERT_TRUE(j["detail"].is_array()) << r.body;
      EXPECT_TRUE(j["detail"][0]["msg"].is_string());
    }
  }
  // An oversized body is refused before it is read.
  auto big = c.announce_body("POST", "/api/notes", 9 * 1024 * 1024);
  EXPECT_EQ(big.status, 413);
}

// The https origin is a setting only: the client reaches the service as in the other tests, and
// the cookie and the mail links must follow the configured origin. A desktop app's origin is
// allowed beside it.
TEST(AuthHttpsTest, SecureCookieBehindHttpsOrigin) {
  Service service({"--public-origin", "https://notes.example", "--allowed-origins", "mellora://localhost"});
  service.start();
  Client c(service);
  ASSERT_EQ(
      c.post("/api/auth/register", {{"username", "s"}, {"email", "s@example.com"}, {"password", "long enough pw"}})
          .status,
      200);
  // The link must lead to the public origin and not to the address the service listens on.
  EXPECT_EQ(service.mail_link("verify-email", "s@example.com").rfind("https://notes.example/#verify-email/", 0), 0u);
  ASSERT_EQ(c.post("/api/auth/verify-email", {{"token", service.mail_token("verify-email", "s@example.com")}}).status,
            200);
  auto login =
      c.request("POST", "/api/auth/login",
                json{{"email", "s@example.com"}, {"password", "long enough pw"}, {"client_platform", "desktop_app"}},
                {{"Origin", "mellora://localhost"}});
  ASSERT_EQ(login.status, 200);
  ASSERT_EQ(login.set_cookies.size(), 1u);
  // Browsers accept a __Host- cookie only when it is Secure, has Path=/ and names no Domain, so a
  // sibling domain cannot plant one.
  EXPECT_EQ(login.set_cookies[0].rfind("__Host-mellora_session=", 0), 0u);
  EXPECT_NE(login.set_cookies[0].find("; Secure"), std::string::npos);
  // The app's origin is another site, and browsers send a cookie along with such requests only
  // under SameSite=None, which in turn requires Secure.
  EXPECT_NE(login.set_cookies[0].find("SameSite=None"), std::string::npos);
  // For requests with credentials browsers do not accept a wildcard, so the header has to repeat
  // the exact origin.
  EXPECT_EQ(login.headers["access-control-allow-origin"], "mellora://localhost");
  EXPECT_EQ(login.headers["access-control-allow-credentials"], "true");
  EXPECT_EQ(c.get("/api/auth/me").status, 200);
}

}  // namespace
}  // namespace mellora::testing
