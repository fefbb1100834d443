// libFuzzer target: raw bytes as an HTTP request, parsed the way the server
// parses them, then handled by the whole request pipeline as a signed-in
// user (every write route's JSON checks included) on a real store. Any
// crash, sanitizer report or 5xx answer is a finding.
#include "app/dispatch.h"
#include "app/service_stores.h"
#include "auth/session_auth.h"
#include "core/json_input.h"
#include "routes.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using namespace mellora;

struct World {
  Config config;
  Clock clock;
  RateLimiter limiter;
  ServiceStores store;
  std::unique_ptr<OutboxMailer> mailer;
  PasswordHasher hasher = PasswordHasher::fast_for_tests();
  std::unique_ptr<AppContext> ctx;
  http::Router router;
  std::string cookie;
  std::string note_id;

  World() {
    init_crypto();
    // tmpfs when there is one: every accepted write is a commit.
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = base / ("mellora-fuzz-" + random_uuid());
    fs::create_directories(dir);
    config.public_origin = "http://127.0.0.1:8080";
    config.test_mode = true;
    config.data_dir = dir.string();
    config.static_dir = (dir / "none").string();
    store = std::move(*open_service_stores((dir / "fuzz.db").string(), 1));
    mailer = std::make_unique<OutboxMailer>(dir / "outbox");
    ctx = std::make_unique<AppContext>(AppContext{config, *store.accounts, *store.sessions, *store.notes, clock,
                                                  *mailer, hasher, limiter, store.pool});
    register_all_routes(router, *ctx);

    Account a;
    a.id = random_uuid();
    a.username = "fuzz";
    a.email = a.email_norm = "fuzz@example.com";
    a.password_hash = hasher.hash("correct horse battery");
    a.created_at = ctx->now_iso();
    a.email_verified_at = a.created_at;
    a.editor_preferences = nlohmann::json::object();
    a.session_preferences = nlohmann::json::object();
    if (!store.accounts->create_account(a).ok()) std::abort();
    std::string token = random_token();
    SessionRecord s{random_uuid(), a.id, "fuzz", "web", a.created_at, "9999-01-01T00:00:00.000Z"};
    if (!store.sessions->create_session(s, sha256_hex(token)).ok()) std::abort();
    cookie = session_cookie_name(config) + "=" + token;
    NewNote n;
    n.title = "fuzz";
    n.note_date = "2026-01-05";
    auto made = store.notes->create_note(a.id, n, NoteWrite{ctx->now_iso(), true});
    if (!made.ok()) std::abort();
    note_id = made->note.id;
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // The JSON reader on its own, as every write route uses it.
  {
    JsonInput in{std::string(input)};
    (void)in.ok();
  }

  // The server's two-step parse: the head (16 KiB at most), then the body
  // within the route's limit.
  bhttp::request_parser<bhttp::empty_body> head;
  head.header_limit(16 * 1024);
  head.eager(true);
  beast::error_code ec;
  std::size_t used = head.put(boost::asio::buffer(input.data(), input.size()), ec);
  if (ec || !head.is_header_done()) return 0;
  const auto& h = head.get();
  http::Request req;
  req.method = std::string(h.method_string());
  req.target = std::string(h.target());
  req.remote_ip = "127.0.0.1";
  for (const auto& f : h) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    req.headers[name] += std::string(f.value());
  }
  if (!http::parse_target(req.target, req.path, req.query)) return 0;
  std::size_t limit = body_limit_for(w.router, req.method, req.path);
  if (head.content_length() && *head.content_length() > limit) return 0;
  // The service ends the connection when the header parser has begun its
  // body (Beast refuses the move); so does this target.
  std::optional<bhttp::request_parser<bhttp::string_body>> moved;
  try {
    moved.emplace(std::move(head));
  } catch (const std::invalid_argument&) {
    return 0;
  }
  auto& full = *moved;
  full.body_limit(limit);
  std::string_view rest = input.substr(used);
  if (!rest.empty()) full.put(boost::asio::buffer(rest.data(), rest.size()), ec);
  if (!ec && !full.is_done()) full.put_eof(ec);
  if (ec && ec != bhttp::error::need_more) return 0;
  req.body = full.get().body();

  // Signed in, always, so the handlers get past the login; "{note}" in the
  // path stands for the fuzz account's note.
  req.headers["cookie"] = w.cookie;
  if (auto at = req.path.find("{note}"); at != std::string::npos) req.path.replace(at, 6, w.note_id);
  if (req.method == "HEAD") req.method = "GET";
  std::string account;
  if (auto refusal = check_head(*w.ctx, w.router, req, account)) return 0;
  http::Response res = handle_request(*w.ctx, w.router, req);
  // Pages outside /api answer 503 here on purpose: this world has no client build.
  const bool api = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
  if (api && res.status >= 500) {
    std::fprintf(stderr, "fuzz: %s %s answered %u: %s\n", req.method.c_str(), req.path.c_str(), res.status,
                 res.body.c_str());
    std::abort();
  }
  return 0;
}
