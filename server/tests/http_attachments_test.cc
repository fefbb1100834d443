// Black-box tests of the attachment routes against the real service binary on
// a temporary data directory.
// clang-format off
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange
// clang-format on
#include "service_fixture.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace fs = std::filesystem;
using nlohmann::json;

// Starts the real service binary once for the whole suite and drives attachment uploads and
// downloads over HTTP as two accounts, alice and bob. Each request opens its own connection and
// hands its answer back as a Reply; nothing is remembered between calls, so the tests pass the
// session cookie themselves. The tests share one data directory, and new_id gives each upload a
// fresh id unless a test repeats one on purpose. Where the HTTP answer does not show enough, a
// test reads the service's database directly. The purge test moves the service's clock through a
// file and has to put it back for the tests after it.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  // Counts how often a header was sent. The headers map keeps one value per name, so a header sent
  // twice shows up only here.
  int header_count(const std::string& name) const { return static_cast<int>(all.count(name)); }
  std::multimap<std::string, std::string> all;
  // With exceptions off, a body that is not JSON gives a discarded value instead of throwing from
  // the parser.
  json body_json() const { return json::parse(body, nullptr, false); }
};

// The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
// plain char above 0x7f can be.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One running service with its own data directory and clock offset file.
class Service {
 public:
  // Forks, turns the child into the service and returns once the service answers. The port, the
  // directory and the clock file path are settled before the fork, so parent and child agree on
  // them.
  Service() {
    // Process id plus clock ticks keep this directory apart from those of other runs on the same
    // machine.
    dir_ = fs::temp_directory_path() / ("mellora-attach-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    // Only the path is set here. The file appears with the first shift_clock_days, so the service
    // starts without an offset.
    clock_file_ = dir_ / "clock-offset";
    port_ = free_port();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("MELLORA_TEST_CLOCK_OFFSET_FILE", clock_file_.c_str(), 1);
      std::string listen = "127.0.0.1:" + std::to_string(port_);
      std::string origin = "http://" + listen;
      std::string log = (dir_ / "service.log").string();
      // Both streams go to one log. The second open appends, because opening with "w" again would
      // cut off what stdout had written. _Exit leaves without running the exit handlers and
      // destructors the child copied from the test process.
      if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) std::_Exit(126);
      std::vector<std::string> args = {MELLORA_SERVER_BIN, "--listen", listen,         "--data-dir",  dir_.string(),
                                       "--public-origin",  origin,     "--static-dir", dir_.string(), "--test-mode"};
      for (const auto& a : database_.args()) args.push_back(a);
      // These pointers refer into the strings of args, so args must not grow or change from here
      // to execv.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(MELLORA_SERVER_BIN, argv.data());
      // Reached only when execv failed; on success the service has replaced this process.
      std::_Exit(127);
    }
    // Up to 300 tries with 50 ms between them: about 15 seconds for the service to come up.
    for (int i = 0; i < 300; ++i) {
      try {
        // Any status will do, a signed-out 401 included, since it proves the service is listening.
        // Until then the connection is refused and request throws, which the catch below turns
        // into another try.
        if (request("GET", "/api/auth/me").status != 0) return;
      } catch (...) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "service did not start";
  }
  ~Service() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting for the exit reaps the child and makes sure it no longer writes to the directory
      // when that is removed.
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Sends one blocking request on a new connection. A failed connect or an unreadable answer
  // throws; an error status comes back as an ordinary Reply.
  Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                const std::map<std::string, std::string>& headers = {}) const {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    bhttp::request<bhttp::string_body> req(bhttp::string_to_verb(method), target, 11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    // set replaces a field of the same name, so a caller's header wins over the Host above. An
    // empty value is still sent as a header.
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // Derives Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
    // The service may refuse (413) and close before the whole body is sent:
    // read its answer all the same.
    beast::error_code write_error;
    bhttp::write(stream, req, write_error);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // Beast's default limit for a response body is 8 MiB, less than the 20 MiB an attachment may
    // have.
    parser.body_limit(64u * 1024 * 1024);
    bhttp::read(stream, buffer, parser);
    auto res = parser.release();
    Reply reply;
    reply.status = res.result_int();
    reply.body = res.body();
    for (const auto& field : res) {
      std::string name = lower(std::string(field.name_string()));
      // A repeated header overwrites the earlier value here, while all keeps both.
      reply.headers[name] = std::string(field.value());
      reply.all.emplace(name, std::string(field.value()));
    }
    beast::error_code ec;
    // The service may have closed the connection already, so an error here means nothing.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    return reply;
  }

  // Registers, verifies and signs in an account; returns its cookie header.
  std::string account(const std::string& name) {
    std::string email = name + "@example.test";
    json reg = {{"username", name}, {"email", email}, {"password", "correct horse battery"}};
    auto r = request("POST", "/api/auth/register", reg.dump(), {{"Content-Type", "application/json"}});
    EXPECT_LT(r.status, 300u) << r.body;
    // Login needs a verified address, and the token for that exists only in the mail.
    std::string token = mailed_token(email);
    r = request("POST", "/api/auth/verify-email", json{{"token", token}}.dump(),
                {{"Content-Type", "application/json"}});
    EXPECT_LT(r.status, 300u) << r.body;
    json login = {
        {"email", email}, {"password", "correct horse battery"}, {"device_label", "test"}, {"client_platform", "web"}};
    r = request("POST", "/api/auth/login", login.dump(), {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200u) << r.body;
    auto cookie = r.headers["set-cookie"];
    // Keeps name=value and drops the attributes: "mellora_session=abc; HttpOnly" becomes
    // "mellora_session=abc", which is the form a Cookie header takes.
    return cookie.substr(0, cookie.find(';'));
  }

  // Writes the whole offset in seconds and replaces the last one: 29 days is 2505600, and a later
  // call with 31 means 31 days from real time, not 60. The temporary stream closes at the end of
  // the statement, so the value is on disk before the next request.
  void shift_clock_days(int days) { std::ofstream(clock_file_) << (static_cast<long long>(days) * 86400); }

  fs::path database() const { return dir_ / "mellora.db"; }
  // One column of one row of the service's database (SQLite in WAL mode is
  // readable while it runs).
  std::string query_text(const std::string& sql) const { return database_.query_text(sql, database().string()); }

 private:
  // Polls the outbox for up to 100 rounds of 50 ms, about 5 seconds. Files come in no fixed order,
  // so this suits an address with a single verification mail, as each account here has. A timeout
  // records a failure and returns an empty token.
  std::string mailed_token(const std::string& email) {
    std::regex link("#verify-email/([A-Za-z0-9_-]+)");
    for (int i = 0; i < 100; ++i) {
      if (fs::exists(dir_ / "outbox"))
        for (const auto& f : fs::directory_iterator(dir_ / "outbox")) {
          std::ifstream in(f.path());
          std::stringstream text;
          text << in.rdbuf();
          std::smatch m;
          std::string s = text.str();
          // The outbox holds the mails of all accounts, so the address has to match as well as the
          // link.
          if (s.find(email) != std::string::npos && std::regex_search(s, m, link)) return m[1];
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no verification mail for " << email;
    return "";
  }
  // Port 0 lets the system pick a free port. The acceptor closes on return, which releases the
  // port for the service to bind.
  static unsigned short free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
  }

  // Built before the constructor body runs, because the child takes its command line arguments
  // from it.
  mellora::testing::TestDatabase database_;
  fs::path dir_;
  fs::path clock_file_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

// One service and two signed-in accounts serve all tests of the suite, so a test must leave the
// clock and both sessions usable for the next.
class AttachmentRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new Service();
    alice_ = service_->account("alice");
    bob_ = service_->account("bob");
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // Without a name no X-File-Name header is sent at all, which the service treats as a pasted
  // image. That differs from sending an empty name.
  static Reply put(const std::string& cookie, const std::string& upload_id, const std::string& bytes,
                   const std::string& type, const std::optional<std::string>& name = std::nullopt) {
    std::map<std::string, std::string> h{{"Cookie", cookie}, {"Content-Type", type}};
    if (name) h["X-File-Name"] = *name;
    return service_->request("PUT", "/api/attachments/staging/" + upload_id, bytes, h);
  }
  static Reply get(const std::string& cookie, const std::string& url) {
    return service_->request("GET", url, "", {{"Cookie", cookie}});
  }
  // The counter fills the last group, so the first id ends in 000000000001. The result has 36
  // characters and fits the buffer with its terminator.
  static std::string new_id() {
    static int n = 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", ++n);
    return buf;
  }

  static Service* service_;
  static std::string alice_;
  static std::string bob_;
};

Service* AttachmentRoutes::service_ = nullptr;
std::string AttachmentRoutes::alice_;
std::string AttachmentRoutes::bob_;

// The four bytes above 0x7f are not valid UTF-8, so any handling of the body as text would change
// them and fail the comparison.
const std::string kPdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

TEST_F(AttachmentRoutes, UploadThenDownloadTheSameBytes) {
  // The file name travels percent-encoded as UTF-8: %E6%8A%A5 is 报 and %E5%91%8A is 告.
  auto up = put(alice_, new_id(), kPdf, "application/pdf", "%E6%8A%A5%E5%91%8A.PDF");
  ASSERT_EQ(up.status, 201u) << up.body;
  auto answer = up.body_json();
  std::string url = answer["url"];
  EXPECT_TRUE(std::regex_match(url, std::regex("/api/attachments/[0-9a-f-]{36}")));
  EXPECT_EQ(answer["filename"], "报告.PDF");
  EXPECT_EQ(answer["size"], kPdf.size());
  EXPECT_TRUE(answer["note_id"].is_null());

  auto down = get(alice_, url);
  ASSERT_EQ(down.status, 200u);
  EXPECT_EQ(down.body, kPdf);
  EXPECT_EQ(down.headers["content-type"], "application/pdf");
  // The plain filename gets one underscore for each character outside ASCII, not for each byte, so
  // 报告 (six bytes) becomes "__". The filename* form carries the full name.
  EXPECT_EQ(down.headers["content-disposition"],
            "attachment; filename=\"__.PDF\"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.PDF");
  EXPECT_EQ(down.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(down.header_count("x-content-type-options"), 1);
}

// A client that lost the answer can send its upload again. The repeat gets 200 instead of 201 with
// the first URL, and its new bytes "two" are dropped. The same id from bob is a separate upload.
TEST_F(AttachmentRoutes, UploadIdIsTheIdempotencyKeyPerAccount) {
  std::string id = new_id();
  auto first = put(alice_, id, "one", "text/plain", "a.txt");
  auto again = put(alice_, id, "two", "text/plain", "b.txt");
  auto other = put(bob_, id, "three", "text/plain", "c.txt");
  ASSERT_EQ(first.status, 201u);
  ASSERT_EQ(again.status, 200u);
  ASSERT_EQ(other.status, 201u);
  EXPECT_EQ(first.body_json()["url"], again.body_json()["url"]);
  EXPECT_NE(first.body_json()["url"], other.body_json()["url"]);
  EXPECT_EQ(get(alice_, first.body_json()["url"]).body, "one");
  EXPECT_EQ(get(bob_, other.body_json()["url"]).body, "three");
}

TEST_F(AttachmentRoutes, OnlyTheOwnerReadsAnAttachment) {
  auto up = put(alice_, new_id(), "secret", "text/plain", "s.txt");
  std::string url = up.body_json()["url"];
  // Another account gets the same 404 as for an attachment that does not exist, so the answer does
  // not tell that it does.
  EXPECT_EQ(get(bob_, url).status, 404u);
  EXPECT_EQ(get(bob_, url).body_json()["detail"], "附件不存在。");
  EXPECT_EQ(service_->request("GET", url).status, 401u);
  EXPECT_EQ(get(alice_, "/api/attachments/not-a-uuid").status, 404u);
  // A well-formed id that no upload has, next to the malformed one above: both are simply not
  // found.
  EXPECT_EQ(get(alice_, "/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950e").status, 404u);
  EXPECT_EQ(put("", new_id(), "x", "text/plain", "x.txt").status, 401u);
}

TEST_F(AttachmentRoutes, ACopyIsRevalidatedAndOnlyTheOwnerIsToldItIsCurrent) {
  auto up = put(alice_, new_id(), "pixels", "text/plain", "p.txt");
  std::string url = up.body_json()["url"];
  auto first = get(alice_, url);
  ASSERT_EQ(first.status, 200u);
  const std::string etag = first.headers["etag"];
  // The tag is the attachment's id in quotes, taken from the last part of the URL.
  EXPECT_EQ(etag, "\"" + url.substr(url.rfind('/') + 1) + "\"");
  EXPECT_EQ(first.headers["cache-control"], "private, no-cache");
  EXPECT_EQ(first.header_count("cache-control"), 1);

  struct Case {
    const char* name;
    std::string cookie;
    std::string if_none_match;
    unsigned status;
  };
  // The matching tag also comes from bob and from nobody. Their 404 and 401 show that access is
  // decided before the tag is compared; a 304 would confirm that the attachment exists.
  const Case cases[] = {
      {"owner, same tag", alice_, etag, 304},
      {"owner, weak tag in a list", alice_, "\"other\", W/" + etag, 304},
      {"owner, any", alice_, "*", 304},
      {"owner, another tag", alice_, "\"other\"", 200},
      {"another account, same tag", bob_, etag, 404},
      {"signed out, same tag", "", etag, 401},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> h{{"If-None-Match", c.if_none_match}};
    // The signed-out case sends no Cookie header rather than an empty one.
    if (!c.cookie.empty()) h["Cookie"] = c.cookie;
    auto r = service_->request("GET", url, "", h);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 304) EXPECT_TRUE(r.body.empty()) << c.name;
    if (c.status == 200) EXPECT_EQ(r.body, "pixels") << c.name;
  }
  // Other service answers stay uncached.
  EXPECT_EQ(get(alice_, "/api/auth/me").headers["cache-control"], "no-store");
}

// 20 MiB is 20971520 bytes: exactly that is stored, one byte more gets 413.
TEST_F(AttachmentRoutes, SizeLimitIsExactlyTwentyMiB) {
  const std::size_t limit = 20u * 1024 * 1024;
  EXPECT_EQ(put(alice_, new_id(), std::string(limit, 'z'), "application/octet-stream", "big.bin").status, 201u);
  EXPECT_EQ(put(alice_, new_id(), std::string(limit + 1, 'z'), "application/octet-stream", "big.bin").status, 413u);
  auto empty = put(alice_, new_id(), "", "text/plain", "e.txt");
  EXPECT_EQ(empty.status, 422u);
  // A 422 for a bad value carries a list of messages, while the 415 and 404 answers carry plain
  // text.
  EXPECT_EQ(empty.body_json()["detail"][0]["msg"], "不能添加空文件。");
}

TEST_F(AttachmentRoutes, TypeChecks) {
  struct Case {
    std::string type;
    std::optional<std::string> name;
    unsigned status;
    std::string detail;
  };
  // The checks rest on the declared type and the name, since the bytes are "data" in each row.
  // Extensions compare without regard to case, a missing name allows only the listed image types,
  // and "%E6%8A" is two bytes of a three-byte UTF-8 character, so it cannot be decoded.
  const Case cases[] = {
      {"image/png", "photo.jpg", 415, "文件扩展名与文件类型不匹配。"},
      {"text/plain", "a.md", 201, ""},
      {"image/pjpeg", "a.JPG", 201, ""},
      {"application/octet-stream", "a.docx", 201, ""},
      {"image/bmp", std::nullopt, 415, "仅支持粘贴 PNG、JPEG、GIF 或 WebP 图片。"},
      {"image/webp", std::nullopt, 201, ""},
      {"", "a.txt", 415, "附件类型无效。"},
      {"text/plain", "%E6%8A", 422, ""},
  };
  for (const auto& c : cases) {
    auto r = put(alice_, new_id(), "data", c.type, c.name);
    EXPECT_EQ(r.status, c.status) << c.type << " " << c.name.value_or("-") << ": " << r.body;
    if (!c.detail.empty()) EXPECT_EQ(r.body_json()["detail"], c.detail);
  }
}

TEST_F(AttachmentRoutes, AnythingABrowserCouldRunIsADownload) {
  struct Case {
    std::string name;
    std::string type;
    std::string served_type;
    bool inline_disposition;
  };
  // Types a browser might execute are stored but served as application/octet-stream, whichever
  // type the upload declared. Only the image and the plain text are shown inline.
  const Case cases[] = {
      {"page.html", "text/html", "application/octet-stream", false},
      {"page.html", "application/octet-stream", "application/octet-stream", false},
      {"logo.svg", "image/svg+xml", "application/octet-stream", false},
      {"feed.xml", "text/xml", "application/octet-stream", false},
      {"notes.md", "text/markdown", "text/markdown", false},
      // The browser's PDF viewer runs a PDF's own scripts.
      {"report.pdf", "application/pdf", "application/pdf", false},
      {"a.png", "image/png", "image/png", true},
      {"a.txt", "text/plain", "text/plain", true},
  };
  for (const auto& c : cases) {
    auto up = put(alice_, new_id(), "<script>alert(1)</script>", c.type, c.name);
    ASSERT_EQ(up.status, 201u) << c.name << ": " << up.body;
    auto down = get(alice_, up.body_json()["url"]);
    EXPECT_EQ(down.headers["content-type"], c.served_type) << c.name;
    // rfind with position 0 matches only at the start, so this tests the prefix.
    EXPECT_EQ(down.headers["content-disposition"].rfind(c.inline_disposition ? "inline;" : "attachment;", 0), 0u)
        << c.name << ": " << down.headers["content-disposition"];
    EXPECT_NE(down.headers["content-security-policy"].find("sandbox"), std::string::npos) << c.name;
    EXPECT_EQ(down.headers["x-content-type-options"], "nosniff");
  }
}

TEST_F(AttachmentRoutes, ASavedBodyTiesTheAttachmentToItsNoteInTheChangeLog) {
  // No name is given, so this counts as a pasted image.
  auto up = put(alice_, new_id(), "img", "image/png");
  std::string url = up.body_json()["url"];
  std::string id = url.substr(url.rfind('/') + 1);
  json note = {{"title", "带图"}, {"note_date", "2026-01-05"}, {"body_md", "![粘贴的图片](" + url + ")"}};
  auto created =
      service_->request("POST", "/api/notes", note.dump(), {{"Cookie", alice_}, {"Content-Type", "application/json"}});
  ASSERT_LT(created.status, 300u) << created.body;
  std::string note_id = created.body_json()["id"];
  EXPECT_EQ(service_->query_text("SELECT note_id FROM attachments WHERE id = '" + id + "'"), note_id);
  EXPECT_EQ(
      service_->query_text("SELECT count(*) FROM change_log WHERE entity = 'attachment' AND entity_id = '" + id + "'"),
      "1");
  // A later change of another note's body ties an upload as well.
  auto later = put(alice_, new_id(), "doc", "text/plain", "later.txt");
  std::string later_url = later.body_json()["url"];
  std::string later_id = later_url.substr(later_url.rfind('/') + 1);
  json plain = {{"title", "后加附件"}, {"note_date", "2026-01-05"}, {"body_md", "正文"}};
  auto second =
      service_->request("POST", "/api/notes", plain.dump(), {{"Cookie", alice_}, {"Content-Type", "application/json"}});
  std::string second_id = second.body_json()["id"];
  // query_text returns the text "<null>" for an SQL NULL: the upload belongs to no note yet.
  EXPECT_EQ(service_->query_text("SELECT note_id FROM attachments WHERE id = '" + later_id + "'"), "<null>");
  // A PATCH must name the revision it was based on, here the one the create answer returned.
  json patch = {{"expected_rev", second.body_json()["rev"]}, {"body_md", "正文 [later.txt](" + later_url + ")"}};
  auto patched = service_->request("PATCH", "/api/notes/" + second_id, patch.dump(),
                                   {{"Cookie", alice_}, {"Content-Type", "application/json"}});
  ASSERT_LT(patched.status, 300u) << patched.body;
  EXPECT_EQ(service_->query_text("SELECT note_id FROM attachments WHERE id = '" + later_id + "'"), second_id);

  // Another account's body naming the same address takes nothing.
  json theirs = {{"title", "x"}, {"note_date", "2026-01-05"}, {"body_md", "[x](" + url + ")"}};
  service_->request("POST", "/api/notes", theirs.dump(), {{"Cookie", bob_}, {"Content-Type", "application/json"}});
  // The attachment still belongs to alice's note, although bob's note links to it later.
  EXPECT_EQ(service_->query_text("SELECT note_id FROM attachments WHERE id = '" + id + "'"), note_id);
}

TEST_F(AttachmentRoutes, UnreferencedUploadsArePurgedAfterTheGracePeriod) {
  auto kept = put(alice_, new_id(), "kept", "text/plain", "kept.txt");
  auto dropped = put(alice_, new_id(), "dropped", "text/plain", "dropped.txt");
  std::string kept_url = kept.body_json()["url"];
  std::string dropped_url = dropped.body_json()["url"];
  json note = {{"title", "附件"}, {"note_date", "2026-01-06"}, {"body_md", "[kept.txt](" + kept_url + ")"}};
  ASSERT_LT(
      service_->request("POST", "/api/notes", note.dump(), {{"Cookie", alice_}, {"Content-Type", "application/json"}})
          .status,
      300u);

  std::string dropped_id = dropped_url.substr(dropped_url.rfind('/') + 1);
  std::string kept_id = kept_url.substr(kept_url.rfind('/') + 1);
  auto count = [&](const std::string& id) {
    return service_->query_text("SELECT count(*) FROM attachments WHERE id = '" + id + "'");
  };

  // Sessions do not live for weeks: a fresh account's upload runs the purge.
  service_->shift_clock_days(29);
  put(service_->account("carol29"), new_id(), "x", "text/plain", "x.txt");
  EXPECT_EQ(count(dropped_id), "1");

  // Needs another new account: carol29's address is taken, and her session is not relied on two
  // days later.
  service_->shift_clock_days(31);
  put(service_->account("carol31"), new_id(), "x", "text/plain", "x.txt");
  EXPECT_EQ(count(dropped_id), "0");
  // As old as the dropped one, but a note's body refers to it, so age alone does not remove it.
  EXPECT_EQ(count(kept_id), "1");
  EXPECT_EQ(get(alice_, kept_url).status, 401u);  // alice's session has run out meanwhile
  // The service is shared, and with the offset left at 31 days alice's cookie would be refused in
  // any test that runs after this one.
  service_->shift_clock_days(0);
}

}  // namespace
