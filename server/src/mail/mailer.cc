#include "mail/mailer.h"

#include "core/clock.h"
#include "core/crypto.h"

#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <iostream>

namespace mellora {

OutboxMailer::OutboxMailer(std::filesystem::path dir) : dir_(std::move(dir)) {}

void OutboxMailer::send(const Mail& m) {
  std::lock_guard lock(mu_);
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  std::string now = iso_time(std::chrono::system_clock::now());
  std::string stamp;
  for (char c : now)
    if (c != '-' && c != ':' && c != 'Z') stamp += c;
  std::string name = stamp + "-" + m.kind + "-" + random_uuid().substr(0, 8) + ".txt";
  auto tmp = dir_ / ("." + name + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "To: " << m.to << "\n"
        << "Subject: " << m.subject << "\n"
        << "Kind: " << m.kind << "\n";
    if (!m.link.empty()) out << "Link: " << m.link << "\n";
    out << "Date: " << now << "\n\n" << m.body << "\n";
  }
  std::filesystem::rename(tmp, dir_ / name, ec);
  if (ec) {
    std::cerr << "mail: could not write the outbox file " << (dir_ / name) << ": " << ec.message() << std::endl;
    return;
  }
  std::cout << "mail (" << m.kind << ") to " << m.to << " written to " << (dir_ / name).string();
  if (!m.link.empty()) std::cout << "\n  link: " << m.link;
  std::cout << std::endl;
}

SmtpMailer::SmtpMailer(std::string url, std::string from)
    : url_(std::move(url)), from_(std::move(from)), thread_([this] { run(); }) {}

SmtpMailer::~SmtpMailer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SmtpMailer::send(const Mail& m) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(m);
  }
  cv_.notify_one();
}

void SmtpMailer::run() {
  while (true) {
    Mail m;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      m = std::move(queue_.front());
      queue_.pop_front();
    }
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
      sent = deliver(m);
      if (!sent) std::this_thread::sleep_for(std::chrono::seconds(2 << attempt));
    }
    if (!sent) std::cerr << "mail: giving up on a " << m.kind << " mail" << std::endl;
  }
}

namespace {

struct Payload {
  std::string data;
  std::size_t pos = 0;
};

size_t read_payload(char* buf, size_t size, size_t n, void* user) {
  auto* p = static_cast<Payload*>(user);
  size_t room = size * n;
  size_t left = p->data.size() - p->pos;
  size_t take = std::min(room, left);
  std::memcpy(buf, p->data.data() + p->pos, take);
  p->pos += take;
  return take;
}

std::string encoded_subject(const std::string& s) {
  // RFC 2047 base64 encoded word, so Chinese subjects survive any relay.
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned val = 0;
  int bits = -6;
  for (unsigned char c : s) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(tbl[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(tbl[((val << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4) out.push_back('=');
  return "=?UTF-8?B?" + out + "?=";
}

}  // namespace

bool SmtpMailer::deliver(const Mail& m) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Payload p;
  p.data = "From: " + from_ + "\r\nTo: " + m.to + "\r\nSubject: " + encoded_subject(m.subject) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n";
  for (char c : m.body) {
    if (c == '\n')
      p.data += "\r\n";
    else
      p.data += c;
  }
  p.data += "\r\n";
  std::string from_addr = from_;
  if (auto lt = from_.find('<'); lt != std::string::npos) {
    auto gt = from_.find('>', lt);
    from_addr = from_.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  }
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + m.to + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + from_addr + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_payload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &p);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Credentials in the URL must never travel in the clear.
  bool has_credentials = url_.find('@') != std::string::npos;
  curl_easy_setopt(curl, CURLOPT_USE_SSL, has_credentials ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) std::cerr << "mail: SMTP delivery failed: " << curl_easy_strerror(rc) << std::endl;
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace mellora
