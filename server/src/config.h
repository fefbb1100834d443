// Service configuration: command-line flags, each with an environment
// fallback (flag > environment > default).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mellora {

struct Config {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 8080;
  std::string data_dir = "data";
  std::string static_dir = "dist";
  std::string downloads_dir = "downloads";
  std::string database;  // "sqlite:<path>" (default <data_dir>/mellora.db) or postgres://...
  std::string public_origin;  // empty until resolved: http://<listen>
  std::vector<std::string> allowed_origins;
  std::optional<std::string> smtp_url;
  std::string mail_from;
  unsigned io_threads = 0;
  unsigned workers = 0;
  unsigned password_hashes = 1;  // password hashes computed at once
  bool test_mode = false;
  std::optional<std::string> test_clock_offset_file;  // honoured only in test mode

  bool public_origin_is_https() const { return public_origin.rfind("https://", 0) == 0; }
};

// Parses argv and the environment. On error or --help, returns nullopt and
// fills `message` (usage text for --help, the problem otherwise); `exit_ok`
// tells whether it was --help.
std::optional<Config> parse_config(int argc, char** argv, std::string& message, bool& exit_ok);

// "scheme://host[:port]" without path, query or trailing slash; nullopt when
// `text` is not such an origin.
std::optional<std::string> normalise_origin(const std::string& text);

extern const char* kUsage;

}  // namespace mellora
