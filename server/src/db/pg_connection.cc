#include "db/pg_connection.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace mellora::db {

namespace {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

[[noreturn]] void fail(PGconn* conn, const PGresult* res, const std::string& what) {
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  throw Error(what + ": " + msg, 0, state ? state : "");
}

ResultPtr check(PGconn* conn, PGresult* raw, const std::string& what) {
  ResultPtr res(raw);
  auto st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(conn, res.get(), what);
  return res;
}

void ignore_notice(void*, const char*) {}

}  // namespace

std::string redacted_url(const std::string& url) {
  // postgres://user:secret@host/... -> postgres://user:***@host/...
  auto scheme = url.find("://");
  if (scheme != std::string::npos) {
    auto at = url.find('@', scheme + 3);
    auto colon = url.find(':', scheme + 3);
    std::string out = url;
    if (at != std::string::npos && colon != std::string::npos && colon < at)
      out = url.substr(0, colon + 1) + "***" + url.substr(at);
    auto q = out.find("password=");
    if (q != std::string::npos) {
      auto end = out.find('&', q);
      out = out.substr(0, q + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
    }
    return out;
  }
  // key=value form: hide the value of password.
  auto q = url.find("password");
  if (q == std::string::npos) return url;
  auto eq = url.find('=', q);
  auto end = url.find(' ', eq == std::string::npos ? q : eq);
  return url.substr(0, q) + "password=***" + (end == std::string::npos ? "" : url.substr(end));
}

class PgConnection::Statement final : public StmtImpl {
 public:
  Statement(PgConnection& c, std::string name, std::string sql) : c_(c), name_(std::move(name)), sql_(std::move(sql)) {}

  void bind_text(int i, std::string_view v) override { slot(i) = Param{std::string(v), false}; }
  void bind_int(int i, std::int64_t v) override { slot(i) = Param{std::to_string(v), false}; }
  void bind_null(int i) override { slot(i) = std::nullopt; }
  void bind_blob(int i, std::string_view v) override { slot(i) = Param{std::string(v), true}; }

  bool step() override {
    if (!res_) run();
    return ++row_ < PQntuples(res_.get());
  }
  void reset() override {
    res_.reset();
    row_ = -1;
    params_.clear();
  }
  bool is_null(int col) const override { return PQgetisnull(res_.get(), row_, col); }
  std::string text(int col) const override {
    return std::string(PQgetvalue(res_.get(), row_, col), static_cast<std::size_t>(PQgetlength(res_.get(), row_, col)));
  }
  std::int64_t integer(int col) const override {
    const char* v = PQgetvalue(res_.get(), row_, col);
    if (v[0] == 't') return 1;
    if (v[0] == 'f') return 0;
    return std::strtoll(v, nullptr, 10);
  }
  std::string blob(int col) const override {
    std::size_t n = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(res_.get(), row_, col)), &n);
    if (!raw) throw Error("bytea: out of memory", 0);
    std::string out(reinterpret_cast<char*>(raw), n);
    PQfreemem(raw);
    return out;
  }

  bool prepared = false;
  bool in_use = false;
  const std::string& name() const { return name_; }
  const std::string& sql() const { return sql_; }

 private:
  struct Param {
    std::string value;
    bool binary;
  };
  std::optional<Param>& slot(int i) {
    if (static_cast<std::size_t>(i) >= params_.size()) params_.resize(i + 1);
    return params_[i];
  }

  void run() {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params_) {
      values.push_back(p ? p->value.data() : nullptr);
      lengths.push_back(p ? static_cast<int>(p->value.size()) : 0);
      formats.push_back(p && p->binary ? 1 : 0);
    }
    const int n = static_cast<int>(params_.size());
    PGresult* raw;
    if (name_.empty()) {
      raw = PQexecParams(c_.conn_, sql_.c_str(), n, nullptr, values.data(), lengths.data(), formats.data(), 0);
    } else {
      if (!prepared) {
        check(c_.conn_, PQprepare(c_.conn_, name_.c_str(), sql_.c_str(), 0, nullptr), "prepare");
        prepared = true;
      }
      raw = PQexecPrepared(c_.conn_, name_.c_str(), n, values.data(), lengths.data(), formats.data(), 0);
    }
    res_ = check(c_.conn_, raw, "query");
    const char* tuples = PQcmdTuples(res_.get());
    c_.changes_ = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    row_ = -1;
  }

  PgConnection& c_;
  std::string name_;  // "" for a statement run once, unnamed
  std::string sql_;   // with $n placeholders
  std::vector<std::optional<Param>> params_;
  ResultPtr res_;
  int row_ = -1;
};

PgConnection::PgConnection(const std::string& url) : url_(url) {
  conn_ = PQconnectdb(url.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    PQfinish(conn_);
    conn_ = nullptr;
    throw Error("connect to " + redacted_url(url) + ": " + msg, 0, "08001");
  }
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  exec("SET TIME ZONE 'UTC'; SET client_min_messages = warning");
}

PgConnection::~PgConnection() {
  for (auto& [sql, st] : cache_) delete st;
  PQfinish(conn_);
}

void PgConnection::revive() {
  if (PQstatus(conn_) == CONNECTION_OK) return;
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) fail(conn_, nullptr, "reconnect");
  for (auto& [sql, st] : cache_) st->prepared = false;
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  exec("SET TIME ZONE 'UTC'; SET client_min_messages = warning");
}

void PgConnection::exec(const std::string& sql) {
  // A session lost inside a transaction fails that transaction; it is
  // opened again only before the next one begins.
  if (!in_transaction_) revive();
  if (sql.rfind("BEGIN", 0) == 0) in_transaction_ = true;
  if (sql == "COMMIT" || sql == "ROLLBACK") in_transaction_ = false;
  check(conn_, PQexec(conn_, sql.c_str()), "exec");
}

StmtImpl* PgConnection::acquire(std::string_view sql) {
  if (!in_transaction_) revive();
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second->in_use) {
    it->second->in_use = true;
    return it->second;
  }
  const bool keep = it == cache_.end() && cache_.size() < 256;
  auto* st = new Statement(*this, keep ? "s" + std::to_string(++next_name_) : "", numbered_placeholders(sql));
  if (keep) {
    st->in_use = true;
    cache_.emplace(std::string(sql), st);
  }
  return st;
}

void PgConnection::release(StmtImpl* impl) {
  auto* st = static_cast<Statement*>(impl);
  if (!st->name().empty()) {
    st->reset();
    st->in_use = false;
  } else {
    delete st;
  }
}

}  // namespace mellora::db
