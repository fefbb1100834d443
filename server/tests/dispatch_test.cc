/*
 * Runs requests through the dispatcher and the static file handler in process, without a socket.
 * DispatchTest opens a fresh SQLite database, builds the context around it and registers small
 * routes; its tests then look at status codes, cross-origin headers, delayed answers and early
 * admission by session. StaticFilesTest lays out a small site in a temporary directory and checks
 * caching, compression and that paths stay inside the served roots.
 */
#include "app/dispatch.h"

#include "app/service_stores.h"
#include "auth/auth_routes.h"
#include "auth/session_auth.h"
#include "core/crypto.h"
#include "http/static_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace mellora {
namespace {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

TEST(StatusResponse, MapsCodesAndDetail) {
  struct Case {
    Status s;
    unsigned code;
    std::string body;
  } cases[] = {
      {Status::NotFound("没有"), 404, R"({"detail":"没有"})"},
      {Status::Conflict("冲突").with_detail({{"message", "冲突"}, {"note_id", "n1"}}), 409,
       R"({"detail":{"message":"冲突","note_id":"n1"}})"},
      {Status::Invalid("错"), 422, R"({"detail":[{"msg":"错","type":"value_error"}]})"},
      {Status::BadRequest("无效"), 400, R"({"detail":"无效"})"},
      {Status::Unauthorized("未登录"), 401, R"({"detail":"未登录"})"},
      {Status::TooMany("慢"), 429, R"({"detail":"慢"})"},
      {Status::Internal("SELECT secret FROM x failed"), 500, R"({"detail":"服务器内部错误，请稍后重试。"})"},
  };
  for (const auto& c : cases) {
    Response r = status_response(c.s);
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(r.body, c.body);
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest()
      : store(open_store()),
        mailer(fs::path(::testing::TempDir()) / "dispatch_outbox"),
        hasher(PasswordHasher::fast_for_tests()),
        ctx{config, *store.accounts, *store.sessions, *store.notes, clock, mailer, hasher, limiter, store.pool} {}
  // Called from the constructor's initialiser list, while the later members do not exist yet,
  // hence static. The random directory name gives each test its own database, so rows left by one
  // test cannot affect another.
  static ServiceStores open_store() {
    init_crypto();
    auto dir = fs::path(::testing::TempDir()) / ("dispatch_" + random_uuid());
    fs::create_directories(dir);
    return std::move(*open_service_stores((dir / "m.db").string(), 1));
  }
  // The origins are set after ctx was built from config, and the cross-origin test counts on them,
  // so ctx must see the member itself and not an earlier copy. The upload route takes a raw body
  // and so accepts a content type that the echo route refuses.
  void SetUp() override {
    config.public_origin = "http://127.0.0.1:8080";
    config.allowed_origins = {"mellora://localhost"};
    router.add("POST", "/api/echo", [](Request& r) { return Response::json(200, {{"body", r.body}}); });
    router.add("GET", "/api/echo", [](Request&) { return Response::json(200, {{"ok", true}}); });
    router.add("PUT", "/api/upload", [](Request&) { return Response::no_content(); },
               {.body_limit = 1024, .raw_body = true});
  }
  // Tests write header names in lower case, the form the dispatcher looks them up in.
  Response send(const std::string& method, const std::string& path, std::map<std::string, std::string> headers,
                const std::string& body = "") {
    Request r;
    r.method = method;
    r.path = path;
    r.headers = std::move(headers);
    r.body = body;
    return handle_request(ctx, router, r);
  }
  // Returns the first header whose name matches exactly, case included, or nullopt.
  static std::optional<std::string> header(const Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return std::nullopt;
  }
  Config config;
  Clock clock;
  RateLimiter limiter;
  ServiceStores store;
  OutboxMailer mailer;
  PasswordHasher hasher;
  // Members are initialised in the order they are declared, whatever the constructor's list says.
  // ctx must stay below the config, clock, limiter, store, mailer and hasher it is built from.
  AppContext ctx;
  http::Router router;
};

// An Origin that equals the request's own Host is still refused: a foreign name made to resolve to
// this server makes the two agree, so only configured origins count. A foreign read without a
// cross-site mark is answered, but with no CORS headers, and the browser then keeps the body from
// the calling page.
TEST_F(DispatchTest, CrossOriginRules) {
  const std::string json = "application/json";
  struct Case {
    const char* name;
    std::string method;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned want;
    bool cors;
  } cases[] = {
      {"same origin, no Origin", "POST", {{"content-type", json}}, "{}", 200, false},
      {"public origin", "POST", {{"origin", "http://127.0.0.1:8080"}, {"content-type", json}}, "{}", 200, true},
      {"desktop host origin", "POST", {{"origin", "mellora://localhost"}, {"content-type", json}}, "{}", 200, true},
      {"origin of own Host (a rebound name)",
       "POST",
       {{"origin", "http://evil.example"}, {"host", "evil.example"}, {"content-type", json}},
       "{}",
       403,
       false},
      {"preflight from own Host",
       "OPTIONS",
       {{"origin", "http://evil.example"}, {"host", "evil.example"}},
       "",
       403,
       false},
      {"foreign origin write", "POST", {{"origin", "http://evil.test"}, {"content-type", json}}, "{}", 403, false},
      {"foreign origin read", "GET", {{"origin", "http://evil.test"}}, "", 200, false},
      {"cross-site fetch without origin", "GET", {{"sec-fetch-site", "cross-site"}}, "", 403, false},
      {"cross-site from allowed origin",
       "GET",
       {{"sec-fetch-site", "cross-site"}, {"origin", "mellora://localhost"}},
       "",
       200,
       true},
      {"form post", "POST", {{"content-type", "application/x-www-form-urlencoded"}}, "a=1", 415, false},
      {"json with charset", "POST", {{"content-type", "application/json; charset=utf-8"}}, "{}", 200, false},
      {"raw upload", "PUT", {{"content-type", "image/png"}}, "PNG", 204, false},
      {"preflight allowed", "OPTIONS", {{"origin", "mellora://localhost"}}, "", 204, true},
      {"preflight foreign", "OPTIONS", {{"origin", "http://evil.test"}}, "", 403, false},
  };
  for (const auto& c : cases) {
    // PUT goes to the upload route and all else to echo. No route is registered for OPTIONS, so
    // preflights are settled by the dispatcher.
    Response r = send(c.method, c.method == "PUT" ? "/api/upload" : "/api/echo", c.headers, c.body);
    EXPECT_EQ(r.status, c.want) << c.name;
    EXPECT_EQ(header(r, "Access-Control-Allow-Credentials").has_value(), c.cors) << c.name;
    // The answer must name the caller's origin, because browsers reject a "*" here when
    // credentials are allowed.
    if (c.cors) EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), c.headers.at("origin")) << c.name;
    if (r.status >= 400) EXPECT_EQ(r.body.rfind("{\"detail\":", 0), 0u) << c.name;
  }
}

