/*
 * Runs the server binary as a child process and talks to it over loopback HTTP. A Service shares
 * ownership of a TestDatabase, hands that database's arguments to the child in start() and learns
 * the chosen port from the child's log. A Client copies the port when it is built, so build it
 * after start(), or call use_port() after a restart. Mail tokens come from outbox files below the
 * data directory. Failed connections and reads come back as status 0.
 */
#include "service_fixture.h"

#include "core/crypto.h"
#include "db/pg_connection.h"
#include "db/sqlite_connection.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mellora::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

nlohmann::json HttpResult::json() const {
  // With exceptions off, a body that is not JSON gives a discarded value, which a test can detect
  // with is_discarded().
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j;
}

namespace {

const char* pg_socket_dir() {
  const char* dir = std::getenv("MELLORA_TEST_PG_SOCKET");
  // A variable that is set but empty counts as unset; both mean the SQLite run.
  return dir && *dir ? dir : nullptr;
}

// Why the PostgreSQL run cannot run here (pg_cluster.sh test-start found no
// server binaries), or "".
std::string pg_unavailable() {
  const char* dir = pg_socket_dir();
  if (!dir) return "";
  std::ifstream in(fs::path(dir) / "unavailable");
  std::string why;
  // When the file is missing the read fails and `why` stays empty, which callers take as an
  // available cluster.
  std::getline(in, why);
  return why;
}

// Skips every test of the PostgreSQL run when there is no cluster.
class PgAvailability : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string why = pg_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kPgAvailability =
    ::testing::AddGlobalTestEnvironment(new PgAvailability);

}  // namespace

// Both checks are needed, since pg_unavailable() also returns an empty string when no socket
// directory is set.
bool postgres_run() { return pg_socket_dir() && pg_unavailable().empty(); }

TestDatabase::TestDatabase(bool postgres_when_run) {
  // Leaving early keeps url_ and name_ empty, which is how postgres(), args() and the destructor
  // recognise SQLite.
  if (!postgres_when_run || !postgres_run()) return;
  const char* socket_dir = pg_socket_dir();
  init_crypto();
  socket_dir_ = socket_dir;
  name_ = "t_" + random_uuid().substr(0, 8) + random_uuid().substr(0, 8);
  db::PgConnection admin("postgresql:///postgres?host=" + socket_dir_ + "&user=mellora");
  admin.exec("CREATE DATABASE " + name_);
  url_ = "postgresql:///" + name_ + "?host=" + socket_dir_ + "&user=mellora";
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  // An exception leaving a destructor would end the whole test program.
  try {
    db::PgConnection admin("postgresql:///postgres?host=" + socket_dir_ + "&user=mellora");
    // A session can't drop the database it is connected to, hence the connection to postgres.
    // FORCE ends sessions still open on the dropped one.
    admin.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
  }
}

std::vector<std::string> TestDatabase::args() const {
  if (url_.empty()) return {};
  return {"--database", url_};
}

std::string TestDatabase::query_text(const std::string& sql, const std::string& sqlite_file) const {
  std::unique_ptr<db::Connection> c;
  if (postgres())
    c = std::make_unique<db::PgConnection>(url_);
  else
    c = std::make_unique<db::SqliteConnection>(sqlite_file, false);
  // The statement refers to *c, so c is declared first and destroyed last.
  db::Stmt st(*c, sql);
  if (!st.step()) return "<none>";
  auto v = st.opt_text(0);
  return v ? *v : "<null>";
}

Service::Service(std::vector<std::string> extra_args)
    : Service(std::make_shared<TestDatabase>(), std::move(extra_args)) {}

Service::Service(std::shared_ptr<TestDatabase> database, std::vector<std::string> extra_args)
    : database_(std::move(database)), extra_args_(std::move(extra_args)) {
  init_crypto();
  root_ = (fs::path(::testing::TempDir()) / ("mellora_service_" + random_uuid())).string();
  data_dir_ = root_ + "/data";
  clock_file_ = root_ + "/clock_offset";
  log_file_ = root_ + "/service.log";
  fs::create_directories(root_);
}

