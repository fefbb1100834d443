// mellora-server: the note service.
#include "app/app_context.h"
#include "app/dispatch.h"
#include "app/maintenance.h"
#include "app/service_stores.h"
#include "config.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "db/pg_connection.h"
#include "http/router.h"
#include "http/server.h"
#include "mail/mailer.h"
#include "routes.h"
#include "tools/migrate_command.h"

#include <algorithm>
#include <curl/curl.h>
#include <filesystem>
#include <iostream>
#include <signal.h>
#include <thread>

using namespace mellora;

namespace {

std::string host_for_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

http::ServerSettings server_settings(const Config& config) {
  std::vector<http::AddressRange> proxies;
  for (const auto& p : config.trusted_proxies)
    proxies.push_back(*http::AddressRange::parse(p));  // checked by parse_config
  return {config.listen_host, config.listen_port, config.io_threads, config.workers, config.password_hashes, proxies};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "migrate") {
    if (!init_crypto()) {
      std::cerr << "libsodium initialisation failed" << std::endl;
      return 1;
    }
    return run_migrate_command(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
  }
  std::string message;
  bool exit_ok = false;
  auto parsed = parse_config(process_config_sources(argc, argv), message, exit_ok);
  if (!parsed) {
    (exit_ok ? std::cout : std::cerr) << message << std::endl;
    return exit_ok ? 0 : 2;
  }
  if (!init_crypto()) {
    std::cerr << "libsodium initialisation failed" << std::endl;
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // Signals are taken by a dedicated thread (sigwait); block them before any
  // other thread starts so none of them receives one.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  std::filesystem::create_directories(parsed->data_dir, ec);
  if (ec) {
    std::cerr << "cannot create data directory " << parsed->data_dir << ": " << ec.message() << std::endl;
    return 1;
  }
  const bool on_postgres = parsed->database.rfind("sqlite:", 0) != 0;
  // Named in messages without its password.
  const std::string db_name =
      on_postgres ? db::redacted_url(parsed->database) : parsed->database.substr(std::string("sqlite:").size());
  Result<ServiceStores> store = Status::Internal("not opened");
  if (on_postgres) {
    try {
      store = open_service_stores(
          db::Pool::postgres(parsed->database, std::max<int>(4, static_cast<int>(parsed->workers))));
    } catch (const db::Error& e) {
      store = Status::Internal(e.what());
    }
  } else {
    store = open_service_stores(db_name);
  }
  if (!store.ok()) {
    std::cerr << "cannot open the database " << db_name << ": " << store.status().message() << std::endl;
    return 1;
  }

  // The public origin may depend on the bound port: the server listens
  // first, and the configuration is complete before anything shares it.
  http::Server server(server_settings(*parsed));
  unsigned short port;
  try {
    port = server.listen();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  const Config config = finish_config(*parsed, port);

  Clock clock(config.test_clock_offset_file);
  PasswordHasher hasher = config.test_mode ? PasswordHasher::fast_for_tests(config.password_hashes)
                                           : PasswordHasher::production(config.password_hashes);
  // On PostgreSQL the counts live in the database, so that the limits hold
  // across every instance on it.
  std::unique_ptr<RateLimiter> limiter;
  try {
    limiter = on_postgres ? std::make_unique<RateLimiter>(std::make_unique<db::PgConnection>(parsed->database))
                          : std::make_unique<RateLimiter>();
  } catch (const db::Error& e) {
    std::cerr << "cannot open the database " << db_name << ": " << e.what() << std::endl;
    return 1;
  }
  std::filesystem::path outbox = std::filesystem::path(config.data_dir) / "outbox";
  std::unique_ptr<Mailer> mailer;
  if (config.smtp_url)
    mailer = std::make_unique<SmtpMailer>(*config.smtp_url, config.mail_from);
  else
    mailer = std::make_unique<OutboxMailer>(outbox);

  // Hourly clean-up; the modules add theirs while they register.
  Maintenance maintenance(clock);

  AppContext ctx{.config = config,
                 .account_store = *store->accounts,
                 .session_store = *store->sessions,
                 .note_store = *store->notes,
                 .clock = clock,
                 .mailer = *mailer,
                 .hasher = hasher,
                 .limiter = *limiter,
                 .pool = store->pool,
                 .maintenance = &maintenance};
  http::Router router;
  register_all_routes(router, ctx);
  maintenance.start();

  std::thread signal_thread([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    if (sig == SIGINT || sig == SIGTERM) {
      std::cout << "stopping…" << std::endl;
      server.stop();
    }
  });

  std::cout << "Mellora note service listening on http://" << host_for_url(config.listen_host) << ":" << port
            << "\n  public origin: " << config.public_origin << "\n  data: " << config.data_dir << " (database "
            << db_name << ")\n  web client: " << config.static_dir << "\n  downloads: " << config.downloads_dir << "\n";
  if (!config.trusted_proxies.empty()) {
    std::cout << "  client addresses from X-Forwarded-For of:";
    for (const auto& p : config.trusted_proxies) std::cout << " " << p;
    std::cout << "\n";
  }
  if (!config.allowed_origins.empty()) {
    std::cout << "  allowed origins:";
    for (const auto& o : config.allowed_origins) std::cout << " " << o;
    std::cout << "\n";
  }
  if (config.smtp_url)
    std::cout << "  mail: SMTP\n";
  else
    std::cout << "  mail: no SMTP server configured; each mail is written to " << outbox.string()
              << "/ and its link (e.g. to verify a new account) is printed here\n";
  if (config.test_mode) std::cout << "  TEST MODE: weak password hashing, shiftable clock\n";
  std::cout << std::flush;

  server.run(server_hooks(ctx, router));
  maintenance.stop();
  // Wake the signal thread if run() ended for another reason.
  pthread_kill(signal_thread.native_handle(), SIGTERM);
  signal_thread.join();
  std::cout << "stopped" << std::endl;
  return 0;
}