// The mail calls answer no sooner than a fixed time after they start, but
// the handler does not wait for it: the answer carries the time and the
// server holds it on a timer. Refusals for too many requests go out at once.
TEST_F(DispatchTest, MailCallsLeaveTheirDelayToTheServer) {
  register_auth_routes(router, ctx);  // not in test mode: the delays apply
  struct Case {
    const char* path;
    std::string body;
    std::chrono::milliseconds floor;
  } cases[] = {
      {"/api/auth/register", R"({"username":"a","email":"a@example.com","password":"twelve chars!"})",
       std::chrono::milliseconds(600)},
      {"/api/auth/forgot-password", R"({"email":"a@example.com"})", std::chrono::milliseconds(300)},
      {"/api/auth/resend-verification", R"({"email":"a@example.com"})", std::chrono::milliseconds(300)},
      {"/api/auth/register", "not json", std::chrono::milliseconds(600)},
  };
  const std::map<std::string, std::string> headers{{"content-type", "application/json"}};
  for (const auto& c : cases) {
    // Taken before the call, so the handler's own start cannot be earlier and the lower bound on
    // not_before holds exactly. The 100 ms above it allow for work done before the handler reads
    // the clock. Returning within half the floor, 300 ms for register, shows that nothing slept.
    auto start = std::chrono::steady_clock::now();
    Response r = send("POST", c.path, headers, c.body);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, c.floor / 2) << c.path;
    ASSERT_TRUE(r.not_before.has_value()) << c.path;
    EXPECT_GE(*r.not_before, start + c.floor) << c.path;
    EXPECT_LE(*r.not_before, start + c.floor + std::chrono::milliseconds(100)) << c.path;
  }
  // The per-client limit is checked before anything else and its refusal
  // is not held back.
  Response last;
  // Stops at the first 429; the cap of 40 makes a missing limit fail the test instead of looping
  // forever.
  for (int i = 0; i < 40 && last.status != 429; ++i) last = send("POST", "/api/auth/forgot-password", headers, "{}");
  EXPECT_EQ(last.status, 429u);
  EXPECT_FALSE(last.not_before.has_value());
}