Service::~Service() {
  // The process ends before its files are deleted. database_ is released only after this body, so
  // its database isn't dropped while this process uses it.
  if (pid_ > 0) stop();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string Service::log() const {
  std::ifstream in(log_file_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The log is emptied first because on a restart the earlier run's listening line would match and
// give the old port. ASSERT_GE and FAIL return only from start(), so the calling test goes on
// after a failed start.
void Service::start() {
  { std::ofstream(log_file_, std::ios::trunc); }
  std::vector<std::string> args = {MELLORA_SERVER_BIN, "--listen",     "127.0.0.1:0",        "--data-dir",
                                   data_dir_,          "--static-dir", root_ + "/no-client", "--test-mode"};
  for (const auto& a : database_->args()) args.push_back(a);
  args.insert(args.end(), extra_args_.begin(), extra_args_.end());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(log_file_.c_str(), O_WRONLY | O_APPEND);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("MELLORA_TEST_CLOCK_OFFSET_FILE", clock_file_.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  pid_ = pid;
  // Wait for "listening on http://127.0.0.1:<port>".
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = log();
    auto pos = text.find("listening on http://127.0.0.1:");
    if (pos != std::string::npos) {
      auto start = pos + std::string("listening on http://127.0.0.1:").size();
      auto end = text.find_first_not_of("0123456789", start);
      // The log may be read halfway through a write. With "...:43" at the end of the text the port
      // could still become 4312, so the number counts only once a non-digit follows it.
      if (end != std::string::npos) {
        port_ = std::stoi(text.substr(start, end - start));
        return;
      }
    }
    int status;
    // WNOHANG makes this a poll. Once reaped, the pid may go to another process, so pid_ is reset
    // before stop() could signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      FAIL() << "service exited during start:\n" << log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // pid_ stays set here, so the destructor still stops the slow child.
  FAIL() << "service did not start:\n" << log();
}

// Returns the raw waitpid status, not the exit code: on Linux 0 for exit code 0 and 256 for exit
// code 1. Without a process it returns -1.
int Service::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

void Service::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void Service::shift_clock(std::chrono::seconds by) {
  // Offsets add up: shifts of 60 and then -10 leave 50 in the file. The file lies outside the data
  // directory and stays across restarts.
  clock_offset_ += by.count();
  std::string tmp = clock_file_ + ".tmp";
  std::ofstream(tmp, std::ios::trunc) << clock_offset_ << "\n";
  // A rename within one directory replaces the file in one step, so a reader sees the old offset
  // or the new one, not half a number.
  fs::rename(tmp, clock_file_);
}

std::string Service::mail_link(const std::string& kind, const std::string& email) const {
  fs::path outbox = fs::path(data_dir_) / "outbox";
  std::vector<fs::path> files;
  std::error_code ec;
  // With `ec`, a missing outbox gives an empty loop and so an empty result.
  for (const auto& e : fs::directory_iterator(outbox, ec))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  // The last match wins below, so "newest" means the file name that sorts last.
  std::sort(files.begin(), files.end());
  std::string found;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line, to, k, link;
    // Stops at the first blank line, so text in the mail's body can't pass for a header.
    while (std::getline(in, line) && !line.empty()) {
      if (line.rfind("To: ", 0) == 0) to = line.substr(4);
      if (line.rfind("Kind: ", 0) == 0) k = line.substr(6);
      if (line.rfind("Link: ", 0) == 0) link = line.substr(6);
    }
    if (to == email && k == kind) found = link;
  }
  return found;
}

std::string Service::mail_token(const std::string& kind, const std::string& email) const {
  std::string link = mail_link(kind, email);
  auto slash = link.rfind('/');
  return slash == std::string::npos ? "" : link.substr(slash + 1);
}

HttpResult Client::request(const std::string& method, const std::string& target,
                           const std::optional<nlohmann::json>& body,
                           const std::map<std::string, std::string>& headers) {
  if (body) return request_raw(method, target, body->dump(), "application/json", headers);
  return request_raw(method, target, "", "", headers);
}

HttpResult Client::request_raw(const std::string& method, const std::string& target, const std::string& raw_body,
                               const std::string& content_type, const std::map<std::string, std::string>& headers) {
  HttpResult out;
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
  if (ec) return out;  // status 0: no connection
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
  if (!cookie_.empty()) req.set(bhttp::field::cookie, cookie_);
  if (!content_type.empty()) req.set(bhttp::field::content_type, content_type);
  // Set after the defaults, so a caller's Host, Cookie or Content-Type replaces them.
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = raw_body;
  // Derives Content-Length from the body, so it has to follow the assignment above.
  req.prepare_payload();
  bhttp::write(stream, req, ec);
  if (ec) return out;
  beast::flat_buffer buf;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == "HEAD") parser.skip(true);  // Content-Length describes a body not sent
  bhttp::read(stream, buf, parser, ec);
  if (ec) return out;
  auto& res = parser.get();
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
    if (name == "set-cookie") {
      std::string v(f.value());
      out.set_cookies.push_back(v);
      // "sid=abc; Path=/" is stored as "sid=abc", while "sid=; Path=/" or a Max-Age=0 clears the
      // jar. Only one cookie is held, so a later Set-Cookie replaces an earlier one.
      std::string pair = v.substr(0, v.find(';'));
      bool cleared = pair.back() == '=' || v.find("Max-Age=0") != std::string::npos;
      cookie_ = cleared ? "" : pair;
    }
  }
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return out;
}

HttpResult Client::announce_body(const std::string& method, const std::string& target, std::uint64_t length) {
  HttpResult out;
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
  if (ec) return out;
  // Written by hand because Content-Length must promise bytes that are never sent. The answer's
  // headers and cookies are not taken over.
  std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     (cookie_.empty() ? "" : "Cookie: " + cookie_ + "\r\n") +
                     "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  asio::write(stream.socket(), asio::buffer(head), ec);
  if (ec) return out;
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(stream, buf, res, ec);
  if (ec) return out;
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  return out;
}

// Defined here to keep Boost out of the header. `ioc` comes before `stream`, which is built on it
// and must be destroyed first.
struct RawConnection::Impl {
  asio::io_context ioc;
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buf;
  bool connected = false;
};

RawConnection::RawConnection(int port) : impl_(std::make_unique<Impl>()) {
  beast::error_code ec;
  impl_->stream.expires_after(std::chrono::seconds(10));
  impl_->stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                        ec);
  impl_->connected = !ec;
}

