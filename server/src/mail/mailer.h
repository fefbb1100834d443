// Outgoing mail. Without an SMTP server every mail is written as a text
// file into <data-dir>/outbox/ and its link printed on the console, so a
// fresh install can verify accounts without a mail server.
//
// Outbox file: <outbox>/<UTC yyyymmddThhmmss.mmm>-<kind>-<8 hex>.txt, written
// to a temporary name first and renamed, so a reader never sees half a file:
//
//   To: someone@example.com
//   Subject: ...
//   Kind: verify-email            (or reset-password, account-exists)
//   Link: http://127.0.0.1:8080/#verify-email/<token>   (absent when none)
//   Date: 2026-01-05T10:00:00.000Z
//
//   <plain-text body>
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mellora {

struct Mail {
  std::string to;
  std::string subject;
  std::string kind;  // "verify-email", "reset-password", "account-exists"
  std::string link;  // may be empty
  std::string body;
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Hands the mail over for delivery. Never blocks on the network.
  virtual void send(const Mail& mail) = 0;
};

// Writes into the outbox directory (created when missing) synchronously,
// so the file exists when send() returns.
class OutboxMailer final : public Mailer {
 public:
  explicit OutboxMailer(std::filesystem::path dir);
  void send(const Mail& mail) override;

 private:
  std::filesystem::path dir_;
  std::mutex mu_;
};

// Delivers through SMTP with libcurl on a background thread. The URL may
// carry credentials (smtp://user:pass@host:587); they are never logged.
class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::string from);
  ~SmtpMailer() override;
  void send(const Mail& mail) override;

 private:
  void run();
  bool deliver(const Mail& mail);
  std::string url_;
  std::string from_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Mail> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mellora
