#include "http/server.h"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cassert>
#include <chrono>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mellora::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(60);     // waiting for a request
constexpr auto kRequestTimeout = std::chrono::seconds(60);  // reading a body, writing
// After an answer that did not read the whole request (a 413 before a large
// body), what the peer still sends is read and dropped for a short while:
// closing with unread bytes makes the kernel reset the connection, and the
// peer would lose the answer it has not read yet.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr std::size_t kDrainLimit = 32 * 1024 * 1024;
constexpr std::size_t kHeaderLimit = 16 * 1024;
}  // namespace

struct Server::Impl {
  ServerSettings settings;
  ServerHooks hooks;
  asio::io_context ioc;
  asio::thread_pool workers;
  asio::thread_pool hashing;  // requests of routes that hash a password
  tcp::acceptor acceptor;
  std::atomic<bool> stopping{false};
  std::atomic<int> in_flight{0};
  std::vector<std::thread> io_threads;
  std::once_flag stop_once;
  std::thread stopper;

  explicit Impl(ServerSettings s)
      : settings(std::move(s)),
        ioc(static_cast<int>(settings.io_threads)),
        workers(settings.workers),
        hashing(std::max(1u, settings.password_hashes)),
        acceptor(asio::make_strand(ioc)) {}

  void do_accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server::Impl& srv) : stream_(std::move(socket)), srv_(srv) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ip_ = ep.address().to_string();
  }

  void start() {
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::do_read, shared_from_this()));
  }

 private:
  void do_read() {
    header_parser_.emplace();
    header_parser_->header_limit(kHeaderLimit);
    // The real limit is set per route once the target is known. (boost::none
    // is mishandled by this Beast version: it compares as "no bytes allowed".)
    header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read_header(stream_, buffer_, *header_parser_,
                             beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec) return on_bad_input(ec);
    const auto& h = header_parser_->get();
    version_ = h.version();
    Request head = request_head(h);
    std::string path = head.target.substr(0, head.target.find('?'));
    std::size_t limit = srv_.hooks.body_limit(head.method, path);
    if (header_parser_->content_length() && *header_parser_->content_length() > limit)
      return refuse(Response::error(413, "请求内容过大。"), head);
    bool has_body = header_parser_->chunked() || header_parser_->content_length().value_or(0) > 0;
    if (!has_body || !parse_target(head.target, head.path, head.query)) return start_body(limit);
    // The service settles the head (a login, an upload slot) before the
    // body is read, so nobody can make it hold a body it will refuse: here
    // when that needs no storage, else on a worker.
    if (auto admission = srv_.hooks.admit_at_once(head)) return admitted(std::move(*admission), head, limit);
    // The guard keeps the I/O threads running until the answer is back on
    // them: with no operation of this connection pending there, a stop
    // would otherwise let them return and the answer would never be sent.
    asio::post(srv_.workers, [self = shared_from_this(), head = std::move(head), limit,
                              guard = asio::make_work_guard(stream_.get_executor())]() mutable {
      Admission admission = self->srv_.hooks.admit(head);
      asio::post(self->stream_.get_executor(),
                 [self, head = std::move(head), limit, admission = std::move(admission)]() mutable {
                   self->admitted(std::move(admission), head, limit);
                 });
    });
  }

  void admitted(Admission admission, const Request& head, std::size_t limit) {
    if (admission.refusal) return refuse(std::move(*admission.refusal), head);
    ticket_ = std::move(admission.ticket);
    start_body(limit);
  }

  // The request line and header fields as a Request (no body, no params).
  template <class Msg>
  Request request_head(const Msg& h) const {
    Request req;
    req.method = std::string(h.method_string());
    req.target = std::string(h.target());
    req.remote_ip = remote_ip_;
    for (const auto& f : h) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = req.headers.find(name);
      if (it == req.headers.end())
        req.headers.emplace(std::move(name), std::string(f.value()));
      else
        it->second += (name == "cookie" ? "; " : ", ") + std::string(f.value());
    }
    if (!srv_.settings.trusted_proxies.empty()) {
      auto forwarded = req.headers.find("x-forwarded-for");
      req.remote_ip = client_address(remote_ip_, forwarded == req.headers.end() ? "" : forwarded->second,
                                     srv_.settings.trusted_proxies);
    }
    return req;
  }

  // A request that cannot be read on: a malformed head or body gets an
  // answer (400, or 431 for an oversized head) before the connection
  // closes; a closed or idle connection just closes.
  void on_bad_input(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
        &ec.category() != &bhttp::make_error_code(bhttp::error::bad_target).category())
      return close();
    if (ec == bhttp::error::body_limit) return refuse(Response::error(413, "请求内容过大。"), Request{});
    if (ec == bhttp::error::header_limit) return refuse(Response::error(431, "请求头过大。"), Request{});
    refuse(Response::error(400, "请求格式不正确。"), Request{});
  }

  // Answers without reading the rest of the request, then closes.
  void refuse(Response res, const Request& head) {
    srv_.hooks.finish(head, res);
    keep_alive_ = false;
    write(std::move(res));
  }

  void start_body(std::size_t limit) {
    // Beast refuses to move a parser that has begun reading its body; such a
    // request ends the connection instead of the process.
    try {
      parser_.emplace(std::move(*header_parser_));
    } catch (const std::invalid_argument&) {
      close();
      return;
    }
    parser_->body_limit(limit);
    stream_.expires_after(kRequestTimeout);
    auto expect = parser_->get()[bhttp::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      auto cont =
          std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, parser_->get().version());
      bhttp::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
        if (wec) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) return on_bad_input(ec);
    auto msg = parser_->release();
    Request req = request_head(msg);
    req.body = std::move(msg.body());
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    head_ = msg.method() == bhttp::verb::head;
    if (!parse_target(req.target, req.path, req.query)) {
      Response bad = Response::error(400, "请求地址不正确。");
      srv_.hooks.finish(req, bad);
      return write(std::move(bad));
    }
    if (req.method == "HEAD") req.method = "GET";
    ++srv_.in_flight;
    counted_ = true;
    const bool hashing = srv_.hooks.hashes_password(req);
    // As for the admission above: the I/O threads wait for this answer.
    auto run = [self = shared_from_this(), req = std::move(req),
                guard = asio::make_work_guard(stream_.get_executor())]() mutable {
      Response res = self->srv_.hooks.handle(req);
      asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
    };
    if (hashing)
      asio::post(srv_.hashing, std::move(run));
    else
      asio::post(srv_.workers, std::move(run));
  }

  template <class Msg>
  void finish_headers(Msg& m, const Response& res) {
    if (!res.content_type.empty()) m.set(bhttp::field::content_type, res.content_type);
    for (const auto& [k, v] : res.headers) m.insert(k, v);
    m.keep_alive(keep_alive_ && !srv_.stopping);
  }

  void write(Response res) {
    if (res.not_before) {
      auto when = *res.not_before;
      res.not_before.reset();
      if (when > std::chrono::steady_clock::now()) {
        // Hold the answer on a timer of this connection; no thread waits.
        auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), when);
        timer->async_wait([self = shared_from_this(), timer, res = std::move(res)](beast::error_code) mutable {
          self->write(std::move(res));
        });
        return;
      }
    }
    auto status = static_cast<bhttp::status>(res.status);
    if (res.file) {
      bhttp::file_body::value_type body;
      beast::error_code ec;
      body.open(res.file->c_str(), beast::file_mode::scan, ec);
      if (!ec && !head_) {
        auto m = std::make_shared<bhttp::response<bhttp::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(status, version_));
        finish_headers(*m, res);
        m->prepare_payload();
        return send(m);
      }
      if (!ec) {  // HEAD: the headers of the file answer, no body
        auto m = std::make_shared<bhttp::response<bhttp::empty_body>>(status, version_);
        finish_headers(*m, res);
        m->content_length(body.size());
        return send(m);
      }
      res = Response::error(404, "文件不存在。");
    } else if (res.shared_body) {
      auto bytes = std::move(res.shared_body);
      if (head_) {
        auto m = std::make_shared<bhttp::response<bhttp::empty_body>>(status, version_);
        finish_headers(*m, res);
        m->content_length(bytes->size());
        return send(m);
      }
      // The message only points at the bytes; `bytes` rides along with the
      // write so they outlive it.
      auto m = std::make_shared<bhttp::response<bhttp::span_body<const char>>>(
          std::piecewise_construct,
          std::make_tuple(bhttp::span_body<const char>::value_type(bytes->data(), bytes->size())),
          std::make_tuple(status, version_));
      finish_headers(*m, res);
      m->prepare_payload();
      return send(m, std::move(bytes));
    }
    auto m = std::make_shared<bhttp::response<bhttp::string_body>>(status, version_);
    finish_headers(*m, res);
    if (res.status == 204 || res.status == 304) {
      // no body, no length
    } else if (head_) {
      m->content_length(res.body.size());
    } else {
      m->body() = std::move(res.body);
      m->prepare_payload();
    }
    send(m);
  }

  // `keep` holds whatever the message's body refers to until the write ends.
  template <class Msg>
  void send(std::shared_ptr<Msg> m, std::shared_ptr<const void> keep = {}) {
    // The request is read and handled: its admission ticket goes now, not
    // when the write completes, since the peer may read the answer and send
    // its next request before that completion runs.
    ticket_.reset();
    bool close = !m->keep_alive();
    stream_.expires_after(kRequestTimeout);
    bhttp::async_write(
        stream_, *m, [self = shared_from_this(), m, keep = std::move(keep), close](beast::error_code ec, std::size_t) {
          self->on_write(ec, close);
        });
  }

  void on_write(beast::error_code ec, bool close_after) {
    ticket_.reset();
    if (counted_) {
      --srv_.in_flight;
      counted_ = false;
    }
    if (ec || close_after) return close();
    do_read();
  }

  void close() {
    ticket_.reset();
    if (counted_) {
      --srv_.in_flight;
      counted_ = false;
    }
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    stream_.expires_after(kDrainTimeout);  // applies to every read of the drain
    drain();
  }

  // Reads and drops until the peer closes, the deadline passes or the limit
  // is reached; the session (and its socket) ends with the last read.
  void drain() {
    if (!drain_buf_) drain_buf_ = std::make_unique<std::array<char, 16 * 1024>>();
    stream_.async_read_some(asio::buffer(*drain_buf_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;
                              self->drained_ += n;
                              if (self->drained_ < kDrainLimit) self->drain();
                            });
  }

  beast::tcp_stream stream_;
  std::unique_ptr<std::array<char, 16 * 1024>> drain_buf_;
  std::size_t drained_ = 0;
  Server::Impl& srv_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::empty_body>> header_parser_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<void> ticket_;  // from the admission; held while the request is read and handled
  std::string remote_ip_;
  bool keep_alive_ = true;
  bool head_ = false;
  bool counted_ = false;
  unsigned version_ = 11;
};

}  // namespace

