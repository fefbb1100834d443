// mellora-server: the note service.
#include "app/app_context.h"
#include "config.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "http/router.h"
#include "http/server.h"
#include "mail/mailer.h"
#include "notes/note_routes.h"
#include "routes.h"
#include "store/sqlite_store.h"

#include <curl/curl.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

using namespace mellora;

namespace {

// Hourly clean-up: recycle-bin notes older than 30 days, expired sessions
// and spent mail tokens. Runs once at start.
class Maintenance {
 public:
  // The worker starts inside the initialiser list, so run() may already be going before the
  // constructor returns. This works because members are initialised in declaration order and
  // thread_ is declared last; a field declared after it could be read before it is set.
  Maintenance(Store& store, const Clock& clock) : store_(store), clock_(clock), thread_([this] { run(); }) {}
  ~Maintenance() {
    {
      // stop_ is set under the mutex that run() holds while it tests the flag, so the wake-up
      // cannot slip in between that test and the wait. The lock must be released before join(), as
      // run() needs it to finish.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      // The purges run without the lock, so the destructor can set stop_ meanwhile. The predicate
      // of wait_for then sees it at once and no hour is lost.
      lock.unlock();
      auto now = clock_.now();
      auto purged = store_.purge_trash(iso_time(now - std::chrono::hours(24 * kTrashDays)), iso_time(now));
      if (purged.ok() && *purged > 0) std::cout << "purged " << *purged << " notes from the recycle bin" << std::endl;
      (void)store_.purge_expired(iso_time(now));
      lock.lock();
      cv_.wait_for(lock, std::chrono::hours(1), [this] { return stop_; });
    }
  }
  Store& store_;
  const Clock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

std::string host_for_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  bool exit_ok = false;
  auto parsed = parse_config(argc, argv, message, exit_ok);
  if (!parsed) {
    (exit_ok ? std::cout : std::cerr) << message << std::endl;
    // A message that is no error exits with 0 on standard output; a bad configuration exits with 2
    // on standard error.
    return exit_ok ? 0 : 2;
  }
  Config config = *parsed;
  if (!init_crypto()) {
    std::cerr << "libsodium initialisation failed" << std::endl;
    return 1;
  }
  // libcurl's global set-up belongs before any other thread starts.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // Signals are taken by a dedicated thread (sigwait); block them before any
  // other thread starts so none of them receives one.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) {
    std::cerr << "cannot create data directory " << config.data_dir << ": " << ec.message() << std::endl;
    return 1;
  }
  // Cuts the prefix by its length of seven characters: "sqlite:/data/m.db" gives "/data/m.db".
  std::string db_path = config.database.substr(std::string("sqlite:").size());
  auto store = SqliteStore::open(db_path);
  if (!store.ok()) {
    std::cerr << "cannot open the database " << db_path << ": " << store.status().message() << std::endl;
    return 1;
  }

  Clock clock(config.test_clock_offset_file);
  PasswordHasher hasher = config.test_mode ? PasswordHasher::fast_for_tests(config.password_hashes)
                                            : PasswordHasher::production(config.password_hashes);
  RateLimiter limiter;
  http::Router router;

  // The mailer needs the public origin, which may depend on the bound port.
  std::unique_ptr<Mailer> mailer;
  // Routes get this forwarder before the real mailer exists. It holds the address of the
  // unique_ptr, not of the mailer, so the later assignment is seen; `mailer` must be filled before
  // the first send.
  struct LateMailer : Mailer {
    std::unique_ptr<Mailer>* target;
    void send(const Mail& m) override { (*target)->send(m); }
  } late_mailer;
  late_mailer.target = &mailer;

  AppContext ctx{config, **store, clock, late_mailer, hasher, limiter, (*store)->pool()};
  register_all_routes(router, ctx);
  http::Server server(ctx, router);
  unsigned short port;
  try {
    // Binding comes before the two threads below are started, so a failure can simply return with
    // nothing to join.
    port = server.listen();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  if (config.public_origin.empty())
    config.public_origin = "http://" + host_for_url(config.listen_host) + ":" + std::to_string(port);
  if (config.mail_from.empty()) {
    std::string host = config.public_origin.substr(config.public_origin.find("://") + 3);
    host = host.substr(0, host.rfind(':') == std::string::npos || host.back() == ']' ? host.size() : host.rfind(':'));
    config.mail_from = "Mellora <no-reply@" + host + ">";
  }
  std::filesystem::path outbox = std::filesystem::path(config.data_dir) / "outbox";
  if (config.smtp_url)
    mailer = std::make_unique<SmtpMailer>(*config.smtp_url, config.mail_from);
  else
    mailer = std::make_unique<OutboxMailer>(outbox);

  // Declared after the store and the clock, so it is destroyed first and joins its thread while
  // both still exist.
  Maintenance maintenance(**store, clock);

  std::thread signal_thread([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    if (sig == SIGINT || sig == SIGTERM) {
      std::cout << "stopping…" << std::endl;
      server.stop();
    }
  });

  std::cout << "Mellora note service listening on http://" << host_for_url(config.listen_host) << ":" << port
            << "\n  public origin: " << config.public_origin << "\n  data: " << config.data_dir
            << " (database " << db_path << ")\n  web client: " << config.static_dir
            << "\n  downloads: " << config.downloads_dir << "\n";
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

  server.run();
  // Wake the signal thread if run() ended for another reason.
  pthread_kill(signal_thread.native_handle(), SIGTERM);
  // Destroying a joinable std::thread terminates the process, and this one refers to locals of
  // main, so it must end here.
  signal_thread.join();
  std::cout << "stopped" << std::endl;
  return 0;
}