TEST_F(DispatchTest, UnknownRouteAndMethod) {
  EXPECT_EQ(send("GET", "/api/nothing", {}).status, 404u);
  Response r = send("DELETE", "/api/echo", {});
  EXPECT_EQ(r.status, 405u);
  // Methods are listed in the order their routes were added, POST before GET.
  EXPECT_EQ(header(r, "Allow"), "POST, GET");
  // The upload route set its own limit of 1024 bytes; the echo route set none and gets the default
  // of 8 MiB.
  EXPECT_EQ(body_limit_for(router, "PUT", "/api/upload"), 1024u);
  EXPECT_EQ(body_limit_for(router, "POST", "/api/echo"), 8u * 1024 * 1024);
}

TEST_F(DispatchTest, HeadsAreSettledAtOnceOnlyWhenNoStoreReadIsNeeded) {
  router.add("POST", "/api/mine", [](Request&) { return Response::no_content(); });
  router.add("POST", "/api/open", [](Request&) { return Response::no_content(); }, {.needs_login = false});
  Account a;
  a.id = "a1";
  a.username = "a1";
  a.email = a.email_norm = "a1@x";
  a.password_hash = "h";
  a.created_at = "2026-01-01T00:00:00Z";
  ASSERT_TRUE(store.accounts->create_account(a).ok());
  const std::string token = "token-of-a1";
  // The session is stored under the SHA-256 of the token, while the cookie below carries the token
  // itself. The expiry in 2999 keeps it valid under the real clock.
  ASSERT_TRUE(
      store.sessions
          ->create_session({"s1", "a1", "laptop", "web", "2026-01-01T00:00:00.000Z", "2999-01-01T00:00:00.000Z"},
                           sha256_hex(token))
          .ok());
  http::ServerHooks hooks = server_hooks(ctx, router);
  auto head = [](const std::string& path, const std::string& cookie) {
    Request r;
    r.method = "POST";
    r.path = r.target = path;
    if (!cookie.empty()) r.headers["cookie"] = cookie;
    return r;
  };
  struct Case {
    const char* name;
    Request head;
    bool at_once;      // settled without the store
    unsigned refused;  // 0: admitted
  } cases[] = {
      {"open route", head("/api/open", ""), true, 0},
      {"no cookie", head("/api/mine", ""), true, 401},
      {"unknown session", head("/api/mine", "mellora_session=other"), false, 401},
      {"session not read yet", head("/api/mine", "mellora_session=" + token), false, 0},
  };
  // The order matters: the last case goes through admit, which reads the session from the store,
  // and the check after the loop relies on it being remembered.
  for (auto& c : cases) {
    auto at_once = hooks.admit_at_once(c.head);
    EXPECT_EQ(at_once.has_value(), c.at_once) << c.name;
    http::Admission admission = at_once ? std::move(*at_once) : hooks.admit(c.head);
    EXPECT_EQ(admission.refusal ? admission.refusal->status : 0u, c.refused) << c.name;
  }
  // Once read, the session is known at once, with the same verdict.
  Request again = head("/api/mine", "mellora_session=" + token);
  auto known = hooks.admit_at_once(again);
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->refusal);
  // A sign-out drops it: the store is asked again, and refuses.
  ASSERT_TRUE(store.sessions->delete_session("a1", "s1").ok());
  // Deleting the row is not enough, since a remembered session would still be admitted without a
  // store read. Forgetting comes second, as a request between the two steps could otherwise load
  // the row again.
  forget_sessions(ctx, "a1");
  EXPECT_FALSE(hooks.admit_at_once(again));
  auto refused = hooks.admit(again);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->status, 401u);
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and remove_all clears what
    // an earlier run with the same id may have left.
    root = fs::path(::testing::TempDir()) / ("mellora_static_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dist/assets");
    fs::create_directories(root / "downloads");
    write(root / "dist/index.html", "<html>index</html>");
    write(root / "dist/assets/app-1234.js", "js");
    write(root / "downloads/latest.json", "{}");
    // Lies outside both served directories and is reachable only by climbing out of them or
    // through the link made in dist.
    write(root / "secret.txt", "secret");
    fs::create_symlink(root / "secret.txt", root / "dist/link.txt");
    config.static_dir = (root / "dist").string();
    config.downloads_dir = (root / "downloads").string();
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the next request reads it.
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  // Sends no accept-encoding, so a served file comes back as a path in file and not as compressed
  // bytes.
  Response get(const std::string& path) {
    Request r;
    r.method = "GET";
    r.path = path;
    return http::serve_static(config, r);
  }
  static std::string cache(const Response& r) {
    for (const auto& [k, v] : r.headers)
      if (k == "Cache-Control") return v;
    return "";
  }
  fs::path root;
  Config config;
};

