// The HTTP/1.1 server: Boost.Beast on a fixed pool of I/O threads. Each
// complete request is handed to the worker pool (handlers may block on
// storage or password hashing) and the answer is written back on the
// connection's I/O thread. Keep-alive, per-route body limits (from the
// router), and timeouts on every read and write.
#pragma once

#include "app/app_context.h"
#include "http/router.h"

#include <memory>

namespace mellora::http {

class Server {
 public:
  Server(AppContext& ctx, const Router& router);
  ~Server();

  // Binds and listens on the configured address. Returns the bound port
  // (useful with port 0). Throws std::runtime_error on failure.
  unsigned short listen();
  // Runs the I/O threads; returns after stop() once they have finished.
  void run();
  // Stops accepting, lets requests in flight finish (at most 10 s), then
  // ends the I/O threads. Safe to call from any thread, more than once.
  void stop();

  struct Impl;  // public so the connection code in server.cpp can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mellora::http
