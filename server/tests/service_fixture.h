// Runs the real mellora-server binary on a temporary data directory and
// talks to it over HTTP, for black-box tests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mellora::testing {

struct HttpResult {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-cased names, last value wins
  std::vector<std::string> set_cookies;
  nlohmann::json json() const;
};

// The database of one test service. In the PostgreSQL runs of the suite
// (MELLORA_TEST_PG_SOCKET names the socket directory of the cluster that
// server/tests/pg_cluster.sh started) it is a fresh database of that
// cluster, dropped at the end; otherwise the service's own SQLite file.
// Several services may share one (instances of one deployment).
class TestDatabase {
 public:
  // SQLite when `postgres_when_run` is false, whatever the run.
  explicit TestDatabase(bool postgres_when_run = true);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool postgres() const { return !url_.empty(); }
  // The service's --database flag and value; none on SQLite.
  std::vector<std::string> args() const;
  const std::string& url() const { return url_; }
  // One column of the first row `sql` answers ("<none>" without a row,
  // "<null>" for NULL), read from this database or, on SQLite, from the
  // file `sqlite_file`.
  std::string query_text(const std::string& sql, const std::string& sqlite_file) const;

 private:
  std::string url_, name_, socket_dir_;
};

// True in the PostgreSQL run of the suite.
bool postgres_run();

class Service {
 public:
  // Creates a fresh data directory; does not start the process.
  explicit Service(std::vector<std::string> extra_args = {});
  // Another instance on `database` (with its own data directory).
  Service(std::shared_ptr<TestDatabase> database, std::vector<std::string> extra_args = {});
  ~Service();

  // Starts the binary (test mode, port 0) and waits until it listens.
  void start();
  // SIGTERM and wait. Returns the exit status.
  int stop();
  // SIGKILL and wait.
  void kill_hard();
  bool running() const { return pid_ > 0; }

  // Moves the service's clock forward (or back) by `by` from now on.
  void shift_clock(std::chrono::seconds by);

  // The link of the newest mail of `kind` to `email` in the outbox, or "".
  std::string mail_link(const std::string& kind, const std::string& email) const;
  // The token at the end of such a link.
  std::string mail_token(const std::string& kind, const std::string& email) const;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& data_dir() const { return data_dir_; }
  const TestDatabase& database() const { return *database_; }
  const std::shared_ptr<TestDatabase>& shared_database() const { return database_; }
  std::string log() const;

 private:
  std::shared_ptr<TestDatabase> database_;
  std::vector<std::string> extra_args_;
  std::string root_, data_dir_, clock_file_, log_file_;
  long long clock_offset_ = 0;
  int pid_ = -1;
  int port_ = 0;
};

// One HTTP user agent with its own cookie jar.
class Client {
 public:
  explicit Client(const Service& service) : port_(service.port()) {}
  explicit Client(int port) : port_(port) {}

  HttpResult request(const std::string& method, const std::string& target,
                     const std::optional<nlohmann::json>& body = std::nullopt,
                     const std::map<std::string, std::string>& headers = {});
  // Sends `raw_body` as is with the given content type.
  HttpResult request_raw(const std::string& method, const std::string& target, const std::string& raw_body,
                         const std::string& content_type, const std::map<std::string, std::string>& headers = {});
  // Sends only the header of a JSON request announcing `length` body bytes
  // and reads the answer (for limits checked before the body is read).
  HttpResult announce_body(const std::string& method, const std::string& target, std::uint64_t length);
  HttpResult get(const std::string& target) { return request("GET", target); }
  HttpResult post(const std::string& target, const nlohmann::json& body) { return request("POST", target, body); }
  HttpResult patch(const std::string& target, const nlohmann::json& body) { return request("PATCH", target, body); }

  bool has_session_cookie() const { return !cookie_.empty(); }
  // "name=value" of the session cookie, or "".
  const std::string& cookie() const { return cookie_; }
  // After a restart the service listens on another port; the cookie stays.
  void use_port(int port) { port_ = port; }
  void forget_cookies() { cookie_.clear(); }

 private:
  int port_;
  std::string cookie_;  // "name=value" of the session cookie
};

// One connection on which the test writes bytes as it likes (malformed
// heads, heads without their body) and reads what comes back.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const;
  bool send(const std::string& bytes);
  // The next answer; status 0 when the connection closed (or nothing came
  // within `timeout`) without one.
  HttpResult read(std::chrono::seconds timeout = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers, verifies (through the outbox) and signs in an account.
Client signed_in_client(Service& service, const std::string& email,
                        const std::string& password = "correct horse battery", const std::string& platform = "web");

}  // namespace mellora::testing