TEST_F(StaticFilesTest, ServesFilesWithCachingRules) {
  Response js = get("/assets/app-1234.js");
  ASSERT_TRUE(js.file);
  EXPECT_EQ(js.content_type, "text/javascript; charset=utf-8");
  // One year (365 * 86400 seconds) suits files under /assets, whose names change with their
  // content; the index keeps its name and must be revalidated.
  EXPECT_EQ(cache(js), "public, max-age=31536000, immutable");
  Response index = get("/");
  ASSERT_TRUE(index.file);
  EXPECT_EQ(index.file->filename(), "index.html");
  EXPECT_EQ(cache(index), "no-cache");
  Response route = get("/some/client/route");  // client-side route → index.html
  ASSERT_TRUE(route.file);
  EXPECT_EQ(route.file->filename(), "index.html");
  Response latest = get("/downloads/latest.json");
  ASSERT_TRUE(latest.file);
  EXPECT_EQ(latest.content_type, "application/json");
  EXPECT_EQ(get("/downloads/missing.exe").status, 404u);
  // A missing asset must not fall back to index.html, or the browser would be given HTML where it
  // asked for a script.
  EXPECT_EQ(get("/assets/missing.js").status, 404u);
}

TEST_F(StaticFilesTest, OfflineWorkerAndManifestAreRevalidated) {
  // A cached /sw.js would keep an installed worker, and so every page it
  // serves from its cache, on the old release.
  write(root / "dist/sw.js", "importScripts('workbox-1.js')");
  write(root / "dist/workbox-1.js", "lib");
  write(root / "dist/manifest.webmanifest", "{}");
  // workbox-1.js has a number in its name but lies outside /assets, so it does not get the
  // one-year rule.
  for (const char* path : {"/sw.js", "/workbox-1.js", "/manifest.webmanifest"}) {
    Response r = get(path);
    ASSERT_TRUE(r.file) << path;
    EXPECT_EQ(cache(r), "no-cache") << path;
  }
  EXPECT_EQ(get("/sw.js").content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/manifest.webmanifest").content_type, "application/manifest+json");
}

TEST_F(StaticFilesTest, NeverLeavesItsRoot) {
  // Covers plain dot segments, an encoded slash, a backslash and a symlink. Either a refusal or
  // the index fallback passes, as long as the secret file is not what comes back.
  for (const char* path : {"/../secret.txt", "/assets/../../secret.txt", "/downloads/../secret.txt",
                           "/downloads/..%2fsecret.txt", "/link.txt", "/downloads/..\\secret.txt"}) {
    Response r = get(path);
    if (r.file) EXPECT_EQ(r.file->filename(), "index.html") << path;  // only the client fallback
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
  }
  // Asks the resolver directly, because the index fallback above could hide which step turned the
  // path down.
  EXPECT_FALSE(http::resolve_under(config.static_dir, "/link.txt"));
  EXPECT_FALSE(http::resolve_under(config.downloads_dir, "/../secret.txt"));
}

TEST_F(StaticFilesTest, CompressesEachFileVersionOnce) {
  std::string js;
  for (int i = 0; js.size() < 20000; ++i) js += "const v" + std::to_string(i) + " = " + std::to_string(i * i) + ";\n";
  write(root / "dist/assets/big-1234.js", js);
  Request req;
  req.method = "GET";
  req.path = "/assets/big-1234.js";
  req.headers["accept-encoding"] = "gzip";
  Response first = http::serve_static(config, req);
  Response second = http::serve_static(config, req);
  ASSERT_TRUE(first.shared_body);
  EXPECT_FALSE(first.file);
  // Compares pointers, not contents: equal bytes from a second compression would fail.
  EXPECT_EQ(first.shared_body, second.shared_body);  // the cached bytes, not a new compression
  // These two bytes open every gzip stream.
  EXPECT_EQ(first.shared_body->substr(0, 2), "\x1f\x8b");

  // The added line also changes the file's size, so the two versions differ even if both writes
  // get the same timestamp.
  write(root / "dist/assets/big-1234.js", js + "// changed\n");
  Response third = http::serve_static(config, req);
  ASSERT_TRUE(third.shared_body);
  // first still holds the old bytes, so the new ones cannot have been placed at the same address.
  EXPECT_NE(third.shared_body, first.shared_body);
  EXPECT_GT(third.shared_body->size(), 0u);
}

// The last extension decides, without regard to case: a.MJS and a.js.map count as text. WOFF fonts
// are already compressed inside and gain nothing, while TTF and OTF do.
TEST(StaticFileKinds, CompressibleTypes) {
  for (const char* name : {"a.js", "a.MJS", "a.css", "index.html", "a.json", "site.webmanifest", "a.js.map", "a.txt",
                           "a.svg", "a.ttf", "a.otf"})
    EXPECT_TRUE(http::is_compressible(name)) << name;
  for (const char* name : {"a.png", "a.jpg", "a.jpeg", "a.woff2", "a.woff", "a.pdf", "a.zip", "a.gz", "a.exe", "noext"})
    EXPECT_FALSE(http::is_compressible(name)) << name;
}

TEST_F(StaticFilesTest, MissingClientGivesNotBuiltPage) {
  // Points at a directory that was not created, so even the index fallback has no file and a
  // built-in page is returned in the body.
  config.static_dir = (root / "nothing").string();
  Response r = get("/");
  EXPECT_FALSE(r.file);
  EXPECT_NE(r.body.find("尚未构建"), std::string::npos);
}

}  // namespace
}  // namespace mellora