void Server::Impl::do_accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      // Out of descriptors and similar: keep accepting after a short pause.
      std::cerr << "accept: " << ec.message() << std::endl;
    } else {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), *this)->start();
    }
    do_accept();
  });
}

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() {
  stop();
  if (impl_->stopper.joinable()) impl_->stopper.join();
  for (auto& t : impl_->io_threads)
    if (t.joinable()) t.join();
  impl_->workers.join();
  impl_->hashing.join();
}

unsigned short Server::listen() {
  auto& a = impl_->acceptor;
  beast::error_code ec;
  auto addr = asio::ip::make_address(impl_->settings.listen_host, ec);
  if (ec) {
    // A host name such as "localhost": resolve it.
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(impl_->settings.listen_host, "", ec);
    if (ec || results.empty()) throw std::runtime_error("cannot resolve listen host " + impl_->settings.listen_host);
    addr = results.begin()->endpoint().address();
  }
  tcp::endpoint ep(addr, impl_->settings.listen_port);
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + addr.to_string() + ":" +
                             std::to_string(impl_->settings.listen_port) + ": " + ec.message());
  a.listen(asio::socket_base::max_listen_connections);
  return a.local_endpoint().port();
}

void Server::run(ServerHooks hooks) {
  assert(hooks.body_limit && hooks.admit && hooks.admit_at_once && hooks.hashes_password && hooks.handle &&
         hooks.finish);
  assert(impl_->acceptor.is_open() && "listen() succeeded before run()");
  impl_->hooks = std::move(hooks);
  impl_->do_accept();
  unsigned n = std::max(1u, impl_->settings.io_threads);
  for (unsigned i = 1; i < n; ++i) impl_->io_threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : impl_->io_threads)
    if (t.joinable()) t.join();
  // Requests read before the stop may still be in their handlers (the stop
  // waits for them only so long, and one may start as it ends): they finish
  // before run() returns, since what they use is destroyed after it.
  impl_->workers.join();
  impl_->hashing.join();
}

void Server::stop() {
  std::call_once(impl_->stop_once, [this] {
    impl_->stopping = true;
    asio::post(impl_->acceptor.get_executor(), [this] {
      beast::error_code ec;
      impl_->acceptor.close(ec);
    });
    impl_->stopper = std::thread([this] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (impl_->in_flight > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      impl_->ioc.stop();
    });
  });
}

}  // namespace mellora::http