RawConnection::~RawConnection() {
  beast::error_code ec;
  impl_->stream.socket().close(ec);
}

bool RawConnection::connected() const { return impl_->connected; }

bool RawConnection::send(const std::string& bytes) {
  beast::error_code ec;
  impl_->stream.expires_after(std::chrono::seconds(10));
  asio::write(impl_->stream.socket(), asio::buffer(bytes), ec);
  return !ec;
}

HttpResult RawConnection::read(std::chrono::seconds timeout) {
  HttpResult out;
  beast::error_code ec;
  impl_->stream.expires_after(timeout);
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // One read may take in bytes of the following answer; they stay in the connection's buffer for
  // the next call.
  bhttp::read(impl_->stream, impl_->buf, parser, ec);
  if (ec) return out;
  auto& res = parser.get();
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  return out;
}

// The steps build on each other: the verification token exists only after registration, and the
// login leaves its cookie in the returned client. ASSERT macros need a void function, so EXPECT is
// used and later steps run even after a failure.
Client signed_in_client(Service& service, const std::string& email, const std::string& password,
                        const std::string& platform) {
  Client c(service);
  auto reg = c.post("/api/auth/register",
                    {{"username", email.substr(0, email.find('@'))}, {"email", email}, {"password", password}});
  EXPECT_EQ(reg.status, 200) << reg.body;
  auto token = service.mail_token("verify-email", email);
  EXPECT_FALSE(token.empty());
  auto ver = c.post("/api/auth/verify-email", {{"token", token}});
  EXPECT_EQ(ver.status, 200) << ver.body;
  auto login = c.post(
      "/api/auth/login",
      {{"email", email}, {"password", password}, {"device_label", "Linux · Test"}, {"client_platform", platform}});
  EXPECT_EQ(login.status, 200) << login.body;
  return c;
}

}  // namespace mellora::testing
