// The HTTP/1.1 server: Boost.Beast on a fixed pool of I/O threads. Each
// complete request is handed to the worker pool (handlers may block on
// storage or password hashing) and the answer is written back on the
// connection's I/O thread. Keep-alive, body limits and head checks from
// the hooks of the service it carries, and timeouts on every read and write.
// The server knows nothing else of that service.
#pragma once

#include "http/client_address.h"
#include "http/message.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mellora::http {

// Where and with how many threads the server runs.
struct ServerSettings {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 0;
  unsigned io_threads = 1;
  unsigned workers = 1;
  // Threads for the requests that hash a password, apart from the workers.
  unsigned password_hashes = 1;
  // Proxies whose X-Forwarded-For names the client (http/client_address.h).
  std::vector<AddressRange> trusted_proxies;
};

// The verdict on a request head announcing a body, given before the body is
// read: a refusal, or a ticket (possibly null) held until the request has
// been answered.
struct Admission {
  std::optional<Response> refusal;
  std::shared_ptr<void> ticket;
};

// What the server asks of the service it carries.
struct ServerHooks {
  // Largest body accepted for a request to (method, path).
  std::function<std::size_t(const std::string& method, const std::string& path)> body_limit;
  // Checks the head of a request with a body; runs on a worker (may read storage).
  std::function<Admission(Request& head)> admit;
  // The same verdict when it can be given without blocking (from memory),
  // else nullopt; runs on the I/O thread first, so that most heads need no
  // trip to a worker and back.
  std::function<std::optional<Admission>(Request& head)> admit_at_once;
  // Whether a complete request hashes a password (it then runs on the
  // hashing threads instead of a worker).
  std::function<bool(const Request& req)> hashes_password;
  // Answers a complete request; runs on a worker or a hashing thread.
  std::function<Response(Request& req)> handle;
  // Adds the headers every answer carries to an answer the server made itself.
  std::function<void(const Request& req, Response& res)> finish;
};

class Server {
 public:
  explicit Server(ServerSettings settings);
  ~Server();

  // Binds and listens on the configured address. Returns the bound port
  // (useful with port 0). Throws std::runtime_error on failure.
  unsigned short listen();
  // Serves with `hooks` on the I/O threads; returns after stop() once they
  // and every request handler still running have finished. REQUIRES:
  // listen() succeeded; every hook is set.
  void run(ServerHooks hooks);
  // Stops accepting, lets requests in flight finish (at most 10 s), then
  // ends the I/O threads. Safe to call from any thread, more than once.
  void stop();

  struct Impl;  // public so the connection code in server.cc can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mellora::http
